// Runs the built zethcheck as a user would: the table of outlines on
// standard input, its command line, several files, a failed write, and
// constant memory at any depth.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "outline_check_cases.h"
#include "outline_tree_cases.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace {

// Starts the checker as a child process and compares its output, error text and exit status with
// text built from shared tables or written out by the test. The GNU form of the findings is the
// base: the tests of the other output forms take each finding apart and put it together anew in
// the form they expect. Outlines of ten million levels and lines of many MiB check that memory
// stays bounded. The two build flags here decide which of those memory tests can run, as
// sanitizers and an emulator use memory of their own.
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
using zeth2pas::testing::ScratchDir;
using zeth2pas::testing::StartChild;
using zeth2pas::testing::Streams;
using zeth2pas::testing::TreeCase;
using zeth2pas::testing::TreeCases;
using zeth2pas::testing::WaitForChild;
using zeth2pas::testing::WriteFile;

std::string Fixture(const std::string& name) { return std::string(FIXTURES_DIR) + "/" + name; }

// Standard input is a pipe even when `input` is empty, so a run that reads it meets the end of
// input at once and never waits on a terminal.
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

// Each finding in the table starts with its own colon, so the name goes straight before it:
// "<stdin>" and ":2:1: ..." give "<stdin>:2:1: ...". The order is kept, as the output is compared
// whole.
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
    // The status is 0 for each row: a tree is shown without being judged.
    const Result result = RunZethcheck({"--tree", "-"}, test.input);
    EXPECT_EQ(result.out, test.tree) << "case: " << test.name;
    EXPECT_EQ(result.err, "") << "case: " << test.name;
    EXPECT_EQ(result.status, 0) << "case: " << test.name;
  }
}

const std::string kHint = "Try 'zethcheck --help'.\n";
// The findings for the example outline, read from the file `name`.
std::string ExampleFindings(const std::string& name) {
  return name +
         ":1:6: note: the top-level node's text is not used: its body acts on the host's Node\n" +
         name + ": note: 2 nodes, 15 statements, deepest nesting 1 (the NodeStack needs 1 slot)\n";
}

// The example as it reads when it comes through standard input, which the checker calls "<stdin>".
// The same bytes opened by path give the path there instead.
const std::string kExampleFindings = ExampleFindings("<stdin>");

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// Runs each case with `input` on standard input; a failure names the case.
template <std::size_t N>
void ExpectEachCommand(const CommandCase (&cases)[N], const std::string& input) {
  // The size N is taken from the array, so a case added to a table is run without a count to keep
  // in step. The checks do not stop the loop, and one failing case still lets the others run.
  for (const CommandCase& test : cases) {
    const Result result = RunZethcheck(test.args, input);
    EXPECT_EQ(result.out, test.out) << "case: " << test.name;
    EXPECT_EQ(result.err, test.err) << "case: " << test.name;
    EXPECT_EQ(result.status, test.status) << "case: " << test.name;
  }
}

TEST(ZethcheckTest, CommandLine) {
  const std::string example = std::string(EXAMPLE_OUTLINE);
  const std::string wrong_level = Fixture("keywords_at_the_wrong_level.zeth");
  const std::string missing = "/nonexistent/notes.zeth";
  const std::string example_findings = ExampleFindings(example);
  std::string wrong_level_findings;
  for (const char* finding :
       {":1:1: warning: 'DONE' at the top level, passed over (no body is open)",
        ":2:1: warning: 'TYPE' at the top level, passed over (it acts only inside a body)",
        ":3:1: warning: 'TICK' at the top level, passed over (it acts only inside a body)",
        ":4:1: warning: 'OPEN' at the top level, passed over (it acts only inside a body)",
        ":5:6: note: the top-level node's text is not used: its body acts on the host's Node",
        ":6:1: warning: 'STOP' inside a body, passed over (it ends the document only at the top "
        "level); 1 body is open, the top-level one at line 5",
        ":7:1: warning: keyword 'node' in the wrong case, line passed over (keywords are upper "
        "case: 'NODE')",
        ":11: warning: 2 lines from here to the end are never read (STOP at line 10 ends the "
        "document)",
        ": note: 0 nodes, 1 statement, deepest nesting 0 (the NodeStack needs 0 slots)"}) {
    wrong_level_findings += wrong_level + finding + "\n";
  }
  // The worst outcome decides the status. Notes alone leave it at 0, a warning in one of several
  // files makes it 1, and a usage error or a file that cannot be opened makes it 2, even when the
  // files after it are checked and their findings written.
  const CommandCase cases[] = {
      {"no file", {}, "", "Usage: zethcheck [OPTION]... FILE...\n" + kHint, 2},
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
       "zethcheck: cannot open --version for input: No such file or directory\n",
       2},
      {"several files, a warning in one",
       {example, wrong_level},
       example_findings + wrong_level_findings,
       "",
       1},
      {"a file that cannot be opened, the others still checked",
       {missing, example},
       example_findings,
       "zethcheck: cannot open " + missing + " for input: No such file or directory\n",
       2},
      {"a directory cannot be opened",
       {FIXTURES_DIR},
       "",
       "zethcheck: cannot open " FIXTURES_DIR " for input: Is a directory\n",
       2},
  };
  // The input is the example itself, so "-" and an empty name must give the same findings as the
  // path does, under the name "<stdin>".
  ExpectEachCommand(cases, ReadFile(example));
}

// Standard output and standard error in one pipe, as `2>&1` gives them: a
// file's findings come before the message about the next file, not after.
TEST(ZethcheckTest, MessagesKeepTheirPlaceAmongTheFindings) {
  const std::string example = std::string(EXAMPLE_OUTLINE);
  const std::string missing = "/nonexistent/notes.zeth";
  Streams streams;
  streams.err_to_out = true;
  // The missing file stands between two good ones: findings held back in a buffer until the exit
  // would come after the message and fail the comparison.
  const Result result = RunChild({ZETHCHECK_EXE, example, missing, example}, streams);
  EXPECT_EQ(result.out, ExampleFindings(example) + "zethcheck: cannot open " + missing +
                            " for input: No such file or directory\n" + ExampleFindings(example));
  EXPECT_EQ(result.status, 2);
}

// Each directory named is opened and refused: under a limit of 64 open
// descriptors, 70 of them must leave the file after them still to be opened.
TEST(ZethcheckTest, DirectoriesRefusedLeaveNoDescriptorOpen) {
  const std::string example = std::string(EXAMPLE_OUTLINE);
  std::vector<std::string> command = {ZETHCHECK_EXE};
  std::string refusals;
  // Were a descriptor kept for each refused directory, the 64 allowed would run out before the
  // 70th, and a later refusal or the example after them would fail for want of a descriptor. The
  // exact text of all the refusals is compared, so a changed reason shows as well.
  for (int i = 0; i < 70; ++i) {
    command.push_back(FIXTURES_DIR);
    refusals += "zethcheck: cannot open " FIXTURES_DIR " for input: Is a directory\n";
  }
  command.push_back(example);
  Streams streams;
  streams.open_files_limit = 64;
  const Result result = RunChild(command, streams);
  EXPECT_EQ(result.out, ExampleFindings(example));
  EXPECT_EQ(result.err, refusals);
  EXPECT_EQ(result.status, 2);
}

TEST(ZethcheckTest, TreeCommandLine) {
  const std::string example = std::string(EXAMPLE_OUTLINE);
  const std::string missing = "/nonexistent/notes.zeth";
  // Line numbers are set right in seven columns, here six spaces and a digit. The same text serves
  // for a file and for standard input, since a lone input gets no name line; with two inputs each
  // tree follows a line with its name.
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
       "zethcheck: cannot open " + missing + " for input: No such file or directory\n",
       2},
      {"no file", {"--tree"}, "", "Usage: zethcheck [OPTION]... FILE...\n" + kHint, 2},
      {"after --, a name",
       {"--", "--tree"},
       "",
       "zethcheck: cannot open --tree for input: No such file or directory\n",
       2},
  };
  ExpectEachCommand(cases, ReadFile(example));
}

TEST(ZethcheckTest, HelpSaysWhatIsCheckedAndTheStatuses) {
  // The -x after --help would be a usage error by itself, with status 2. Here the help is written,
  // standard error stays empty and the status is 0, so --help takes effect before the option after
  // it is refused.
  const Result result = RunZethcheck({"--help", "-x"});
  EXPECT_EQ(result.out.rfind("Usage: zethcheck [OPTION]... FILE...\n", 0), 0U) << result.out;
  EXPECT_NE(result.out.find("Exit status: 0 when no warning was shown"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("man zethcheck"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST(ZethcheckTest, FailedWriteEndsWithTheConvertersWriteError) {
  // The outline is a good one, so the status can come only from the failed write. The message is
  // compared up to the "$" alone, because the address after it is not fixed.
  const Result result = RunZethcheck({"-"}, "NODE\nDONE\nSTOP\n", Out::kDevFull);
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.err.rfind("Runtime error 101 at $", 0), 0U) << result.err;
}

// A file in the scratch folder that goes away with the test.
class TempFile {
 public:
  // Only the path is made here; the file comes to be when the test writes it. The destructor
  // removes it, also when an ASSERT leaves the test early, and a file that was never written does
  // no harm, as the result of unlink is ignored.
  explicit TempFile(const std::string& name) : path_(ScratchDir() + "/" + name) {}
  ~TempFile() { unlink(path_.c_str()); }
  // A copy would hold the same path, and the first of the two to be destroyed would remove the
  // file under the other.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes at `path` a top-level body holding a chain of `levels` nodes, each
// the only child of the one before, none closed.
void WriteChain(const std::string& path, long levels) {
  std::string chain = "NODE\n";
  chain.reserve(static_cast<std::size_t>(7 * levels + 8));
  for (long i = 0; i < levels; ++i) chain += "NODE x\n";
  WriteFile(path, chain);
}

TEST(ZethcheckTest, TenMillionLevelsCheckInConstantMemory) {
  constexpr long kLevels = 10'000'000;
  TempFile file("ten_million_levels.zeth");
  WriteChain(file.path(), kLevels);
  Streams streams;
  const Result result = RunChild({ZETHCHECK_EXE, file.path()}, streams);
  const std::string name = file.path();
  const std::string open = "; " + std::to_string(kLevels + 1) +
                           " bodies are open, the innermost 'x' at line " +
                           std::to_string(kLevels + 1) + "\n";
  std::string expected =
      name + ":1:1: note: the top-level body has no DONE, the end of the input closes it" + open;
  for (int line = 2; line <= 257; ++line) {
    expected += name + ":" + std::to_string(line) +
                ":1: warning: this node's body has no DONE, the end of the input closes it" + open;
  }
  expected += name + ":257: warning: " + std::to_string(kLevels - 256) +
              " more nodes inside it have no DONE either" + open;
  expected += name + ":" + std::to_string(kLevels + 1) +
              ": note: no STOP, the end of the input ends the document\n";
  // Each node counts as 5 statements here, so the chain comes to 50,000,000, far over the limit
  // named in the note.
  expected += name + ": note: " + std::to_string(5 * kLevels) +
              " statements are more than fpc takes in one procedure (about 32,700): split them "
              "(/usr/share/doc/zeth2pas/examples/split_tree.sh, or examples/split_tree.sh in a "
              "source tree)\n";
  expected += name + ": note: " + std::to_string(kLevels) + " nodes, " +
              std::to_string(5 * kLevels) + " statements, deepest nesting " +
              std::to_string(kLevels) + " (the NodeStack needs " + std::to_string(kLevels) +
              " slots)\n";
  // EXPECT_TRUE on the comparison, with the first 2000 bytes as the message, keeps a failure
  // readable; EXPECT_EQ would print both texts, some 260 long lines each.
  EXPECT_TRUE(result.out == expected) << result.out.substr(0, 2000);
  EXPECT_EQ(result.status, 1);
#if !defined(__SANITIZE_ADDRESS__)
  // 16 MiB over ten million levels is about 1.7 bytes a level, so even a small record kept for
  // each open body, or the 70 MB input held whole, would go past it. The check is left out under
  // AddressSanitizer, whose own memory counts towards the peak.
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
  // A missing tool fails the test in CI and only skips it elsewhere, so that CI cannot pass
  // without having run it.
  if (prlimit.empty()) {
    const std::string why_not = NotInstalled("prlimit", "util-linux");
    if (InCi()) FAIL() << why_not;
    GTEST_SKIP() << why_not;
  }
  // Both cases hold just an empty top-level body before the part that is never read, so they share
  // this summary: the top-level body counts neither as a node nor as nesting.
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
    // 256 MiB of filler against an address space of 64 MiB: a checker that gathered the line
    // before counting it could not get the memory, and would not end with status 1 and an empty
    // standard error.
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
  TempFile file("ten_million_levels_tree.zeth");
  WriteChain(file.path(), kLevels);
  // StartChild, not RunChild, so that the test can take the output as it comes and drop it again:
  // over ten million lines need not be held here either.
  Child child = StartChild({ZETHCHECK_EXE, "--tree", file.path()}, Streams{});
  ASSERT_GE(child.pid, 0);
  // Each line is checked against the one expected for its level, and only
  // the first that differs reported: one slip would fail ten million.
  long lines = 0;
  std::string first_wrong;
  std::string tail;
  std::string expected;
  char buffer[1 << 16];
  // Reads until the end of the output, where read gives 0; an error, below 0, ends the loop too. A
  // read may stop in the middle of a line, so `tail` carries the unfinished part over to the next
  // one.
  for (ssize_t got; (got = read(child.out, buffer, sizeof buffer)) > 0;) {
    tail.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = tail.find('\n', start)) != std::string::npos; start = end + 1) {
      // A view into `tail`, not a copy. It stays valid because `tail` is changed only after the
      // inner loop is done with its lines.
      const std::string_view line(tail.data() + start, end - start);
      ++lines;
      // After the first wrong line the rest are still read and counted. To stop reading would
      // leave the child blocked on a full pipe, and the count of lines would say nothing.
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
    // Drops the lines already checked and keeps only the start of an unfinished one, so `tail`
    // stays about as small as one read and one line.
    tail.erase(0, start);
  }
  long max_rss_kib = 0;
  // The wait comes after the output is read to its end: a child with more to write than the pipe
  // holds would never exit if it were waited for first. The status is 0 although no body has a
  // DONE, as --tree gives no warnings.
  EXPECT_EQ(WaitForChild(child.pid, &max_rss_kib), 0);
  close(child.out);
  close(child.err);
  EXPECT_EQ(first_wrong, "");
  // One line for the host's Node, one for each level and the closing "end" line. The empty `tail`
  // checked next shows that the last line ended in a newline too.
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
  // The text starts at column 6, after "NODE ", and its first 255 bytes fill columns 6 to 260.
  // Column 261 is thus the first byte that a short string would lose. The length in the note shows
  // that all 16 MiB were read as one line.
  EXPECT_EQ(result.out, "<stdin>:2:261: note: text of " + std::to_string(kText) +
                            " bytes: a short string cuts it to 255 (use {$H+})\n"
                            "<stdin>: note: 1 node, 5 statements, deepest nesting 1 (the "
                            "NodeStack needs 1 slot)\n");
  EXPECT_EQ(result.status, 0);
}

}  // namespace

namespace {

using zeth2pas::testing::At;

// A finding of the GNU form, ":LINE[:COLUMN]: KIND: TEXT" or ": KIND: TEXT"
// after the name, taken apart.
struct Parts {
  std::string line;    // "" for none.
  std::string column;  // "" for none.
  std::string kind;
  std::string text;
};

// Works from left to right, with `at` moving past each part. For ":1:6: note: T" it reads "1",
// then "6", and takes the kind from after the next space up to ": ". For ":11: warning: T" the
// second number comes out empty, and for ": note: T" both do. Only the first ": " after the kind
// splits, so the text may hold more of them. The finding must have this form.
Parts Split(const std::string& finding) {
  Parts parts;
  std::size_t at = 1;
  const auto number = [&]() {
    std::string digits;
    while (at < finding.size() && finding[at] >= '0' && finding[at] <= '9') digits += finding[at++];
    return digits;
  };
  parts.line = number();
  if (!parts.line.empty() && finding[at] == ':') {
    ++at;
    parts.column = number();
  }
  at = finding.find(' ', at) + 1;
  const std::size_t colon = finding.find(": ", at);
  parts.kind = finding.substr(at, colon - at);
  parts.text = finding.substr(colon + 2);
  return parts;
}

// Compares addresses, not texts: the summary is the last element of the row's list. `finding` must
// therefore be a reference into test.findings itself, as the loops here pass it; a copy would
// never count as the summary, even with the same words.
bool IsSummary(const std::string& finding, const CheckCase& test) {
  return &finding == &test.findings.back();
}

// What FPC's own messages look like, as Lazarus's Messages window and the
// editors that read fpc's output match them: FILE(LINE,COLUMN) KIND: TEXT.
const std::regex kFpcMessage(
    R"(^(.+)\(([0-9]+),([0-9]+)\) (Fatal|Error|Warning|Note|Hint): (.*)$)");

TEST(ZethcheckTest, FpcFormIsWhatFpcAwareToolsRead) {
  for (const CheckCase& test : CheckCases()) {
    const Result result = RunZethcheck({"--format=fpc", "-"}, test.input);
    std::string expected;
    for (const std::string& finding : test.findings) {
      const Parts parts = Split(finding);
      const std::string kind = parts.kind == "warning" ? "Warning" : "Note";
      // Three shapes come out. The summary has no kind, a finding without a line has its kind
      // before the name, and one with a line has the FILE(LINE,COLUMN) form.
      if (IsSummary(finding, test)) {
        expected += "<stdin>: " + parts.text + "\n";
      } else if (parts.line.empty()) {
        expected += kind + ": <stdin>: " + parts.text + "\n";
      } else {
        // The form has no way to leave the column out, so a finding without one is put at column
        // 1: ":4: warning: T" becomes "<stdin>(4,1) Warning: T".
        const std::string column = parts.column.empty() ? "1" : parts.column;
        const std::string message =
            "<stdin>(" + parts.line + "," + column + ") " + kind + ": " + parts.text;
        std::smatch match;
        // Checks the expected message, not the output, by matching it and comparing each part with
        // what went in. The comparison of the whole output below then carries this over to what
        // the checker wrote.
        EXPECT_TRUE(std::regex_match(message, match, kFpcMessage) && match[1] == "<stdin>" &&
                    match[2] == parts.line && match[3] == column && match[4] == kind &&
                    match[5] == parts.text)
            << "case: " << test.name << ": " << message;
        expected += message + "\n";
      }
    }
    EXPECT_EQ(result.out, expected) << "case: " << test.name;
    EXPECT_EQ(result.status, test.status) << "case: " << test.name;
  }
}

// Reads JSON lines with python3's json module and writes each object back as
// "LINE COLUMN SEVERITY ID MESSAGE" (or "summary FILE TEXT ..."), so that a
// line that is not valid JSON fails the parse.
constexpr const char* kJsonReader = R"(
import json, sys
for line in sys.stdin.buffer.read().decode('utf-8').split('\n')[:-1]:
    o = json.loads(line)
    if 'summary' in o:
        print('summary', o['file'], o['summary'], o['nodes'], o['statements'], o['deepest'],
              o['warnings'], o['notes'], sep='|')
    else:
        assert sorted(o) == ['column', 'file', 'id', 'line', 'message', 'severity'], sorted(o)
        print(o['file'], o['line'], o['column'], o['severity'], o['id'], o['message'], sep='|')
)";

bool HavePython() {
  return RunChild({"/bin/sh", "-c", "command -v python3"}, Streams()).status == 0;
}

Result ReadJson(const std::string& json) {
  Streams streams;
  streams.in = In::kPipe;
  streams.feed = json;
  // The script is passed as the shell's $0 and expanded inside double quotes, so its own quotes
  // and newlines need no escaping. Standard input stays free for the JSON, and exec makes the
  // status python3's own, which is not 0 when a line fails to parse.
  return RunChild({"/bin/sh", "-c", "exec python3 -c \"$0\"", kJsonReader}, streams);
}

TEST(ZethcheckTest, JsonFormParsesAsJson) {
  if (!HavePython()) {
    if (std::getenv("CI") != nullptr) FAIL() << "python3 is missing (Debian: python3)";
    GTEST_SKIP() << "python3 is missing (Debian: python3)";
  }
  for (const CheckCase& test : CheckCases()) {
    const Result result = RunZethcheck({"--format=json", "-"}, test.input);
    const Result read = ReadJson(result.out);
    ASSERT_EQ(read.status, 0) << "case: " << test.name << "\n" << read.err << result.out;
    std::string expected;
    long warnings = 0, notes = 0;
    std::vector<std::string> ids;
    for (const std::string& finding : test.findings) {
      const Parts parts = Split(finding);
      if (IsSummary(finding, test)) {
        long nodes = 0, statements = 0, deepest = 0;
        // "%*[a-z]" passes over "node" or "nodes" without storing it, so singular and plural both
        // fit. "1 node, 5 statements, deepest nesting 1 (..." gives 1, 5 and 1, and the result 3
        // counts the stored numbers.
        ASSERT_EQ(std::sscanf(parts.text.c_str(), "%ld %*[a-z], %ld %*[a-z], deepest nesting %ld",
                              &nodes, &statements, &deepest),
                  3);
        // The counts of warnings and notes are complete at this point only because the summary is
        // the last finding of the row.
        expected += "summary|<stdin>|" + parts.text + "|" + std::to_string(nodes) + "|" +
                    std::to_string(statements) + "|" + std::to_string(deepest) + "|" +
                    std::to_string(warnings) + "|" + std::to_string(notes) + "\n";
        continue;
      }
      (parts.kind == "warning" ? warnings : notes) += 1;
      // A missing line or column is null in the JSON, which Python prints as None.
      expected += "<stdin>|" + (parts.line.empty() ? "None" : parts.line) + "|" +
                  (parts.column.empty() ? "None" : parts.column) + "|" + parts.kind + "|";
      // The ID is the table's for a text of its form.
      std::string id = "?";
      // The first kind in table order that fits gives the ID, so the order matters where two forms
      // fit one text. "?" stays when none fits.
      for (const zeth2pas::FindingKindInfo& info : zeth2pas::kFindingKinds) {
        // The form as a pattern: each <placeholder> any text.
        std::string regex;
        for (std::size_t k = 0; k < info.form.size(); ++k) {
          const char c = info.form[k];
          if (c == '<') {
            // Moves on to the closing ">", and the loop's own step then passes it, so the
            // placeholder's name never gets into the pattern.
            k = info.form.find('>', k);
            regex += ".*";
          } else if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos) {
            regex += std::string("\\") + c;
          } else {
            regex += c;
          }
        }
        // The pattern is tied to the start of the text but not to its end, so words after the form
        // do not matter. The severity must agree as well, which tells apart kinds whose forms both
        // fit.
        if (std::regex_search(parts.text, std::regex("^" + regex)) &&
            (info.severity == zeth2pas::Severity::kWarning) == (parts.kind == "warning")) {
          id = info.id;
          break;
        }
      }
      expected += id + "|" + parts.text + "\n";
    }
    EXPECT_EQ(read.out, expected) << "case: " << test.name;
    EXPECT_EQ(result.status, test.status) << "case: " << test.name;
  }
}

TEST(ZethcheckTest, JsonStaysValidForANameThatIsNotUtf8) {
  if (!HavePython()) {
    if (std::getenv("CI") != nullptr) FAIL() << "python3 is missing (Debian: python3)";
    GTEST_SKIP() << "python3 is missing (Debian: python3)";
  }
  // An array and not a pointer to a literal, since mkdtemp writes the name it chose over the X's.
  char directory[] = "/tmp/zethcheck-json-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  // The name holds a lone byte 0xE9, which is not valid UTF-8, and a quote, a backslash and a
  // control character, which JSON must escape.
  const std::string name = std::string(directory) + "/caf\xE9\"\\\x01.zeth";
  WriteFile(name, "NODE\nnode\nDONE\nSTOP\n");
  const Result result = RunZethcheck({"--format=json", name});
  // The file goes first, as rmdir takes only an empty directory, and both go before the assertion
  // below, which may end the test.
  unlink(name.c_str());
  rmdir(directory);
  const Result read = ReadJson(result.out);
  ASSERT_EQ(read.status, 0) << read.err << result.out;
  // The bad byte comes back as U+FFFD, the bytes EF BF BD, while the quote, the backslash and the
  // control character come back unchanged.
  const std::string shown = std::string(directory) + "/caf\xEF\xBF\xBD\"\\\x01.zeth";
  EXPECT_EQ(read.out,
            shown +
                "|2|1|warning|keyword-case|keyword 'node' in the wrong case, line passed over "
                "(keywords are upper case: 'NODE')\n"
                "summary|" +
                shown +
                "|0 nodes, 0 statements, deepest nesting 0 (the NodeStack needs 0 slots)|0|0|0|1|"
                "0\n");
}

TEST(ZethcheckTest, SeverityWarningLeavesOutTheNotes) {
  for (const CheckCase& test : CheckCases()) {
    const Result result = RunZethcheck({"--severity=warning", "-"}, test.input);
    std::string expected;
    for (const std::string& finding : test.findings) {
      // The summary is kept although its kind is "note". The status stays the row's own, as
      // leaving out notes takes away no warning.
      if (IsSummary(finding, test) || Split(finding).kind == "warning") {
        expected += "<stdin>" + finding + "\n";
      }
    }
    EXPECT_EQ(result.out, expected) << "case: " << test.name;
    EXPECT_EQ(result.status, test.status) << "case: " << test.name;
  }
}

// --ignore on rows of the table: what is left, and the status that follows
// the warnings still shown.
TEST(ZethcheckTest, IgnoreLeavesOutTheKindsNamed) {
  struct IgnoreCase {
    const char* row;
    std::vector<std::string> options;
    std::vector<std::size_t> kept;  // The row's findings still written.
    int status;
  };
  // The numbers in `kept` count the row's findings from 0, summary included. The first two cases
  // show that a list with commas and a repeated option do the same, and the third that --ignore
  // and --severity work together. Where each warning is ignored the status falls to 0, though the
  // row has some.
  const IgnoreCase cases[] = {
      {"a DONE missing mid-file", {"--ignore=stop-in-body,open-body"}, {1, 3, 4}, 0},
      {"a DONE missing mid-file", {"--ignore=stop-in-body", "--ignore=open-body"}, {1, 3, 4}, 0},
      {"a DONE missing mid-file", {"--ignore=open-top-body", "--severity=warning"}, {0, 2, 4}, 1},
      {"literal break inside a UTF-8 character", {"--ignore=utf8-break"}, {1}, 0},
      {"a text not in UTF-8 held until the file shows UTF-8, then in line order",
       {"--ignore=not-utf8"},
       {2, 3, 4, 5},
       1},
      {"a text not in UTF-8 held until the file shows UTF-8, then in line order",
       {"--ignore=keyword-case"},
       {0, 1, 3, 4, 5},
       1},
      {"Latin-1 texts before a UTF-8 one", {"--ignore=not-utf8"}, {101}, 0},
      {"more statements than one procedure takes", {"--ignore=statement-limit"}, {1}, 0},
  };
  const std::vector<CheckCase> table = CheckCases();
  for (const IgnoreCase& test : cases) {
    // The names are compared as strings, by their characters. For the Latin-1 name the row must
    // also have 102 findings, so that index 101, the one kept, is its last.
    const auto row = std::find_if(table.begin(), table.end(), [&](const CheckCase& check) {
      return check.name == std::string(test.row) &&
             (check.name != std::string("Latin-1 texts before a UTF-8 one") ||
              check.findings.size() == 102);
    });
    // A row renamed in the table stops the test here, before `row` is used.
    ASSERT_NE(row, table.end()) << test.row;
    std::vector<std::string> args = test.options;
    args.push_back("-");
    const Result result = RunZethcheck(args, row->input);
    std::string expected;
    for (const std::size_t kept : test.kept) expected += "<stdin>" + row->findings[kept] + "\n";
    EXPECT_EQ(result.out, expected) << "row: " << test.row << ", " << test.options[0];
    EXPECT_EQ(result.status, test.status) << "row: " << test.row << ", " << test.options[0];
  }
}

TEST(ZethcheckTest, OptionValuesThatAreNotKnownAreUsageErrors) {
  const CommandCase cases[] = {
      {"unknown format",
       {"--format=xml", "-"},
       "",
       "zethcheck: unknown format 'xml' (gnu, fpc or json)\n" + kHint,
       2},
      {"unknown severity",
       {"--severity=error", "-"},
       "",
       "zethcheck: unknown severity 'error' (warning or note)\n" + kHint,
       2},
      {"unknown ID among known ones",
       {"--ignore=no-stop,nostop", "-"},
       "",
       "zethcheck: unknown finding ID 'nostop' (man zethcheck)\n" + kHint,
       2},
  };
  // The input is a plain outline that would give a summary, so the empty output expected shows
  // that a bad value is refused before anything is checked. One unknown ID is enough, even after a
  // known one.
  ExpectEachCommand(cases, "NODE\nDONE\nSTOP\n");
}

// Each finding's ID and heading in zethcheck(1)'s FINDINGS, under the
// severity's subsection, are the table's, and the table has no kind that
// the page leaves out.
TEST(ZethcheckTest, ManualPageListsEachFindingWithItsId) {
  const std::string page = ReadFile(MAN_PAGE);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < page.size();) {
    const std::size_t end = page.find('\n', at);
    lines.push_back(page.substr(at, end - at));
    at = end == std::string::npos ? page.size() : end + 1;
  }
  const auto unroff = [](std::string text) {
    // The pairs are applied in this order, and "\e" must come last: done earlier, the "\e-" that
    // stands for a backslash and a hyphen would become "\-" and then lose its backslash. The
    // italics turn into "<" and ">", which makes \fIname\fP the <name> of the table's forms.
    const std::pair<std::string, std::string> escapes[] = {
        {"\\(aq", "'"}, {"\\-", "-"}, {"\\fI", "<"}, {"\\fP", ">"}, {"\\e", "\\"}};
    for (const auto& [from, to] : escapes) {
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
      }
    }
    return text;
  };
  std::string section;
  std::vector<std::string> listed;
  // The test looks at three lines at a time: ".TP", the heading and the ID. Adding 2 to `i`,
  // rather than taking 2 from the size, keeps the unsigned arithmetic right for a page of fewer
  // than two lines.
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    // Holds the latest ".SH" or ".SS" line, so an entry is judged by the heading right above it,
    // and a new section ends the subsection before it.
    if (lines[i].rfind(".S", 0) == 0) section = lines[i];
    if (lines[i] != ".TP" || lines[i + 2].rfind(".RB [ ", 0) != 0) continue;
    const std::string heading = unroff(lines[i + 1].substr(3));
    // ".RB [ " is 6 characters and the closing " ]" is 2, hence the 8. ".RB [ no-stop ]" is 15
    // long, and the 7 taken from position 6 are "no-stop".
    const std::string id = unroff(lines[i + 2].substr(6, lines[i + 2].size() - 8));
    zeth2pas::FindingKind kind;
    ASSERT_TRUE(zeth2pas::FindingKindOfId(id, &kind)) << "the page's ID " << id;
    const zeth2pas::FindingKindInfo& info = zeth2pas::InfoOf(kind);
    EXPECT_EQ(heading, info.form) << id;
    EXPECT_EQ(section, info.severity == zeth2pas::Severity::kWarning ? ".SS Warnings" : ".SS Notes")
        << id;
    listed.push_back(id);
  }
  for (const zeth2pas::FindingKindInfo& info : zeth2pas::kFindingKinds) {
    // Exactly 1, so a kind that the page lists twice fails just as one it leaves out does.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), std::string(info.id)), 1) << info.id;
  }
}

}  // namespace
