// Runs the built zethcheck as a user would: the table of outlines on
// standard input, its command line, several files, a failed write, and
// constant memory at any depth.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "outline_check_cases.h"
#include "support/child_process.h"

namespace {

using zeth2pas::testing::CheckCase;
using zeth2pas::testing::CheckCases;
using zeth2pas::testing::In;
using zeth2pas::testing::Out;
using zeth2pas::testing::ReadFile;
using zeth2pas::testing::Result;
using zeth2pas::testing::RunChild;
using zeth2pas::testing::Streams;
using zeth2pas::testing::WriteFile;

std::string Fixture(const std::string& name) { return std::string(FIXTURES_DIR) + "/" + name; }

Result RunZethcheck(const std::vector<std::string>& args, const std::string& input = "",
                    Out out = Out::kPipe) {
  std::vector<std::string> command = {ZETHCHECK_EXE};
  command.insert(command.end(), args.begin(), args.end());
  Streams streams;
  streams.in = In::kPipe;
  streams.feed = input;
  streams.out = out;
  return RunChild(command, streams);
}

std::string Findings(const std::string& name, const CheckCase& test) {
  std::string findings;
  for (const std::string& finding : test.findings) findings += name + finding + "\n";
  return findings;
}

TEST(ZethcheckTest, EachOutlineGivesItsFindingsAndStatus) {
  for (const CheckCase& test : CheckCases()) {
    const Result result = RunZethcheck({"-"}, test.input);
    EXPECT_EQ(result.out, Findings("<stdin>", test)) << "case: " << test.name;
    EXPECT_EQ(result.err, "") << "case: " << test.name;
    EXPECT_EQ(result.status, test.status) << "case: " << test.name;
  }
}

const std::string kHint = "Try 'zethcheck --help'.\n";
const std::string kExampleFindings =
    "<stdin>:1: note: the top-level node's text is not used: its body acts on the host's Node\n"
    "<stdin>: note: 2 nodes, 15 statements, deepest nesting 1 (the NodeStack needs 1 slot)\n";

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

TEST(ZethcheckTest, CommandLine) {
  const std::string example = std::string(EXAMPLE_OUTLINE);
  const std::string wrong_level = Fixture("keywords_at_the_wrong_level.zeth");
  const std::string missing = "/nonexistent/notes.zeth";
  const std::string example_findings =
      example +
      ":1: note: the top-level node's text is not used: its body acts on the host's Node\n" +
      example + ": note: 2 nodes, 15 statements, deepest nesting 1 (the NodeStack needs 1 slot)\n";
  std::string wrong_level_findings;
  for (const char* finding :
       {":1: warning: 'DONE' at the top level, passed over (no body is open)",
        ":2: warning: 'TYPE' at the top level, passed over (it acts only inside a body)",
        ":3: warning: 'TICK' at the top level, passed over (it acts only inside a body)",
        ":4: warning: 'OPEN' at the top level, passed over (it acts only inside a body)",
        ":5: note: the top-level node's text is not used: its body acts on the host's Node",
        ":6: warning: 'STOP' inside a body, passed over (it ends the document only at the top "
        "level)",
        ":7: warning: keyword 'node' in the wrong case, line passed over (keywords are upper "
        "case: 'NODE')",
        ":11: warning: 2 lines from here to the end are never read (STOP at line 10 ends the "
        "document)",
        ": note: 0 nodes, 1 statement, deepest nesting 0 (the NodeStack needs 0 slots)"}) {
    wrong_level_findings += wrong_level + finding + "\n";
  }
  const CommandCase cases[] = {
      {"no file", {}, "", "Usage: zethcheck FILE...\n" + kHint, 2},
      {"version", {"--version"}, "zethcheck " ZETH2PAS_VERSION "\n", "", 0},
      {"unknown short option", {"-x", example}, "", "zethcheck: unknown option '-x'\n" + kHint, 2},
      {"unknown long option", {"--foo"}, "", "zethcheck: unknown option '--foo'\n" + kHint, 2},
      {"a file", {example}, example_findings, "", 0},
      {"- is standard input", {"-"}, kExampleFindings, "", 0},
      {"an empty name is standard input", {""}, kExampleFindings, "", 0},
      {"-- ends the options", {"--", "-"}, kExampleFindings, "", 0},
      {"an option after -- is a name",
       {"--", "--version"},
       "",
       "zethcheck: cannot open --version for input\n",
       2},
      {"several files, a warning in one",
       {example, wrong_level},
       example_findings + wrong_level_findings,
       "",
       1},
      {"a file that cannot be opened, the others still checked",
       {missing, example},
       example_findings,
       "zethcheck: cannot open " + missing + " for input\n",
       2},
      {"a directory cannot be opened",
       {FIXTURES_DIR},
       "",
       "zethcheck: cannot open " FIXTURES_DIR " for input\n",
       2},
  };
  const std::string input = ReadFile(example);
  for (const CommandCase& test : cases) {
    const Result result = RunZethcheck(test.args, input);
    EXPECT_EQ(result.out, test.out) << "case: " << test.name;
    EXPECT_EQ(result.err, test.err) << "case: " << test.name;
    EXPECT_EQ(result.status, test.status) << "case: " << test.name;
  }
}

TEST(ZethcheckTest, HelpSaysWhatIsCheckedAndTheStatuses) {
  const Result result = RunZethcheck({"--help", "-x"});
  EXPECT_EQ(result.out.rfind("Usage: zethcheck FILE...\n", 0), 0U) << result.out;
  EXPECT_NE(result.out.find("Exit status: 0 when nothing was reported as a warning"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST(ZethcheckTest, FailedWriteEndsWithTheConvertersWriteError) {
  const Result result = RunZethcheck({"-"}, "NODE\nDONE\nSTOP\n", Out::kDevFull);
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.err.rfind("Runtime error 101 at $", 0), 0U) << result.err;
}

// A temporary file that goes away with the test.
class TempFile {
 public:
  TempFile() {
    const int fd = mkstemp(path_);
    if (fd >= 0) close(fd);
  }
  ~TempFile() { unlink(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_; }

 private:
  char path_[32] = "/tmp/zethcheck-XXXXXX";
};

TEST(ZethcheckTest, TenMillionLevelsCheckInConstantMemory) {
  constexpr long kLevels = 10'000'000;
  TempFile file;
  {
    std::string chain = "NODE\n";
    chain.reserve(7 * kLevels + 8);
    for (long i = 0; i < kLevels; ++i) chain += "NODE x\n";
    WriteFile(file.path(), chain);
  }
  Streams streams;
  const Result result = RunChild({ZETHCHECK_EXE, file.path()}, streams);
  const std::string name = file.path();
  std::string expected =
      name + ":1: note: the top-level body has no DONE, the end of the input closes it\n";
  for (int line = 2; line <= 257; ++line) {
    expected += name + ":" + std::to_string(line) +
                ": warning: this node's body has no DONE, the end of the input closes it\n";
  }
  expected += name + ":257: warning: " + std::to_string(kLevels - 256) +
              " more nodes inside it have no DONE either\n";
  expected += name + ":" + std::to_string(kLevels + 1) +
              ": note: no STOP, the end of the input ends the document\n";
  expected += name + ": note: " + std::to_string(kLevels) + " nodes, " +
              std::to_string(5 * kLevels) + " statements, deepest nesting " +
              std::to_string(kLevels) + " (the NodeStack needs " + std::to_string(kLevels) +
              " slots)\n";
  expected += name + ": note: " + std::to_string(5 * kLevels) +
              " statements are more than fpc takes in one procedure (about 32,700): split them "
              "(/usr/share/doc/zeth2pas/examples/split_tree.sh, or examples/split_tree.sh in a "
              "source tree)\n";
  EXPECT_TRUE(result.out == expected) << result.out.substr(0, 2000);
  EXPECT_EQ(result.status, 1);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(result.max_rss_kib, 16 * 1024) << "memory grew with depth";
#endif
}

TEST(ZethcheckTest, LongLineIsReadWhole) {
  constexpr std::size_t kText = std::size_t{16} << 20;
  const std::string input = "NODE\nNODE " + std::string(kText, 'x') + "\nDONE\nDONE\nSTOP\n";
  const Result result = RunZethcheck({"-"}, input);
  EXPECT_EQ(result.out, "<stdin>:2: note: text of " + std::to_string(kText) +
                            " bytes: a short string cuts it to 255 (use {$H+})\n"
                            "<stdin>: note: 1 node, 5 statements, deepest nesting 1 (the "
                            "NodeStack needs 1 slot)\n");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
