#include "outline_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/memory_source.h"
#include "support/outline_records.h"
#include "support/scripted_source.h"

namespace zeth2pas {
namespace {

using namespace std::string_literals;
using testing::MemorySource;

// The keyword's bytes, first byte lowest, as KeywordCode() promises.
std::string KeywordText(std::uint32_t code) {
  std::string text;
  for (std::size_t i = 0; i < kKeywordSize; ++i) text += static_cast<char>(code >> (8 * i) & 0xFF);
  return text;
}

// "[keyword][argument]", as the tables below write a record.
std::string Rendered(std::string_view keyword, std::string_view argument) {
  std::string text = "[";
  text.append(keyword).append("][").append(argument).append("]");
  return text;
}

// Renders the record of every line until end of input, split as the
// translator splits it: "-" for a line too short, otherwise
// "[keyword][argument]".
std::vector<std::string> ReadAll(InputSource& source) {
  RecordReader reader(source);
  std::vector<std::string> results;
  EXPECT_FALSE(reader.ForEachLine([&results](std::string_view line) {
    if (line.size() < kKeywordSize) {
      results.emplace_back("-");
    } else {
      results.push_back(Rendered(KeywordText(LineKeyword(line)), LineArgument(line)));
    }
    return true;
  }));
  return results;
}

std::vector<std::string> ReadAll(const std::string& input, std::size_t chunk) {
  MemorySource source(input, chunk);
  return ReadAll(source);
}

// The same through the record interface, a record at a time.
std::vector<std::string> ReadAllRecords(InputSource& source) {
  RecordReader reader(source);
  std::vector<std::string> results;
  std::optional<testing::OutlineRecord> record;
  while (testing::ReadRecord(reader, &record)) {
    if (!record) {
      results.emplace_back("-");
    } else {
      results.push_back(Rendered(record->Keyword, record->Argument));
    }
  }
  return results;
}

std::vector<std::string> ReadAllRecords(const std::string& input, std::size_t chunk) {
  MemorySource source(input, chunk);
  return ReadAllRecords(source);
}

struct ReaderCase {
  const char* name;
  std::string input;
  std::vector<std::string> expected;
};

const ReaderCase kReaderCases[] = {
    {"keyword alone", "NODE", {"[NODE][]"}},
    {"keyword and one space", "NODE ", {"[NODE][]"}},
    {"argument kept whole", "NODE hello world\n", {"[NODE][hello world]"}},
    {"second space stays", "NODE  two\n", {"[NODE][ two]"}},
    {"character five dropped unexamined", "NODEXhello\n", {"[NODE][hello]"}},
    {"leading spaces shift the keyword", "  NODE x\n", {"[  NO][E x]"}},
    {"case kept", "node x\n", {"[node][x]"}},
    {"trailing space kept", "TYPE NORMAL \n", {"[TYPE][NORMAL ]"}},
    {"trailing tab kept", "TYPE NORMAL\t\r\n", {"[TYPE][NORMAL\t]"}},
    {"short lines yield nothing", "\nabc\nab\n", {"-", "-", "-"}},
    {"empty stream", "", {}},
    {"only terminators", "\n\r\n\r", {"-", "-", "-"}},
    {"CR CR LF ends two lines", "NODE a\r\r\nTICK", {"[NODE][a]", "-", "[TICK][]"}},
    {"LF ends", "NODE a\nTICK\nDONE\n", {"[NODE][a]", "[TICK][]", "[DONE][]"}},
    {"CR LF ends", "NODE a\r\nTICK\r\nDONE\r\n", {"[NODE][a]", "[TICK][]", "[DONE][]"}},
    {"lone CR ends", "NODE a\rTICK\rDONE\r", {"[NODE][a]", "[TICK][]", "[DONE][]"}},
    {"LF CR is two ends", "NODE a\n\rTICK", {"[NODE][a]", "-", "[TICK][]"}},
    {"last line needs no end", "NODE a\nDONE", {"[NODE][a]", "[DONE][]"}},
    {"Ctrl-Z inside a line ends the input",
     "NODE ab\x1a"
     "cd\nDONE\n",
     {"[NODE][ab]"}},
    {"Ctrl-Z at line start", "NODE a\n\x1aTICK\n", {"[NODE][a]"}},
    {"Ctrl-Z after CR", "NODE a\r\x1a\nTICK\n", {"[NODE][a]"}},
    {"Ctrl-Z alone", "\x1a", {}},
    {"Ctrl-Z in a short line",
     "ab\x1a"
     "NODE\n",
     {"-"}},
    {"NUL is an ordinary character", "NODE a\0b\0\nTI\0K\n"s, {"[NODE][a\0b\0]"s, "[TI\0K][]"s}},
    {"8-bit bytes pass", "NODE \xe9\xff\x80\n", {"[NODE][\xe9\xff\x80]"}},
};

TEST(RecordReaderTest, SplitsLinesAndRecordsAtEveryChunkSize) {
  // Chunk size 1 splits every CR LF pair across two reads of the source.
  for (const ReaderCase& test : kReaderCases) {
    for (std::size_t chunk : {1u, 2u, 3u, 5u, 4096u}) {
      EXPECT_EQ(ReadAll(test.input, chunk), test.expected)
          << "case: " << test.name << ", chunk " << chunk;
      EXPECT_EQ(ReadAllRecords(test.input, chunk), test.expected)
          << "record loop, case: " << test.name << ", chunk " << chunk;
    }
  }
}

struct ReadSizeCase {
  const char* name;
  std::string input;
  std::vector<std::size_t> read_sizes;  // In turn, over and over.
  std::vector<std::string> expected;
};

const ReadSizeCase kReadSizeCases[] = {
    // The second read puts its CR where the first had the CR LF's CR: the
    // first read's LF is still in the block just past the data.
    {"CR ends a read shorter than the last, whose LF lies past it",
     "NODE a\r\nTICK b\rOPEN\n",
     {8, 7, 4096},
     {"[NODE][a]", "[TICK][b]", "[OPEN][]"}},
    {"CR ends a read, its LF starts the next, the last read was longer",
     "NODE a\r\nTICK b\r\nOPEN\n",
     {8, 7, 4096},
     {"[NODE][a]", "[TICK][b]", "[OPEN][]"}},
    {"reads of one line each, a lone CR after a longer CR LF line",
     "NODE\r\nNODE ab\r\nNODE cd\rTICK\r\n",
     {testing::ScriptedSource::kToLineEnd},
     {"[NODE][]", "[NODE][ab]", "[NODE][cd]", "[TICK][]"}},
    {"CR ends the last read, a longer one left an LF past it",
     "NODE ab\nTICK\r",
     {8, 5},
     {"[NODE][ab]", "[TICK][]"}},
};

TEST(RecordReaderTest, ReadsOfChangingSizesSplitAsOneRead) {
  // A pipe returns what its writer wrote: reads of any size, in any order.
  for (const ReadSizeCase& test : kReadSizeCases) {
    testing::ScriptedSource lines(test.input, test.read_sizes);
    EXPECT_EQ(ReadAll(lines), test.expected) << "case: " << test.name;
    testing::ScriptedSource records(test.input, test.read_sizes);
    EXPECT_EQ(ReadAllRecords(records), test.expected) << "record loop, case: " << test.name;
  }
}

std::string PatternText(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
  return text;
}

TEST(RecordReaderTest, LongLinesAreReadWholeAcrossBlocks) {
  // 100,000 characters fit a block; the others straddle two or three blocks.
  for (std::size_t size : {std::size_t{100'000}, RecordReader::kBlockSize - 6,
                           RecordReader::kBlockSize + 3, 3 * RecordReader::kBlockSize}) {
    const std::string text = PatternText(size);
    const std::string input = "NODE " + text + "\r\nTICK\nNODE " + text;
    for (std::size_t chunk : {4096u, 1u << 20}) {
      EXPECT_EQ(ReadAll(input, chunk), (std::vector<std::string>{"[NODE][" + text + "]", "[TICK][]",
                                                                 "[NODE][" + text + "]"}))
          << "line of " << size << ", chunk " << chunk;
    }
  }
}

TEST(RecordReaderTest, LongLinesKeepControlBytesAndEndAtAnyTerminator) {
  // A line of many blocks is searched for its end apart from the block;
  // control bytes next to the terminators' values are text there too. Its
  // end falls well inside a read, with more lines after it.
  std::string text = PatternText(3 * RecordReader::kBlockSize + 1000);
  for (std::size_t i = 100; i < text.size(); i += 4099) text[i] = "\t\0\x0b\x19\x1b\x0e"[i % 6];
  const std::string after = "TICK\nOPEN " + PatternText(300);
  for (const std::string end : {"\n", "\r\n", "\r", "\x1a"}) {
    const std::string input = "NODE " + text + end + after;
    std::vector<std::string> expected = {"[NODE][" + text + "]"};
    if (end != "\x1a") {
      expected.insert(expected.end(), {"[TICK][]", "[OPEN][" + PatternText(300) + "]"});
    }
    for (std::size_t chunk : {std::size_t{4096}, std::size_t{1} << 20}) {
      EXPECT_EQ(ReadAll(input, chunk), expected) << "end " << int{end[0]} << ", chunk " << chunk;
    }
  }
}

TEST(RecordReaderTest, CrLfSplitAtBlockBoundaryIsOneTerminator) {
  // Put the CR as the last byte of the first block and its LF first in the next.
  for (std::size_t shift : {0u, 1u, 2u}) {
    const std::string first = "NODE " + PatternText(RecordReader::kBlockSize - 6 - shift);
    const std::string input = first + "\r\n" + std::string(shift, '\n') + "TICK";
    std::vector<std::string> expected = {"[NODE][" + first.substr(5) + "]"};
    for (std::size_t i = 0; i < shift; ++i) expected.push_back("-");
    expected.push_back("[TICK][]");
    EXPECT_EQ(ReadAll(input, 1 << 20), expected) << "shift " << shift;
  }
}

// Every line ForEachLine() hands out in one call, terminators left out.
std::vector<std::string> LinesOf(const std::string& input, std::size_t chunk) {
  MemorySource source(input, chunk);
  RecordReader reader(source);
  std::vector<std::string> lines;
  EXPECT_FALSE(reader.ForEachLine([&lines](std::string_view line) {
    lines.emplace_back(line);
    return true;
  }));
  return lines;
}

TEST(RecordReaderTest, ForEachLineFindsEndsAtEveryPlaceOfAWordOfMarks) {
  // Line ends are found 64 bytes to a word of marks: a CR LF whose LF opens
  // the next word, and ends at the first and last bit of a word.
  for (std::size_t size = 0; size < 140; ++size) {
    for (const std::string end : {"\r\n", "\n", "\r"}) {
      const std::string line = PatternText(size);
      const std::string input = line + end + "TICK" + end + "OPEN";
      EXPECT_EQ(LinesOf(input, 4096), (std::vector<std::string>{line, "TICK", "OPEN"}))
          << "line of " << size << ", end " << end.size();
    }
  }
}

TEST(RecordReaderTest, ForEachLineStopsWhereItsVisitorSays) {
  MemorySource source("NODE a\r\nDONE\nTICK\r\n", 4096);
  RecordReader reader(source);
  std::vector<std::string> lines;
  const auto until_done = [&lines](std::string_view line) {
    lines.emplace_back(line);
    return line != "DONE";
  };
  EXPECT_TRUE(reader.ForEachLine(until_done));
  EXPECT_EQ(lines, (std::vector<std::string>{"NODE a", "DONE"}));
  EXPECT_FALSE(reader.ForEachLine(until_done));
  EXPECT_EQ(lines, (std::vector<std::string>{"NODE a", "DONE", "TICK"}));
}

struct BoundaryCase {
  const char* name;
  // The first block ends after `before`; `after` starts the next one.
  std::string before;
  std::string after;
  std::vector<std::string> expected;
};

const BoundaryCase kBoundaryCases[] = {
    {"keyword split across blocks", "NO", "DE a\nTICK", {"[NODE][a]", "[TICK][]"}},
    {"argument split across blocks", "NODE ab", "cd\n", {"[NODE][abcd]"}},
    {"LF ends the block", "NODE a\n", "TICK", {"[NODE][a]", "[TICK][]"}},
    {"LF starts the next block", "NODE a", "\nTICK", {"[NODE][a]", "[TICK][]"}},
    {"CR ends the block, LF starts the next", "NODE a\r", "\nTICK", {"[NODE][a]", "[TICK][]"}},
    {"CR ends the block, CR starts the next", "NODE a\r", "\rTICK", {"[NODE][a]", "-", "[TICK][]"}},
    {"CR ends the block, LF LF starts the next",
     "NODE a\r",
     "\n\nTICK",
     {"[NODE][a]", "-", "[TICK][]"}},
    {"Ctrl-Z starts the next block after a line", "NODE a", "\x1aTICK\n", {"[NODE][a]"}},
    {"Ctrl-Z starts the next block", "NODE a\n", "\x1aTICK\n", {"[NODE][a]"}},
    {"last line ends with the data", "NODE a", "", {"[NODE][a]"}},
    {"short line split across blocks", "ab", "c\nTICK", {"-", "[TICK][]"}},
    {"line of thousands of bytes across the boundary",
     "NODE " + std::string(5000, 'x'),
     "y\nTICK",
     {"[NODE][" + std::string(5000, 'x') + "y]", "[TICK][]"}},
    {"line of a whole block after the first",
     "NODE a\n",
     std::string(RecordReader::kBlockSize, 'z') + "\nTICK",
     {"[NODE][a]", "[zzzz][" + std::string(RecordReader::kBlockSize - 5, 'z') + "]", "[TICK][]"}},
};

TEST(RecordReaderTest, LinesAcrossTheBlockBoundary) {
  for (const BoundaryCase& test : kBoundaryCases) {
    // A first line fills the block up to `before`.
    const std::size_t filler = RecordReader::kBlockSize - test.before.size();
    const std::string input = "NOTE " + PatternText(filler - 6) + "\n" + test.before + test.after;
    std::vector<std::string> expected = {"[NOTE][" + PatternText(filler - 6) + "]"};
    expected.insert(expected.end(), test.expected.begin(), test.expected.end());
    // Whole blocks put the boundary where the case says; odd chunks move it.
    for (std::size_t chunk : {RecordReader::kBlockSize, std::size_t{4093}, std::size_t{1} << 20}) {
      EXPECT_EQ(ReadAll(input, chunk), expected) << "case: " << test.name << ", chunk " << chunk;
    }
  }
}

}  // namespace
}  // namespace zeth2pas
