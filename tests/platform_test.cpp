#include "platform.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace zeth2pas {
namespace {

// The hint works on whole pages, so it reaches the bytes before the range
// that the caller already filled, and those after it; neither may change.
// Fresh memory it prepared is ordinary memory: written and read back whole.
TEST(PlatformTest, PrepareForFillingKeepsWhatThePagesHold) {
  constexpr std::size_t kSize = std::size_t{6} * 4096 + 123;
  const std::unique_ptr<char, decltype(&std::free)> owned(static_cast<char*>(std::malloc(kSize)),
                                                          &std::free);
  ASSERT_NE(owned, nullptr);
  char* const data = owned.get();
  for (std::size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>(i * 7 + 1);
  const struct {
    std::size_t from, size;
  } kRanges[] = {{0, kSize}, {100, 4096}, {4095, 2}, {5000, 3 * 4096 + 17}, {kSize - 1, 1}};
  for (const auto& range : kRanges) {
    platform::PrepareForFilling(data + range.from, range.size);
    for (std::size_t i = 0; i < kSize; ++i) {
      ASSERT_EQ(data[i], static_cast<char>(i * 7 + 1))
          << "byte " << i << " changed by the range from " << range.from << " of " << range.size;
    }
  }
  constexpr std::size_t kFreshSize = std::size_t{4} << 20;
  const std::unique_ptr<char, decltype(&std::free)> fresh(
      static_cast<char*>(std::malloc(kFreshSize)), &std::free);
  ASSERT_NE(fresh, nullptr);
  platform::PrepareForFilling(fresh.get() + 1, kFreshSize - 1);
  for (std::size_t i = 0; i < kFreshSize; i += 512) fresh.get()[i] = static_cast<char>(i >> 9);
  for (std::size_t i = 0; i < kFreshSize; i += 512) {
    ASSERT_EQ(fresh.get()[i], static_cast<char>(i >> 9)) << "fresh byte " << i;
  }
}

// Each growth moves the buffer, across the size from which it asks for large
// pages too; what was written before must come along, byte for byte.
TEST(PlatformTest, GrowLineBufferKeepsItsContentsAsItGrows) {
  const auto byte_at = [](std::size_t i) { return static_cast<char>((i * 131) ^ (i >> 12)); };
  char* buffer = nullptr;
  std::size_t size = 0;
  for (const std::size_t next : {std::size_t{4096}, std::size_t{1} << 20, std::size_t{15} << 20,
                                 std::size_t{16} << 20, std::size_t{64} << 20}) {
    char* const grown = platform::GrowLineBuffer(buffer, size, next);
    ASSERT_NE(grown, nullptr) << "growing to " << next;
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_EQ(grown[i], byte_at(i)) << "byte " << i << " after growing to " << next;
    }
    for (std::size_t i = size; i < next; ++i) grown[i] = byte_at(i);
    buffer = grown;
    size = next;
  }
  platform::FreeLineBuffer(buffer, size);
  platform::FreeLineBuffer(nullptr, 0);
}

}  // namespace
}  // namespace zeth2pas
