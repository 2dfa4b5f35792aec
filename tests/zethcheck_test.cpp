// Runs the built zethcheck as a user would: the table of outlines on
// standard input, its command line, several files, a failed write, and
// constant memory at any depth.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "outline_check_cases.h"
#include "outline_tree_cases.h"
#include "support/child_process.h"

namespace {

constexpr bool kSanitized = ZETH2PAS_SANITIZED != 0;
constexpr bool kEmulated = ZETH2PAS_EMULATED != 0;

using zeth2pas::testing::CheckCase;
using zeth2pas::testing::CheckCases;
using zeth2pas::testing::Child;
using zeth2pas::testing::FindTool;
using zeth2pas::testing::In;
using zeth2pas::testing::InCi;
using zeth2pas::testing::NotInstalled;
using zeth2pas::testing::Out;
using zeth2pas::testing::ReadFile;
using zeth2pas::testing::Result;
using zeth2pas::testing::RunChild;
using zeth2pas::testing::StartChild;
using zeth2pas::testing::Streams;
using zeth2pas::testing::TreeCase;
using zeth2pas::testing::TreeCases;
using zeth2pas::testing::WaitForChild;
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

TEST(ZethcheckTest, EachOutlineGivesItsTree) {
  for (const TreeCase& test : TreeCases()) {
    const Result result = RunZethcheck({"--tree", "-"}, test.input);
    EXPECT_EQ(result.out, test.tree) << "case: " << test.name;
    EXPECT_EQ(result.err, "") << "case: " << test.name;
    EXPECT_EQ(result.status, 0) << "case: " << test.name;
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

TEST(ZethcheckTest, TreeCommandLine) {
  const std::string example = std::string(EXAMPLE_OUTLINE);
  const std::string missing = "/nonexistent/notes.zeth";
  const std::string example_tree =
      "      1 N.o Node (the host's; its text 'My outline' is not used)\n"
      "      4 Tt.   'Shopping'\n"
      "      8 ...   'Don't forget'\n";
  const CommandCase cases[] = {
      {"a file", {"--tree", example}, example_tree, "", 0},
      {"standard input, the option after the name", {"-", "--tree"}, example_tree, "", 0},
      {"several files, each named",
       {"--tree", example, "-"},
       example + ":\n" + example_tree + "<stdin>:\n" + example_tree,
       "",
       0},
      {"a file that cannot be opened, the others still shown",
       {"--tree", missing, example},
       example + ":\n" + example_tree,
       "zethcheck: cannot open " + missing + " for input\n",
       2},
      {"no file", {"--tree"}, "", "Usage: zethcheck FILE...\n" + kHint, 2},
      {"after --, a name", {"--", "--tree"}, "", "zethcheck: cannot open --tree for input\n", 2},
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
              "(examples/split_tree.sh)\n";
  EXPECT_TRUE(result.out == expected) << result.out.substr(0, 2000);
  EXPECT_EQ(result.status, 1);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(result.max_rss_kib, 16 * 1024) << "memory grew with depth";
#endif
}

// A never-read line is counted, not held: a line after STOP, or after the
// Ctrl-Z that ends the input, four times longer than the address space
// allowed. Run by prlimit, which a cross build's emulator would not start.
TEST(ZethcheckTest, NeverReadLinesAreCountedInConstantMemory) {
  if (kSanitized)
    GTEST_SKIP() << "an address-space limit cannot hold the sanitizers' shadow memory";
  if (kEmulated) GTEST_SKIP() << "prlimit would start the cross-built checker without qemu-user";
  const std::string prlimit = FindTool("prlimit");
  if (prlimit.empty()) {
    const std::string why_not = NotInstalled("prlimit", "util-linux");
    if (InCi()) FAIL() << why_not;
    GTEST_SKIP() << why_not;
  }
  const std::string summary =
      "<stdin>: note: 0 nodes, 0 statements, deepest nesting 0 (the NodeStack needs 0 slots)\n";
  const struct {
    const char* name;
    std::string feed;
    std::string out;
  } cases[] = {
      {"after STOP", "NODE\nDONE\nSTOP\n",
       "<stdin>:4: warning: 1 line from here to the end is never read (STOP at line 3 ends the "
       "document)\n" +
           summary},
      {"after a Ctrl-Z", "NODE\nDONE\n\x1A",
       "<stdin>:3: warning: Ctrl-Z (0x1A) ends the input: 1 line from here to the end is never "
       "read\n"
       "<stdin>:2: note: no STOP, the end of the input ends the document\n" +
           summary},
  };
  for (const auto& test : cases) {
    Streams streams;
    streams.in = In::kPipe;
    streams.feed = test.feed;
    streams.filler = std::size_t{256} << 20;
    const Result result =
        RunChild({prlimit, "--as=" + std::to_string(64 << 20), "--", ZETHCHECK_EXE, "-"}, streams);
    EXPECT_EQ(result.out, test.out) << "case: " << test.name;
    EXPECT_EQ(result.err, "") << "case: " << test.name;
    EXPECT_EQ(result.status, 1) << "case: " << test.name;
  }
}

// The chain's tree is written as it is read: a line per level, the depth
// as a number past the indented levels, and memory that does not grow.
TEST(ZethcheckTest, TenMillionLevelsShowAsATreeInConstantMemory) {
  if (kEmulated) GTEST_SKIP() << "the child's peak memory would include qemu-user's own";
  constexpr long kLevels = 10'000'000;
  TempFile file;
  {
    std::string chain = "NODE\n";
    chain.reserve(7 * kLevels + 8);
    for (long i = 0; i < kLevels; ++i) chain += "NODE x\n";
    WriteFile(file.path(), chain);
  }
  Child child = StartChild({ZETHCHECK_EXE, "--tree", file.path()}, Streams{});
  ASSERT_GE(child.pid, 0);
  // Each line is checked against the one expected for its level, and only
  // the first that differs reported: one slip would fail ten million.
  long lines = 0;
  std::string first_wrong;
  std::string tail;
  std::string expected;
  char buffer[1 << 16];
  for (ssize_t got; (got = read(child.out, buffer, sizeof buffer)) > 0;) {
    tail.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = tail.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view line(tail.data() + start, end - start);
      ++lines;
      if (!first_wrong.empty()) continue;
      if (lines == 1) {
        expected = "      1 ... Node (the host's)";
      } else if (lines <= kLevels + 1) {
        const std::string number = std::to_string(lines);
        const long depth = lines - 1;
        expected = std::string(number.size() < 7 ? 7 - number.size() : 0, ' ') + number + " ... ";
        expected += depth <= 30 ? std::string(2 * static_cast<std::size_t>(depth), ' ')
                                : std::string(60, ' ') + "[depth " + std::to_string(depth) + "] ";
        expected += "'x'";
      } else {
        expected = "    end     ! no DONE: the end of the input closes the host Node's body and " +
                   std::to_string(kLevels) + " inside it";
      }
      if (line != expected)
        first_wrong = "line " + std::to_string(lines) + ": " + std::string(line);
    }
    tail.erase(0, start);
  }
  long max_rss_kib = 0;
  EXPECT_EQ(WaitForChild(child.pid, &max_rss_kib), 0);
  close(child.out);
  close(child.err);
  EXPECT_EQ(first_wrong, "");
  EXPECT_EQ(lines, kLevels + 2);
  EXPECT_EQ(tail, "");
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(max_rss_kib, 16 * 1024) << "memory grew with depth";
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
