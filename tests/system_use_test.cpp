// Runs the built zeth2pas and zethcheck and measures how they use the
// system, where the bytes they write cannot show it: the capacity they leave
// on the output pipe, how many writes their output takes (counted by
// strace), the memory and page faults of long lines, and the processor time
// spent waiting on a stream. What the bytes are is left to the command-line
// tests, failures to the fault tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "output_writer.h"
#include "platform_features.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace {

using zeth2pas::testing::FindTool;
using zeth2pas::testing::In;
using zeth2pas::testing::InCi;
using zeth2pas::testing::NotInstalled;
using zeth2pas::testing::Out;
using zeth2pas::testing::ReadFile;
using zeth2pas::testing::Result;
using zeth2pas::testing::RunChild;
using zeth2pas::testing::ScratchDir;
using zeth2pas::testing::Streams;
using zeth2pas::testing::WriteFile;

constexpr bool kSanitized = ZETH2PAS_SANITIZED != 0;
constexpr bool kEmulated = ZETH2PAS_EMULATED != 0;
// A build without Linux's pipe and large-page extensions does neither of
// the things that those tests measure.
constexpr bool kPipeCapacity = ZETH2PAS_HAVE_PIPE_CAPACITY != 0;
constexpr bool kLargePages = ZETH2PAS_HAVE_MADV_HUGEPAGE != 0 && ZETH2PAS_HAVE_MREMAP != 0;
constexpr const char* kNoPipeCapacity =
    "built without F_GETPIPE_SZ/F_SETPIPE_SZ: no pipe is widened";
constexpr int kKiB = 1024;
constexpr int kMiB = 1024 * kKiB;
const std::string kTick = "  Node.Tick:=True;\r\n";

// Writes `text` to a scratch file called `name`; returns its path.
std::string InputFile(const std::string& name, const std::string& text) {
  const std::string path = ScratchDir() + "/" + name;
  WriteFile(path, text);
  return path;
}

// strace's path, or "" with `*why_not` saying why it cannot count the
// converter's calls here.
std::string Strace(std::string* why_not) {
  if (kEmulated) {
    *why_not = "the converter runs under qemu-user, whose own system calls strace would count";
    return "";
  }
  const std::string strace = FindTool("strace");
  if (strace.empty()) {
    *why_not = NotInstalled("strace", "strace");
    return "";
  }
  if (RunChild({strace, "-o", "/dev/null", "/bin/true"}, {}).status != 0) {
    *why_not = "strace cannot trace here: ptrace is not permitted";
    return "";
  }
  return strace;
}

// strace's options for a traced run of `program`; LeakSanitizer cannot work
// under ptrace and would fail a clean exit.
std::vector<std::string> Traced(const std::string& strace, std::vector<std::string> options,
                                const char* program = ZETH2PAS_EXE) {
  std::vector<std::string> command = {strace, "-qq", "-s", "0"};
  if (kSanitized) command.insert(command.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(program);
  return command;
}

// A missing tool fails the test in CI, where tools/setup installed it;
// elsewhere, and under the emulator, the test is skipped saying why.
#define SKIP_WITHOUT_STRACE(strace)              \
  std::string why_not;                           \
  const std::string strace = Strace(&why_not);   \
  if (strace.empty()) {                          \
    if (InCi() && !kEmulated) FAIL() << why_not; \
    GTEST_SKIP() << why_not;                     \
  }

// The return values of the system calls in an strace log, in order.
std::vector<long> Returns(const std::string& log) {
  std::vector<long> values;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.rfind(" = ");
    if (equals != std::string::npos)
      values.push_back(std::strtol(line.c_str() + equals + 3, nullptr, 10));
  }
  return values;
}

bool CanMakePipeOf([[maybe_unused]] int size) {
#if ZETH2PAS_HAVE_PIPE_CAPACITY
  int ends[2];
  if (pipe(ends) != 0) return false;
  const bool made = fcntl(ends[0], F_SETPIPE_SZ, size) >= size;
  close(ends[0]);
  close(ends[1]);
  return made;
#else
  return false;  // No pipe can be sized in this build.
#endif
}

TEST(SystemUseTest, OutputPipeIsWidenedToOneMebibyteAndNeverNarrowed) {
  if (!kPipeCapacity) GTEST_SKIP() << kNoPipeCapacity;
  // The caller's pipe is sized first; what it holds after the run is read
  // back once the program has ended. The checker sizes its pipe as the
  // converter does.
  const std::string input = InputFile("tick.zeth", "NODE\nTICK\nDONE\n");
  const struct {
    int before;
    int after;
  } cases[] = {{64 * kKiB, kMiB}, {256 * kKiB, kMiB}, {kMiB, kMiB}, {2 * kMiB, 2 * kMiB}};
  for (const char* const program : {ZETH2PAS_EXE, ZETHCHECK_EXE}) {
    for (const auto& test : cases) {
      // A pipe beyond the system's limit needs privilege to be made at all.
      if (!CanMakePipeOf(test.before)) {
        std::cout << "[   NOTE   ] no pipe of " << test.before << " bytes can be made here\n";
        continue;
      }
      Streams streams;
      streams.out = Out::kPipe;
      streams.out_pipe_size = test.before;
      const Result result = RunChild({program, input}, streams);
      EXPECT_EQ(result.status, 0) << program << ": " << result.err;
      if (program == std::string_view(ZETH2PAS_EXE)) {
        EXPECT_EQ(result.out, kTick);
      }
      EXPECT_EQ(result.out_pipe_size_after, test.after)
          << program << ", a pipe of " << test.before << " bytes";
    }
  }
}

// Each refused request for a wider pipe is followed by one for half as
// much, until one is granted or the pipe is no smaller than asked.
TEST(SystemUseTest, RefusedWideningStepsDownByHalves) {
  if (!kPipeCapacity) GTEST_SKIP() << kNoPipeCapacity;
  SKIP_WITHOUT_STRACE(strace);
  const std::string input = InputFile("tick.zeth", "NODE\nTICK\nDONE\n");
  const struct {
    int refused;
    int after;
  } cases[] = {{1, 512 * kKiB}, {2, 256 * kKiB}};
  for (const char* const program : {ZETH2PAS_EXE, ZETHCHECK_EXE}) {
    Streams streams;
    streams.out = Out::kPipe;
    streams.out_pipe_size = 64 * kKiB;
    // Which of the run's fcntl calls asks for 1 MiB, so that it and the
    // requests after it fail.
    const std::string log = ScratchDir() + "/fcntl.log";
    std::vector<std::string> command = Traced(strace, {"-o", log, "-e", "trace=fcntl"}, program);
    command.push_back(input);
    ASSERT_EQ(RunChild(command, streams).status, 0) << program;
    std::istringstream lines(ReadFile(log));
    int request = 0;
    int call = 0;
    for (std::string line; std::getline(lines, line) && request == 0;) {
      ++call;
      if (line.find("F_SETPIPE_SZ, 1048576") != std::string::npos) request = call;
    }
    ASSERT_NE(request, 0) << program << ": no request for 1 MiB in:\n" << ReadFile(log);

    for (const auto& test : cases) {
      const std::string calls =
          std::to_string(request) + ".." + std::to_string(request + test.refused - 1);
      command = Traced(
          strace,
          {"-o", "/dev/null", "-e", "trace=fcntl", "-e", "inject=fcntl:error=EPERM:when=" + calls},
          program);
      command.push_back(input);
      const Result result = RunChild(command, streams);
      EXPECT_EQ(result.status, 0) << program << ": " << result.err;
      if (program == std::string_view(ZETH2PAS_EXE)) {
        EXPECT_EQ(result.out, kTick);
      }
      EXPECT_EQ(result.out_pipe_size_after, test.after)
          << program << ", " << test.refused << " requests refused";
    }
  }
}

TEST(SystemUseTest, OutputToAFileGoesInWritesOfHalfABufferOrMore) {
  SKIP_WITHOUT_STRACE(strace);
  // Blocks of input with little output: flushing before each block read
  // would write it in small pieces. Then 1.5 MB of output.
  std::string sparse = "NODE\n";
  while (sparse.size() < 6 * zeth2pas::OutputWriter::kBufferSize) {
    sparse += "TICK\n";
    for (int i = 0; i < 100; ++i) sparse += "NOTE " + std::string(90, 'n') + "\n";
  }
  std::string dense = "NODE\n";
  for (int i = 0; i < 1'500'000 / 28; ++i) dense += "TYPE NORMAL\n";
  // 1.5 MB of add lines and pops, and of the checker's findings: each is
  // written into room reserved in the buffer.
  std::string children = "NODE\n";
  for (int i = 0; i < 1'500'000 / 110; ++i) children += "NODE child\nDONE\n";
  std::string findings = "NODE\n";
  for (int i = 0; i < 1'500'000 / 80; ++i) findings += "NOTE x\n";
  const struct {
    const char* name;
    const char* program;
    std::string input;
  } cases[] = {{"sparse", ZETH2PAS_EXE, sparse},
               {"dense", ZETH2PAS_EXE, dense},
               {"add lines", ZETH2PAS_EXE, children},
               {"findings", ZETHCHECK_EXE, findings}};
  for (const auto& test : cases) {
    const std::string input = InputFile("writes.zeth", test.input);
    Streams streams;
    streams.out = Out::kFile;
    streams.out_path = ScratchDir() + "/writes.pas";
    const std::string log = ScratchDir() + "/write.log";
    std::vector<std::string> command =
        Traced(strace, {"-o", log, "-e", "trace=write", "-P", streams.out_path}, test.program);
    command.push_back(input);
    const Result result = RunChild(command, streams);
    EXPECT_EQ(result.status, test.program == std::string_view(ZETHCHECK_EXE) ? 1 : 0)
        << test.name << ": " << result.err;
    const std::vector<long> writes = Returns(ReadFile(log));
    ASSERT_FALSE(writes.empty()) << test.name << ": no write traced";
    // Every write but the last carries at least half the buffer.
    long total = 0;
    std::size_t small = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      total += writes[i];
      const long half = static_cast<long>(zeth2pas::OutputWriter::kBufferSize / 2);
      if (i + 1 < writes.size() && writes[i] < half) ++small;
    }
    EXPECT_EQ(small, 0u) << test.name << ": writes of less than half the buffer, of "
                         << writes.size();
    EXPECT_EQ(total, static_cast<long>(result.out.size())) << test.name;
    std::cout << "[   NOTE   ] " << test.name << ": " << result.out.size() << " bytes in "
              << writes.size() << " writes\n";
  }
}

// The transparent huge page mode, as the kernel marks it: "always",
// "madvise" or "never"; "" if unknown.
std::string HugePageMode() {
  const std::string modes = ReadFile("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::size_t open = modes.find('[');
  const std::size_t close = modes.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return "";
  return modes.substr(open + 1, close - open - 1);
}

// The peak memory in KiB and minor page faults of a run, measured by
// /usr/bin/time: this process forks from a size of its own, which a child's
// peak would include.
struct Use {
  long peak_kib = 0;
  long faults = 0;
};

Use Measure(const std::vector<std::string>& command, int status = 0) {
  Streams streams;
  streams.out = Out::kFile;
  streams.out_path = "/dev/null";
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M %R"};
  timed.insert(timed.end(), command.begin(), command.end());
  const Result result = RunChild(timed, streams);
  EXPECT_EQ(result.status, status) << result.err;
  Use use;
  std::istringstream(result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1)) >>
      use.peak_kib >> use.faults;
  EXPECT_GT(use.peak_kib, 0) << "no figures from /usr/bin/time: " << result.err;
  return use;
}

Use Measure(const std::string& input) { return Measure({ZETH2PAS_EXE, input}); }

// A missing /usr/bin/time fails the test in CI, where tools/setup installed
// it; elsewhere the test is skipped saying why.
#define SKIP_WITHOUT_TIME()                                            \
  if (access("/usr/bin/time", X_OK) != 0) {                            \
    const std::string why_not = NotInstalled("/usr/bin/time", "time"); \
    if (InCi()) FAIL() << why_not;                                     \
    GTEST_SKIP() << why_not;                                           \
  }

TEST(SystemUseTest, OnlyLargeLineBuffersAskForLargePages) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory changes peak memory and faults";
  if (kEmulated) GTEST_SKIP() << "qemu-user's own memory and faults would be measured";
  if (!kLargePages) {
    GTEST_SKIP() << "built without MADV_HUGEPAGE and mremap: a line buffer is neither advised nor "
                    "moved";
  }
  SKIP_WITHOUT_TIME();
  const std::string mode = HugePageMode();
  const Use base = Measure(InputFile("short.zeth", "NODE\nNODE a\n"));
  // A 3 MiB line fills 3 MiB of a 4 MiB buffer, and a block is read into
  // it past the line: in small pages it costs about 3.5 MiB more than a
  // short line, in large ones the whole 4 MiB and more.
  if (mode == "always") {
    std::cout << "[   NOTE   ] large pages are always on: a small buffer's memory is not ours\n";
  } else {
    const Use three = Measure(InputFile("3mib.zeth", "NODE\nNODE " + std::string(3 << 20, 'x')));
    EXPECT_LT(three.peak_kib - base.peak_kib, 4 * 1024)
        << "peak " << three.peak_kib << " KiB, " << base.peak_kib << " KiB for a short line";
  }
  // A 40 MiB line in small pages takes 10,240 faults; in large ones a few.
  if (mode == "never" || mode.empty()) {
    std::cout << "[   NOTE   ] large pages are off (\"" << mode << "\"): not measured for 40 MiB\n";
  } else {
    const Use forty = Measure(InputFile("40mib.zeth", "NODE\nNODE " + std::string(40 << 20, 'x')));
    EXPECT_LT(forty.faults - base.faults, 5000)
        << forty.faults << " faults, " << base.faults << " for a short line";
  }
}

// The checker reads each file with a reader of its own: a long line's buffer
// goes with its file. Over 20 files of a 4 MiB line each, the peak stays
// within one buffer of a single file's.
TEST(SystemUseTest, LongLineBuffersGoWithTheirFile) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory changes peak memory";
  if (kEmulated) GTEST_SKIP() << "qemu-user's own memory would be measured";
  SKIP_WITHOUT_TIME();
  const std::string input =
      InputFile("4mib.zeth", "NODE\nNODE " + std::string(4 << 20, 'x') + "\nDONE\nDONE\nSTOP\n");
  const Use one = Measure({ZETHCHECK_EXE, input});
  std::vector<std::string> command = {ZETHCHECK_EXE};
  command.insert(command.end(), 20, input);
  const Use twenty = Measure(command);
  std::remove(input.c_str());
  EXPECT_LT(twenty.peak_kib - one.peak_kib, 4 * 1024)
      << "peak " << twenty.peak_kib << " KiB over 20 files, " << one.peak_kib << " KiB over one";
  std::cout << "[   NOTE   ] peak " << one.peak_kib << " KiB over one file, " << twenty.peak_kib
            << " KiB over 20\n";
}

// A stream left non-blocking is waited on, not asked again and again: a
// second's pause of the other end costs next to no processor time over the
// same run without it.
TEST(SystemUseTest, NonBlockingStreamsAreWaitedOn) {
  constexpr int kPauseMs = 1000;
  std::string ticks = "NODE\n";
  for (int i = 0; i < 150'000; ++i) ticks += "TICK\n";
  const std::string ticks_path = InputFile("ticks.zeth", ticks);
  const struct {
    const char* name;
    const char* program;
    bool input;  // Else the output is non-blocking.
  } cases[] = {{"converter, input", ZETH2PAS_EXE, true},
               {"checker, input", ZETHCHECK_EXE, true},
               {"converter, output", ZETH2PAS_EXE, false}};
  for (const auto& test : cases) {
    double seconds[2] = {};
    for (const bool paused : {false, true}) {
      Streams streams;
      streams.timeout_s = 60;
      if (test.input) {
        // Half the outline, a pause, the rest.
        streams.in = In::kPipe;
        streams.in_nonblocking = true;
        streams.feed = "NODE\nNODE a\nDONE\nDONE\n";
        streams.feed_piece = 12;
        streams.feed_pause_ms = paused ? kPauseMs : 0;
      } else {
        // 3 MB of statements, read in pieces of 64 KiB with a pause after
        // each: once the pipe is full, the program waits through most of
        // 48 pauses.
        streams.in_path = ticks_path;
        streams.out_nonblocking = true;
        streams.read_piece = 64 * kKiB;
        streams.read_pause_ms = paused ? kPauseMs / 32 : 0;
      }
      // An empty name is standard input to both programs.
      const Result result = RunChild({test.program, ""}, streams);
      EXPECT_EQ(result.status, 0) << test.name << ": " << result.err;
      seconds[paused ? 1 : 0] = result.cpu_seconds;
    }
    EXPECT_LT(seconds[1] - seconds[0], kPauseMs / 1000.0 / 5)
        << test.name << ": " << seconds[1] << " s of processor time with the pauses, " << seconds[0]
        << " s without";
    std::cout << "[   NOTE   ] " << test.name << ": " << seconds[1]
              << " s of processor time with the pauses, " << seconds[0] << " s without\n";
  }
}

}  // namespace
