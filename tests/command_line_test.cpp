// Runs the built zeth2pas as a user would: arguments, standard input, and the
// exact bytes of standard output, standard error and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::string_literals;
using zeth2pas::testing::Child;
using zeth2pas::testing::In;
using zeth2pas::testing::ProgramCommand;
using zeth2pas::testing::ReadFile;
using zeth2pas::testing::Result;
using zeth2pas::testing::RunChild;
using zeth2pas::testing::ScratchDir;
using zeth2pas::testing::ShellCommandLine;
using zeth2pas::testing::StartChild;
using zeth2pas::testing::Streams;
using zeth2pas::testing::WaitForChild;

std::string Fixture(const std::string& name) { return std::string(FIXTURES_DIR) + "/" + name; }

std::vector<std::string> CommandLine(const std::vector<std::string>& args) {
  std::vector<std::string> command = {ZETH2PAS_EXE};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Starts zeth2pas with `args` (program name excluded) on three pipes.
Child Start(const std::vector<std::string>& args) {
  Streams streams;
  streams.in = In::kPipe;
  return StartChild(CommandLine(args), streams);
}

// Runs zeth2pas with `input` on standard input; a non-zero `stack_limit`
// caps its stack at that many bytes.
Result RunZeth2pas(const std::vector<std::string>& args, const std::string& input,
                   rlim_t stack_limit = 0) {
  Streams streams;
  streams.in = In::kPipe;
  streams.feed = input;
  streams.stack_limit = stack_limit;
  return RunChild(CommandLine(args), streams);
}

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int status;
};

const std::string kExample = ReadFile(EXAMPLE_OUTLINE);
const std::string kExampleOut = ReadFile(Fixture("worked_example.expected"));

const CommandCase kCommandCases[] = {
    {"no argument writes the usage line", {}, "", "Usage: zeth2pas <zeth file>\r\n", "", 0},
    {"worked example", {EXAMPLE_OUTLINE}, "", kExampleOut, "", 0},
    {"second argument ignored", {EXAMPLE_OUTLINE, "more"}, "", kExampleOut, "", 0},
    {"empty name reads standard input", {""}, kExample, kExampleOut, "", 0},
    {"empty input writes nothing", {""}, "", "", "", 0},
    {"only STOP writes nothing", {""}, "STOP\r\n", "", "", 0},
    {"missing file fails on standard error",
     {"/nonexistent/notes.zeth"},
     "",
     "",
     "Failed to open /nonexistent/notes.zeth for input\r\n",
     1},
    {"name given byte for byte",
     {" odd \xe9 name "},
     "",
     "",
     "Failed to open  odd \xe9 name  for input\r\n",
     1},
    {"directory is an open failure",
     {FIXTURES_DIR},
     "",
     "",
     "Failed to open "s + FIXTURES_DIR + " for input\r\n",
     1},
    {"character device is read as a stream", {"/dev/null"}, "", "", "", 0},
    {"lone CR ends and Ctrl-Z stop",
     {""},
     "NODE\rTICK\rNODE a\r\x1aOPEN\r",
     "  Node.Tick:=True;\r\n  NodeStack[NSP]:=Node;\r\n  Inc(NSP);\r\n  "
     "Node:=Node.AddStr('a');\r\n  Dec(NSP);\r\n  Node:=NodeStack[NSP];\r\n",
     "",
     0},
    {"NUL copied into the output",
     {""},
     "NODE\nNODE a\0b\n"s,
     "  NodeStack[NSP]:=Node;\r\n  Inc(NSP);\r\n  Node:=Node.AddStr('a\0b');\r\n  Dec(NSP);\r\n  Node:=NodeStack[NSP];\r\n"s,
     "",
     0},
};

TEST(CommandLineTest, ArgumentsInputAndExactOutputs) {
  for (const CommandCase& test : kCommandCases) {
    const Result result = RunZeth2pas(test.args, test.input);
    EXPECT_EQ(result.out, test.out) << "case: " << test.name;
    EXPECT_EQ(result.err, test.err) << "case: " << test.name;
    EXPECT_EQ(result.status, test.status) << "case: " << test.name;
  }
}

TEST(CommandLineTest, OpenFailureThatCannotBeReportedEndsWithTheWriteErrorStatus) {
  // The open-failure line is a message like any other: when it cannot be
  // written the run ends as for any failed write, not with the status of
  // the failure it could not report.
  const struct {
    const char* name;
    const char* redirection;
  } cases[] = {
      {"standard error closed", "2>&-"},
      {"standard error a full device", "2>/dev/full"},
  };
  const std::string converter = ShellCommandLine(ProgramCommand(ZETH2PAS_EXE));
  for (const auto& test : cases) {
    const Result result = RunChild(
        {"/bin/sh", "-c", "exec " + converter + " /nonexistent/notes.zeth " + test.redirection},
        {});
    EXPECT_EQ(result.status, 101) << "case: " << test.name;
    EXPECT_EQ(result.out, "") << "case: " << test.name;
  }
}

// Every fixture NAME.zeth with a NAME.expected beside it, read by name and
// from standard input; the file names say what each one shows.
TEST(CommandLineTest, FixturesConvertToTheirExpectedBytes) {
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FIXTURES_DIR)) {
    if (entry.path().extension() != ".zeth") continue;
    std::filesystem::path expected_path = entry.path();
    expected_path.replace_extension(".expected");
    if (!std::filesystem::exists(expected_path)) continue;
    const std::string expected = ReadFile(expected_path.string());
    const std::string name = entry.path().filename().string();
    for (const bool from_stdin : {false, true}) {
      const Result result = from_stdin ? RunZeth2pas({""}, ReadFile(entry.path().string()))
                                       : RunZeth2pas({entry.path().string()}, "");
      EXPECT_EQ(result.out, expected) << name << (from_stdin ? " on standard input" : "");
      EXPECT_EQ(result.err, "") << name;
      EXPECT_EQ(result.status, 0) << name;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no fixtures found in " << FIXTURES_DIR;
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(CommandLineTest, BuffersDoNotNeedALargeStack) {
  // The reader's block and the writers' buffers are far larger than this.
  const Result result = RunZeth2pas({EXAMPLE_OUTLINE}, "", 128 * 1024);
  EXPECT_EQ(result.out, kExampleOut);
  EXPECT_EQ(result.status, 0);
  const Result failure = RunZeth2pas({"/nonexistent/notes.zeth"}, "", 128 * 1024);
  EXPECT_EQ(failure.err, "Failed to open /nonexistent/notes.zeth for input\r\n");
  EXPECT_EQ(failure.status, 1);
}
#endif

// Reads from `fd` until `want` bytes arrived or the deadline passed.
std::string ReadAtLeast(int fd, std::size_t want) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (text.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd in = {fd, POLLIN, 0};
    if (poll(&in, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

TEST(CommandLineTest, StatementsReachAPipeBeforeTheInputEnds) {
  Child child = Start({""});
  ASSERT_GT(child.pid, 0);
  const std::string first = "NODE\nTICK\n";
  ASSERT_EQ(write(child.in, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  EXPECT_EQ(ReadAtLeast(child.out, 20), "  Node.Tick:=True;\r\n");
  // A CR at the end of what has arrived so far must not hold the record back.
  const std::string second = "OPEN\r";
  ASSERT_EQ(write(child.in, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  EXPECT_EQ(ReadAtLeast(child.out, 42), "  Node.Open:=True;\r\n  Node.WasOpen:=True;\r\n");
  // The LF that completes the CR LF is not a line of its own; STOP ends the
  // run although the pipe stays open.
  const std::string rest = "\nDONE\nSTOP\n";
  ASSERT_EQ(write(child.in, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  EXPECT_EQ(ReadAtLeast(child.out, 1), "");
  EXPECT_EQ(WaitForChild(child.pid), 0);
  close(child.in);
  close(child.out);
  close(child.err);
}

TEST(CommandLineTest, NamedFifoIsReadAsAStream) {
  const std::string fifo = ScratchDir() + "/outline";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The writer sends the outline in two parts, the CR LF split between them.
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::size_t line_end = kExample.find('\n');
    const std::string first = kExample.substr(0, line_end) + "\r";
    const std::string second = kExample.substr(line_end);
    EXPECT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    usleep(50'000);
    EXPECT_EQ(write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    close(fd);
  });
  const Result result = RunZeth2pas({fifo}, "");
  writer.join();
  unlink(fifo.c_str());
  EXPECT_EQ(result.out, kExampleOut);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST(CommandLineTest, TenMillionLevelsConvertInConstantMemory) {
  constexpr long kLevels = 10'000'000;
  const std::string path = ScratchDir() + "/deep.zeth";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  {
    std::string block;
    for (int i = 0; i < 100'000; ++i) block += "NODE x\n";
    for (long i = 0; i <= kLevels; i += 100'000) {
      ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
  }
  close(fd);
  // The first record opens the top-level body; the others are its chain.
  const long children = kLevels + 100'000 - 1;
  Child child = Start({path});
  close(child.in);
  long incs = 0, decs = 0;
  // Checked once after the run: a check per line would report ten million
  // failures for one misplaced pop.
  long lines = 0, first_early_pop = 0;
  std::string tail;
  char buffer[1 << 16];
  for (ssize_t got; (got = read(child.out, buffer, sizeof buffer)) > 0;) {
    tail.append(buffer, static_cast<std::size_t>(got));
    std::size_t line_start = 0;
    for (std::size_t end; (end = tail.find("\r\n", line_start)) != std::string::npos;
         line_start = end + 2) {
      const std::string_view line(tail.data() + line_start, end - line_start);
      ++lines;
      if (line == "  Inc(NSP);") ++incs;
      if (line == "  Dec(NSP);") {
        if (incs != children && first_early_pop == 0) first_early_pop = lines;
        ++decs;
      }
    }
    tail.erase(0, line_start);
  }
  long max_rss_kib = 0;
  EXPECT_EQ(WaitForChild(child.pid, &max_rss_kib), 0);
  unlink(path.c_str());
  EXPECT_EQ(first_early_pop, 0) << "output line " << first_early_pop
                                << " pops before the last push";
  EXPECT_EQ(incs, children);
  EXPECT_EQ(decs, children);
  EXPECT_EQ(tail, "");
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(max_rss_kib, 16 * 1024) << "memory grew with depth";
#endif
  close(child.out);
  close(child.err);
}

}  // namespace
