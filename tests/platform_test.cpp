#include "platform.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace zeth2pas {
namespace {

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
