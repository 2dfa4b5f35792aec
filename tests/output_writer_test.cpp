#include "output_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_stream.h"

namespace zeth2pas {
namespace {

// The LF inside the text gains no CR, and an empty line still yields its own CR LF.
TEST(OutputWriterTest, EmitLineEndsWithCrLfAndKeepsBareLineFeeds) {
  const testing::ScratchStream scratch;
  ASSERT_TRUE(scratch.Valid());
  OutputWriter out(scratch.stream());
  out.EmitLine("a\nb");
  out.EmitLine("");
  out.Flush();
  EXPECT_EQ(scratch.Contents(), "a\nb\r\n\r\n");
}

TEST(OutputWriterTest, WritesEveryByteToTheDescriptorInOrder) {
  // Flush sizes that split nearly every piece, one that splits some, and the
  // whole buffer; reservations can leave more than a flush size behind.
  for (std::size_t flush_size :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, OutputWriter::kBufferSize}) {
    const testing::ScratchStream scratch;
    ASSERT_TRUE(scratch.Valid());
    std::string expected;
    {
      OutputWriter out(scratch.stream());
      out.SetFlushSize(flush_size);
      for (int i = 0; i < 1000; ++i) {
        const std::string line(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
        out.EmitLine(line);
        expected += line + "\r\n";
        if (i % 89 == 0) {
          // A text from outside the program, a file name, goes as it stands.
          const std::string name = "it's caf\xE9 " + std::to_string(i) + "\n";
          out.AppendText(name);
          expected += name;
        }
        if (i % 97 == 0) {
          char* room = out.Reserve(9000);
          std::memset(room, '#', 9000);
          out.Commit(9000);
          expected += std::string(9000, '#');
        }
      }
      const std::string big(OutputWriter::kBufferSize * 2 + 5, 'Z');
      out.Append(big);
      expected += big;
      char* room = out.Reserve(3);
      room[0] = 'x';
      room[1] = 'y';
      out.Commit(2);
      expected += "xy";
      out.Flush();
    }
    EXPECT_EQ(scratch.Contents(), expected) << "flush size " << flush_size;
  }
}

}  // namespace
}  // namespace zeth2pas
