// A number written in decimal, two digits at a time, for the lines that
// zethcheck writes (line numbers, counts). What stands around it is left to
// the callers.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zeth2pas {

/// The most digits a 64-bit number takes.
inline constexpr std::size_t kMaxDecimalDigits = 20;

namespace decimal_detail {

// 10 to the power of each index, for the digit count.
inline constexpr auto kPowersOfTen = [] {
  std::array<std::uint64_t, kMaxDecimalDigits> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& slot : powers) {
    slot = power;
    power *= 10;
  }
  return powers;
}();

// "00" to "99", two digits to a number's pair of places at a time.
inline constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

}  // namespace decimal_detail

/// The number of decimal digits of `value`: log10 estimated from its bit
/// width (1233 / 4096 is just above log10(2)), then put right by one
/// comparison. Setting bit 0 keeps a count of 1 for 0 and changes no other
/// count, as every power of ten past 1 is even. Cannot fail.
inline std::size_t DecimalDigits(std::uint64_t value) {
  const std::uint64_t odd = value | 1;
  const auto estimate = static_cast<std::size_t>(std::bit_width(odd)) * 1233 >> 12;
  return estimate + (odd >= decimal_detail::kPowersOfTen[estimate] ? 1 : 0);
}

/// Writes `value` in decimal at `out`, which has room for its digits, and
/// returns the end. The digits go straight to their places, two at a time,
/// so that nothing reads them back while their stores are on their way.
/// Cannot fail.
inline char* PutDecimal(char* out, std::uint64_t value) {
  char* const end = out + DecimalDigits(value);
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, &decimal_detail::kDigitPairs[value % 100 * 2], 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(p - 2, &decimal_detail::kDigitPairs[value * 2], 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
}

}  // namespace zeth2pas
