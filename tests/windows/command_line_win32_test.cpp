// Runs the built zeth2pas.exe as a Windows program would: wide command lines,
// pipes made with CreatePipe (closed early, or left non-blocking), files
// opened by handle and missing handles, with the exact bytes of its output
// and its exit code. An address-space limit is wine_streams_test.sh's.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "child_process_win32.h"

namespace {

using namespace std::string_literals;
using zeth2pas::testing::FinishWinChild;
using zeth2pas::testing::ReadAtLeast;
using zeth2pas::testing::ReadWhole;
using zeth2pas::testing::RunWinChild;
using zeth2pas::testing::StartWinChild;
using zeth2pas::testing::Wide;
using zeth2pas::testing::WinChild;
using zeth2pas::testing::WinIn;
using zeth2pas::testing::WinOut;
using zeth2pas::testing::WinResult;
using zeth2pas::testing::WinStreams;
using zeth2pas::testing::WriteToPipe;

std::filesystem::path Fixture(const std::string& name) {
  return std::filesystem::path(Wide(FIXTURES_DIR)) / name;
}

const std::string kExampleOut = ReadWhole(Fixture("worked_example.expected"));

std::vector<std::wstring> CommandLine(const std::vector<std::wstring>& args) {
  std::vector<std::wstring> command = {Wide(ZETH2PAS_EXE)};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

WinResult RunZeth2pas(const std::vector<std::wstring>& args, const WinStreams& streams = {}) {
  return RunWinChild(CommandLine(args), streams);
}

WinStreams Feeding(const std::string& input) {
  WinStreams streams;
  streams.feed = input;
  return streams;
}

// The run-time error report: its first line, one line per caller and an
// empty line, LF ends.
std::regex Diagnostic(int number) {
  return std::regex("Runtime error " + std::to_string(number) +
                    " at \\$[0-9A-F]{8}\n(  \\$[0-9A-F]{8}\n)*\n");
}

// Where a missing file would be, on a drive letter that Wine and Windows
// both have; and names in Cyrillic and in Chinese, in UTF-8.
const std::string kMissing = "C:\\nonexistent\\notes.zeth";
const std::string kCyrillic =
    "C:\\nonexistent\\\xD0\xB7\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB8.zeth";
const std::string kChinese = "C:\\nonexistent\\\xE7\xAC\x94\xE8\xAE\xB0.zeth";

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  unsigned long status;
};

const CommandCase kCommandCases[] = {
    {"no argument writes the usage line", {}, "", "Usage: zeth2pas <zeth file>\r\n", "", 0},
    {"worked example by name", {EXAMPLE_OUTLINE}, "", kExampleOut, "", 0},
    {"second argument ignored", {EXAMPLE_OUTLINE, "more"}, "", kExampleOut, "", 0},
    {"empty name reads standard input", {""}, ReadWhole(Wide(EXAMPLE_OUTLINE)), kExampleOut, "", 0},
    {"empty input writes nothing", {""}, "", "", "", 0},
    {"missing file", {kMissing}, "", "", "Failed to open " + kMissing + " for input\r\n", 1},
    {"directory", {FIXTURES_DIR}, "", "", "Failed to open "s + FIXTURES_DIR + " for input\r\n", 1},
    {"Cyrillic name", {kCyrillic}, "", "", "Failed to open " + kCyrillic + " for input\r\n", 1},
    {"Chinese name", {kChinese}, "", "", "Failed to open " + kChinese + " for input\r\n", 1},
    {"quotes and spaces in a name",
     {"C:\\no such\\\"odd\" name\\"},
     "",
     "",
     "Failed to open C:\\no such\\\"odd\" name\\ for input\r\n",
     1},
    {"NUL device is read as a stream", {"NUL"}, "", "", "", 0},
};

TEST(WindowsCommandLineTest, ArgumentsInputAndExactOutputs) {
  for (const CommandCase& test : kCommandCases) {
    std::vector<std::wstring> args;
    for (const std::string& arg : test.args) args.push_back(Wide(arg));
    const WinResult result = RunZeth2pas(args, Feeding(test.input));
    EXPECT_EQ(result.out, test.out) << "case: " << test.name;
    EXPECT_EQ(result.err, test.err) << "case: " << test.name;
    EXPECT_EQ(result.status, test.status) << "case: " << test.name;
  }
}

// Every fixture NAME.zeth with a NAME.expected beside it: by name, from a
// Windows pipe (which ends with ERROR_BROKEN_PIPE) and from a file handle.
TEST(WindowsCommandLineTest, FixturesConvertToTheirExpectedBytes) {
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Fixture(""))) {
    if (entry.path().extension() != ".zeth") continue;
    std::filesystem::path expected_path = entry.path();
    expected_path.replace_extension(".expected");
    if (!std::filesystem::exists(expected_path)) continue;
    const std::string expected = ReadWhole(expected_path);
    const std::string name = entry.path().filename().string();
    WinStreams from_file;
    from_file.in = WinIn::kFile;
    from_file.in_path = entry.path().wstring();
    const struct {
      const char* how;
      std::vector<std::wstring> args;
      WinStreams streams;
    } runs[] = {{"by name", {entry.path().wstring()}, {}},
                {"from a pipe", {L""}, Feeding(ReadWhole(entry.path()))},
                {"from a file handle", {L""}, from_file}};
    for (const auto& run : runs) {
      const WinResult result = RunZeth2pas(run.args, run.streams);
      EXPECT_EQ(result.out, expected) << name << " " << run.how;
      EXPECT_EQ(result.err, "") << name << " " << run.how;
      EXPECT_EQ(result.status, 0u) << name << " " << run.how;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no fixtures found in " << FIXTURES_DIR;
}

TEST(WindowsCommandLineTest, NonAsciiFileNameOpens) {
  // The name goes from the wide command line to UTF-8 and back to UTF-16.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / L"zeth2pas-\u0442\u0435\u0441\u0442";
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy =
      dir / L"\u0437\u0430\u043C\u0435\u0442\u043A\u0438 \u7B14\u8BB0.zeth";
  std::filesystem::copy_file(Wide(EXAMPLE_OUTLINE), copy,
                             std::filesystem::copy_options::overwrite_existing);
  const WinResult result = RunZeth2pas({copy.wstring()});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(result.out, kExampleOut);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0u);
}

// A large output, so that the reader can go away in the middle of it and
// a pipe fills up; and what it converts to, from a run without surprises.
const std::string kManyNodes = [] {
  std::string input = "NODE\n";
  for (int i = 0; i < 20'000; ++i) input += "NODE node number " + std::to_string(i) + "\nDONE\n";
  return input;
}();

const std::string& ManyNodesConverted() {
  static const WinResult whole = RunZeth2pas({L""}, Feeding(kManyNodes));
  EXPECT_EQ(whole.status, 0u);
  return whole.out;
}

TEST(WindowsCommandLineTest, FailedWritesAndReadsEndWithTheirStatus) {
  WinStreams closed_first = Feeding(kManyNodes);
  closed_first.out = WinOut::kPipeClosedFirst;
  WinStreams no_output = Feeding("NODE\nTICK\n");
  no_output.out = WinOut::kMissing;
  WinStreams no_usage_output;
  no_usage_output.out = WinOut::kMissing;
  WinStreams no_input;
  no_input.in = WinIn::kMissing;
  const struct {
    const char* name;
    std::vector<std::wstring> args;
    WinStreams streams;
    int status;
  } cases[] = {{"pipe closed before the first write", {L""}, closed_first, 101},
               {"no standard output handle", {L""}, no_output, 101},
               {"usage line without a standard output handle", {}, no_usage_output, 101},
               {"no standard input handle", {L""}, no_input, 100}};
  for (const auto& test : cases) {
    const WinResult result = RunZeth2pas(test.args, test.streams);
    EXPECT_EQ(result.status, static_cast<unsigned long>(test.status)) << "case: " << test.name;
    EXPECT_TRUE(std::regex_match(result.err, Diagnostic(test.status)))
        << "case: " << test.name << ", standard error: " << result.err;
  }
}

TEST(WindowsCommandLineTest, PipeClosedInTheMiddleEndsWith101AfterAPrefix) {
  WinStreams closed_early = Feeding(kManyNodes);
  closed_early.out = WinOut::kPipeClosedEarly;
  closed_early.read_before_close = 1000;
  const WinResult cut = RunZeth2pas({L""}, closed_early);
  EXPECT_EQ(cut.status, 101u);
  EXPECT_TRUE(std::regex_match(cut.err, Diagnostic(101))) << "standard error: " << cut.err;
  // Compared without printing: the output runs to megabytes.
  EXPECT_GE(cut.out.size(), 1000u);
  EXPECT_TRUE(cut.out == ManyNodesConverted().substr(0, cut.out.size()))
      << "not a prefix of the whole";
}

TEST(WindowsCommandLineTest, PipesLeftNonBlockingAreWaitedFor) {
  // The input arrives in pieces, so that reads find the pipe empty; the
  // output is far larger than the pipe, so that writes find it full.
  WinStreams no_wait = Feeding(kManyNodes);
  no_wait.no_wait = true;
  no_wait.feed_pause_ms = 20;
  const WinResult result = RunZeth2pas({L""}, no_wait);
  EXPECT_TRUE(result.out == ManyNodesConverted())
      << result.out.size() << " bytes instead of " << ManyNodesConverted().size();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0u);
}

TEST(WindowsCommandLineTest, StatementsReachAPipeBeforeTheInputEnds) {
  WinChild child = StartWinChild(CommandLine({L""}));
  ASSERT_NE(child.process, nullptr);
  ASSERT_TRUE(WriteToPipe(child.in, "NODE\nTICK\n"));
  EXPECT_EQ(ReadAtLeast(child.out, 20), "  Node.Tick:=True;\r\n");
  // A CR at the end of what has arrived so far must not hold the record back.
  ASSERT_TRUE(WriteToPipe(child.in, "OPEN\r"));
  EXPECT_EQ(ReadAtLeast(child.out, 42), "  Node.Open:=True;\r\n  Node.WasOpen:=True;\r\n");
  // STOP ends the run although the pipe stays open.
  ASSERT_TRUE(WriteToPipe(child.in, "\nDONE\nSTOP\n"));
  EXPECT_EQ(ReadAtLeast(child.out, 1), "");
  EXPECT_EQ(FinishWinChild(child), 0u);
}

}  // namespace
