#include "number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zeth2pas {
namespace {

std::string Decimal(std::uint64_t value) {
  char digits[kMaxDecimalDigits];
  return std::string(digits, PutDecimal(digits, value));
}

TEST(NumberTextTest, DecimalDigitsAtEveryPowerOfTen) {
  // Each side of each power of ten, where the digit count's estimate from
  // the bit width must be put right, and the ends of the range.
  EXPECT_EQ(Decimal(0), "0");
  EXPECT_EQ(Decimal(UINT64_MAX), "18446744073709551615");
  std::uint64_t power = 1;
  for (int digits = 1; digits < 20; ++digits) {
    power *= 10;
    const std::string below(static_cast<std::size_t>(digits), '9');
    EXPECT_EQ(Decimal(power - 1), below);
    std::string exact = "1";
    exact.append(static_cast<std::size_t>(digits), '0');
    EXPECT_EQ(Decimal(power), exact);
    EXPECT_EQ(Decimal(power + 7), std::to_string(power + 7));
  }
  for (const std::uint64_t value : {5u, 42u, 105u, 2027u, 65536u, 4294967295u}) {
    EXPECT_EQ(Decimal(value), std::to_string(value));
  }
}

TEST(NumberTextTest, HexKeepsItsWidth) {
  const struct {
    std::uint64_t value;
    int digits;
    const char* hex;
  } cases[] = {
      {0, 8, "00000000"},
      {0x3232, 8, "00003232"},
      {0xDEADBEEF, 8, "DEADBEEF"},
      {0x1DEADBEEF, 8, "DEADBEEF"},  // only the low digits
      {0x7E, 2, "7E"},
      {0xA, 2, "0A"},
  };
  for (const auto& test : cases) {
    char out[16];
    EXPECT_EQ(std::string(out, PutHex(out, test.value, test.digits)), test.hex);
  }
}

}  // namespace
}  // namespace zeth2pas
