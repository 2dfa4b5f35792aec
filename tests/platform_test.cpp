#include "platform.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "platform_features.h"
#include "support/scratch_stream.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zeth2pas {
namespace {

// Growths that may move the buffer (or copy it, built without mremap),
// across the size from which it asks for large pages too; what was written
// before must come along, byte for byte.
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

TEST(PlatformTest, WidenPipeGivesZeroForAFile) {
  const testing::ScratchStream scratch;
  ASSERT_TRUE(scratch.Valid());
  EXPECT_EQ(platform::WidenPipe(scratch.stream(), std::size_t{1} << 20), 0u);
}

#if !defined(_WIN32)
// Where the system tells a pipe's capacity, WidenPipe() gives the capacity
// the pipe then has, never less than before; where it cannot, 0, so that the
// writer's flush size stays its own.
TEST(PlatformTest, WidenPipeGivesThePipesCapacityOrZeroWhereUnknown) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::size_t capacity = platform::WidenPipe(ends[1], std::size_t{1} << 20);
#if ZETH2PAS_HAVE_PIPE_CAPACITY
  EXPECT_EQ(capacity, static_cast<std::size_t>(fcntl(ends[1], F_GETPIPE_SZ)));
  EXPECT_GE(capacity, std::size_t{4096});
#else
  EXPECT_EQ(capacity, 0u) << "built without a way to ask a pipe's capacity";
#endif
  close(ends[0]);
  close(ends[1]);
}
#endif

}  // namespace
}  // namespace zeth2pas
