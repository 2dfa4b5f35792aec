// Runs the built zethcheck.exe as a Windows program would: the table of
// outlines through a Windows pipe, and its command line with wide
// arguments, with the exact bytes of its output and its exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process_win32.h"
#include "outline_check_cases.h"

namespace {

using zeth2pas::testing::CheckCase;
using zeth2pas::testing::CheckCases;
using zeth2pas::testing::RunWinChild;
using zeth2pas::testing::Wide;
using zeth2pas::testing::WinResult;
using zeth2pas::testing::WinStreams;

// Turns each outline or command line into one run of the checker, and compares what comes back
// with text put together beforehand. The arguments are UTF-8 and are widened here, after the
// program's own path, while the input goes in as raw bytes through the streams' feed. The table's
// findings carry no file name, so the first test puts "<stdin>" before each. The second test
// builds its own cases, whose error text may be given whole or only as a beginning.
WinResult RunZethcheck(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::wstring> command = {Wide(ZETHCHECK_EXE)};
  for (const std::string& arg : args) command.push_back(Wide(arg));
  WinStreams streams;
  streams.feed = input;
  return RunWinChild(command, streams);
}

TEST(WindowsZethcheckTest, EachOutlineGivesItsFindingsAndStatus) {
  for (const CheckCase& test : CheckCases()) {
    const WinResult result = RunZethcheck({"-"}, test.input);
    std::string expected;
    for (const std::string& finding : test.findings) expected += "<stdin>" + finding + "\n";
    EXPECT_EQ(result.out, expected) << "case: " << test.name;
    EXPECT_EQ(result.err, "") << "case: " << test.name;
    EXPECT_EQ(result.status, static_cast<unsigned long>(test.status)) << "case: " << test.name;
  }
}

TEST(WindowsZethcheckTest, CommandLine) {
  const std::string example = EXAMPLE_OUTLINE;
  // A missing file with a name in Cyrillic, in UTF-8.
  const std::string missing =
      "C:\\nonexistent\\\xD0\xB7\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB8.zeth";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    // The statuses follow the outcome: 2 for a usage error or a file that cannot be opened, 0
    // otherwise here, as the example gives only notes.
    unsigned long status;
  } cases[] = {
      {"no file", {}, "", "Usage: zethcheck [OPTION]... FILE...\nTry 'zethcheck --help'.\n", 2},
      {"version", {"--version"}, "zethcheck " ZETH2PAS_VERSION "\n", "", 0},
      {"a file by name, then one that cannot be opened",
       {example, missing},
       example +
           ":1:6: note: the top-level node's text is not used: its body acts on the host's "
           "Node\n" +
           example +
           ": note: 2 nodes, 15 statements, deepest nesting 1 (the NodeStack needs 1 slot)\n",
       // Then the system's reason, in its own words.
       "zethcheck: cannot open " + missing + " for input: ",
       2},
  };
  for (const auto& test : cases) {
    const WinResult result = RunZethcheck(test.args);
    EXPECT_EQ(result.out, test.out) << "case: " << test.name;
    // An expected text that ends in a newline, or is empty, must match whole. One that stops
    // short, as "... for input: " does, is only the start of the message, since the system's
    // reason after it is not fixed here.
    if (test.err.empty() || test.err.back() == '\n') {
      EXPECT_EQ(result.err, test.err) << "case: " << test.name;
    } else {
      EXPECT_EQ(result.err.rfind(test.err, 0), 0U) << "case: " << test.name << ": " << result.err;
      // The 1 stands for the closing newline, so at least one character of reason must come
      // between the expected start and that newline.
      EXPECT_GT(result.err.size(), test.err.size() + 1) << "case: " << test.name;
      EXPECT_EQ(result.err.back(), '\n') << "case: " << test.name;
    }
    EXPECT_EQ(result.status, test.status) << "case: " << test.name;
  }
}

}  // namespace
