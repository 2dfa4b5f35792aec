// Runs the built zeth2pas under real failures of its system calls (injected by
// strace, forced by /dev/full, a closed descriptor, a closed pipe, an address
// space limit, a directory as input) and checks that each run ends as the
// run-time failure rule says: the diagnostic, the status, and the complete
// lines produced before the fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "outline_reader.h"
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

constexpr std::size_t kBlock = zeth2pas::RecordReader::kBlockSize;
constexpr bool kSanitized = ZETH2PAS_SANITIZED != 0;
constexpr bool kDebugInfo = ZETH2PAS_DEBUG_INFO != 0;
// Locations are offsets that addr2line can name only where the converter
// finds its own code in memory; elsewhere they are bare addresses.
constexpr bool kCodeOffsets = ZETH2PAS_HAVE_DL_ITERATE_PHDR != 0;
// Only a build that can size a pipe can give the caller's a size.
constexpr bool kPipeCapacity = ZETH2PAS_HAVE_PIPE_CAPACITY != 0;
constexpr const char* kNoCodeOffsets =
    "the locations are addresses, not code offsets: built without dl_iterate_phdr";
constexpr std::string_view kPop = "  Dec(NSP);\r\n  Node:=NodeStack[NSP];\r\n";

// ---------------------------------------------------------------------------
// Inputs

// An outline of many top-level children, each with a body, spanning several
// blocks; texts of up to 400 characters give literal breaks and lines that
// straddle blocks. For every line end it records how many child levels are
// open after it, which an end of input right there would close with pops.
struct Outline {
  std::string text;
  std::map<std::size_t, int> open_levels_at;  // line end offset -> levels
};

const Outline& BigOutline() {
  static const Outline outline = [] {
    Outline made;
    auto line = [&made](const std::string& text, int open_levels) {
      made.text += text;
      made.text += '\n';
      made.open_levels_at[made.text.size()] = open_levels;
    };
    line("NODE top", 0);
    line("TYPE NORMAL", 0);
    for (int i = 0; made.text.size() < 5 * kBlock; ++i) {
      std::string child = "NODE child " + std::to_string(i) + " isn't short: ";
      child.append(static_cast<std::size_t>(i * 37 % 400), static_cast<char>('a' + i % 26));
      line(child, 1);
      line(i % 2 == 0 ? "TYPE TICKABLE" : "TYPE NORMAL", 1);
      if (i % 3 == 0) line("TICK", 1);
      if (i % 5 == 0) line("OPEN", 1);
      line("DONE", 0);
    }
    line("DONE", 0);
    return made;
  }();
  return outline;
}

std::string BigOutlinePath() {
  static const std::string path = [] {
    const std::string made = ScratchDir() + "/big.zeth";
    WriteFile(made, BigOutline().text);
    return made;
  }();
  return path;
}

Result RunPlain(const std::string& input_path) {
  Streams streams;
  return RunChild({ZETH2PAS_EXE, input_path}, streams);
}

const std::string& FullOutput() {
  static const std::string full = [] {
    const Result clean = RunPlain(BigOutlinePath());
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    return clean.out;
  }();
  return full;
}

// The big outline cut after the first whole top-level child past 400 KiB:
// its output is larger than a default pipe and smaller than 1 MiB.
std::string MediumOutlinePath() {
  static const std::string path = [] {
    const Outline& outline = BigOutline();
    auto cut = outline.open_levels_at.lower_bound(400 * 1024);
    while (cut != outline.open_levels_at.end() && cut->second != 0) ++cut;
    const std::string made = ScratchDir() + "/medium.zeth";
    WriteFile(made, outline.text.substr(0, cut->first));
    return made;
  }();
  return path;
}

const std::string& MediumOutput() {
  static const std::string full = RunPlain(MediumOutlinePath()).out;
  return full;
}

// The output of the records whose lines end within the first `delivered`
// bytes of the big outline: a fault-free run over those lines, less the pops
// that its end of input adds for the child levels still open there.
std::string OutputOfFirstBytes(std::size_t delivered) {
  const Outline& outline = BigOutline();
  auto after = outline.open_levels_at.upper_bound(delivered);
  if (after == outline.open_levels_at.begin()) return "";
  --after;
  const std::string path = ScratchDir() + "/cut.zeth";
  WriteFile(path, outline.text.substr(0, after->first));
  std::string out = RunPlain(path).out;
  for (int level = 0; level < after->second; ++level) {
    if (out.size() < kPop.size() || out.compare(out.size() - kPop.size(), kPop.size(), kPop) != 0) {
      ADD_FAILURE() << "the cut run at " << after->first << " lacks its closing pops";
      return out;
    }
    out.resize(out.size() - kPop.size());
  }
  return out;
}

bool EndsAtLineEnd(std::string_view out) {
  return out.size() >= 2 && out.substr(out.size() - 2) == "\r\n";
}

// The big outline, then a child whose line never ends: the first lines come
// before the record that cannot be held, so all of their output is due.
constexpr std::string_view kEndlessChild = "NODE top\nNODE endless ";

// ---------------------------------------------------------------------------
// The diagnostic

bool IsHex8(std::string_view text) {
  if (text.size() != 8) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Returns what is wrong with `err` as the diagnostic for `number`, or "";
// fills `locations` with its code locations, failing call site first.
std::string DiagnosticProblem(const std::string& err, int number,
                              std::vector<std::string>* locations) {
  const std::string head = "Runtime error " + std::to_string(number) + " at $";
  if (err.compare(0, head.size(), head) != 0) return "does not start with \"" + head + "\"";
  std::vector<std::string_view> lines;
  std::string_view rest(err);
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) return "its last line lacks an LF";
    lines.push_back(rest.substr(0, lf));
    rest.remove_prefix(lf + 1);
  }
  if (lines.size() < 3) return "it has fewer than three lines (site, a caller, empty)";
  if (!lines.back().empty()) return "it does not end with an empty line";
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r')
      return "line " + std::to_string(i + 1) + " ends CR LF";
    const std::string_view prefix = i == 0 ? std::string_view(head) : std::string_view("  $");
    if (line.substr(0, prefix.size()) != prefix || !IsHex8(line.substr(prefix.size()))) {
      return "line " + std::to_string(i + 1) + " is not \"" + std::string(prefix) +
             "\" and eight upper-case hex digits: \"" + std::string(line) + "\"";
    }
    locations->push_back(std::string(line.substr(prefix.size())));
  }
  return "";
}

// The function names (inlined ones included) that addr2line gives for an
// offset of the executable.
std::string FunctionsAt(const std::string& addr2line, const std::string& location) {
  return RunChild({addr2line, "-f", "-i", "-C", "-e", ZETH2PAS_EXE, "0x" + location}, {}).out;
}

// Returns the locations that addr2line cannot place in a function of the
// executable, one per line.
std::string UnnamedLocations(const std::string& addr2line,
                             const std::vector<std::string>& locations) {
  std::vector<std::string> command = {addr2line, "-f", "-e", ZETH2PAS_EXE};
  for (const std::string& location : locations) command.push_back("0x" + location);
  std::stringstream names(RunChild(command, {}).out);
  std::string unnamed;
  std::string function, place;
  for (const std::string& location : locations) {
    if (!std::getline(names, function) || !std::getline(names, place) || function == "??") {
      unnamed += "$" + location + "\n";
    }
  }
  return unnamed;
}

// ---------------------------------------------------------------------------
// The cases

enum class Tool { kNone, kStrace, kPrlimit };

enum class Input {
  kBigFile,          // the big outline, named on the command line
  kMediumFile,       // the medium outline, named on the command line
  kBigPipe,          // an empty name, the big outline through a pipe
  kDirectoryStdin,   // an empty name, standard input a directory
  kEndlessLinePipe,  // an empty name, the big outline then an endless line, through a pipe
};

// The state of the descriptors and limits that the caller hands over.
enum class Caller {
  kPlain,
  kNonBlockingOutput,            // O_NONBLOCK on the output pipe, read as fast as we can
  kNonBlockingOutputSlowReader,  // the same, read slowly
  kNonBlockingInputSlowWriter,   // O_NONBLOCK on the input pipe, written with pauses
  kFileSizeLimit,                // RLIMIT_FSIZE below the output's size
  kSizedPipeReadAfterExit,       // a 1 MiB output pipe, read only once the program ended
  kStdinClosed,                  // no descriptor 0, so the input file gets it
};

enum class Expect {
  kNothing,      // standard output stays empty
  kAll,          // the complete fault-free output
  kBeforeFault,  // exactly the output of the lines read before the fault
  kSomePrefix,   // a non-empty prefix of the output (a write failed)
  kUpToLimit,    // a prefix ending at a line end or at the file-size limit
};

struct FaultCase {
  const char* name;
  Tool tool;
  // strace: the system call, the injected error, and which call fails.
  const char* syscall;
  const char* error;
  int when;
  Input input;
  Caller caller;
  Out out;
  int status;  // 0: the fault must be survived
  Expect expect;
  const char* failing_function;  // addr2line names it at the first location
};

constexpr std::size_t kStdoutReadBeforeClose = 100 * 1024;
constexpr int kOutOfMemoryStatus = 203;
constexpr rlim_t kFileSizeLimit = 300 * 1024;
constexpr int kCallerPipeSize = 1024 * 1024;
constexpr const char* kAddressSpaceLimit = "--as=67108864";

const FaultCase kFaultCases[] = {
    {"first read fails", Tool::kStrace, "read", "EIO", 1, Input::kBigFile, Caller::kPlain,
     Out::kPipe, 100, Expect::kNothing, "StreamSource::Read"},
    {"third read fails, after two blocks", Tool::kStrace, "read", "EIO", 3, Input::kBigFile,
     Caller::kPlain, Out::kPipe, 100, Expect::kBeforeFault, "StreamSource::Read"},
    {"fifth read fails, near the end", Tool::kStrace, "read", "EIO", 5, Input::kBigFile,
     Caller::kPlain, Out::kPipe, 100, Expect::kBeforeFault, "StreamSource::Read"},
    {"read interrupted once is retried", Tool::kStrace, "read", "EINTR", 2, Input::kBigFile,
     Caller::kPlain, Out::kPipe, 0, Expect::kAll, nullptr},
    {"closing the input fails", Tool::kStrace, "close", "EIO", 1, Input::kBigFile, Caller::kPlain,
     Out::kPipe, 100, Expect::kAll, "RunConverter"},
    {"closing the input interrupted is not a failure", Tool::kStrace, "close", "EINTR", 1,
     Input::kBigFile, Caller::kPlain, Out::kPipe, 0, Expect::kAll, nullptr},
    {"third write to a file fails", Tool::kStrace, "write", "EIO", 3, Input::kBigFile,
     Caller::kPlain, Out::kFile, 101, Expect::kSomePrefix, "OutputWriter::Flush"},
    {"write interrupted once is retried", Tool::kStrace, "write", "EINTR", 2, Input::kBigFile,
     Caller::kPlain, Out::kFile, 0, Expect::kAll, nullptr},
    {"standard output is /dev/full", Tool::kNone, nullptr, nullptr, 0, Input::kBigFile,
     Caller::kPlain, Out::kDevFull, 101, Expect::kNothing, "OutputWriter::Flush"},
    {"standard output is closed", Tool::kNone, nullptr, nullptr, 0, Input::kBigFile, Caller::kPlain,
     Out::kClosed, 101, Expect::kNothing, "OutputWriter::Flush"},
    {"reader closes the pipe early", Tool::kNone, nullptr, nullptr, 0, Input::kBigFile,
     Caller::kPlain, Out::kPipeClosedEarly, 101, Expect::kSomePrefix, "OutputWriter::Flush"},
    {"line longer than the address space allows", Tool::kPrlimit, nullptr, nullptr, 0,
     Input::kEndlessLinePipe, Caller::kPlain, Out::kPipe, 203, Expect::kBeforeFault,
     "RecordReader::AppendToLongLine"},
    {"standard input is a directory", Tool::kNone, nullptr, nullptr, 0, Input::kDirectoryStdin,
     Caller::kPlain, Out::kPipe, 100, Expect::kNothing, "StreamSource::Read"},
    {"non-blocking output, fast reader", Tool::kNone, nullptr, nullptr, 0, Input::kBigFile,
     Caller::kNonBlockingOutput, Out::kPipe, 0, Expect::kAll, nullptr},
    {"non-blocking output, slow reader", Tool::kNone, nullptr, nullptr, 0, Input::kBigFile,
     Caller::kNonBlockingOutputSlowReader, Out::kPipe, 0, Expect::kAll, nullptr},
    {"non-blocking input, writer pausing", Tool::kNone, nullptr, nullptr, 0, Input::kBigPipe,
     Caller::kNonBlockingInputSlowWriter, Out::kPipe, 0, Expect::kAll, nullptr},
    {"file-size limit below the output", Tool::kNone, nullptr, nullptr, 0, Input::kBigFile,
     Caller::kFileSizeLimit, Out::kFile, 101, Expect::kUpToLimit, "OutputWriter::Flush"},
    {"caller's 1 MiB pipe, read after the exit", Tool::kNone, nullptr, nullptr, 0,
     Input::kMediumFile, Caller::kSizedPipeReadAfterExit, Out::kPipe, 0, Expect::kAll, nullptr},
    {"input on descriptor 0, closing it fails", Tool::kStrace, "close", "EIO", 1, Input::kBigFile,
     Caller::kStdinClosed, Out::kPipe, 100, Expect::kAll, "RunConverter"},
};

// Returns "" when the case can run here, or why not.
std::string Unavailable(const FaultCase& c, const std::string& strace, const std::string& prlimit) {
  if (c.tool == Tool::kStrace && strace.empty()) return NotInstalled("strace", "strace");
  if (c.tool == Tool::kStrace) {
    static const bool traces =
        RunChild({strace, "-f", "-o", "/dev/null", "/bin/true"}, {}).status == 0;
    if (!traces) return "strace cannot trace here: ptrace is not permitted";
  }
  if (c.tool == Tool::kPrlimit && prlimit.empty()) return NotInstalled("prlimit", "util-linux");
  return "";
}

TEST(FaultTest, EveryFaultEndsUnderTheRunTimeFailureRule) {
  const std::string strace = FindTool("strace");
  const std::string prlimit = FindTool("prlimit");
  const std::string addr2line = FindTool("addr2line");
  ASSERT_GT(FullOutput().size(), 2 * kStdoutReadBeforeClose)
      << "the big outline's output is too small";
  ASSERT_GT(FullOutput().size(), static_cast<std::size_t>(kCallerPipeSize))
      << "the big outline's output fits the caller's pipe";
  ASSERT_GT(MediumOutput().size(), std::size_t{256} * 1024)
      << "the medium outline's output fits a default pipe";
  ASSERT_LT(MediumOutput().size(), static_cast<std::size_t>(kCallerPipeSize))
      << "the medium outline's output does not fit the caller's pipe";
  std::vector<std::string> skipped;

  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    if (c.tool == Tool::kPrlimit && kSanitized) {
      // The sanitizers' shadow memory cannot fit under an address space limit.
      std::cout << "[   NOTE   ] not run in a sanitized build: " << c.name << "\n";
      continue;
    }
    if (c.caller == Caller::kSizedPipeReadAfterExit && !kPipeCapacity) {
      // In a default pipe the output would wait for a reader that waits for the exit.
      std::cout << "[   NOTE   ] not run in a build that cannot size a pipe: " << c.name << "\n";
      continue;
    }
    const std::string why_not = Unavailable(c, strace, prlimit);
    if (!why_not.empty()) {
      if (InCi()) {
        ADD_FAILURE() << c.name << ": " << why_not;
      } else {
        skipped.push_back(std::string(c.name) + " (" + why_not + ")");
      }
      continue;
    }

    Streams streams;
    std::vector<std::string> command;
    std::string input_arg;
    std::string traced_path;
    switch (c.input) {
      case Input::kBigFile:
        input_arg = BigOutlinePath();
        traced_path = input_arg;
        break;
      case Input::kMediumFile:
        input_arg = MediumOutlinePath();
        break;
      case Input::kBigPipe:
        streams.in = In::kPipe;
        streams.feed = BigOutline().text;
        break;
      case Input::kDirectoryStdin:
        streams.in_path = ScratchDir();
        break;
      case Input::kEndlessLinePipe:
        streams.in = In::kPipe;
        streams.feed = BigOutline().text + std::string(kEndlessChild);
        streams.filler = std::size_t{1} << 31;  // Far past the limit; ends early on EPIPE.
        break;
    }
    streams.out = c.out;
    streams.read_before_close = kStdoutReadBeforeClose;
    // Every case ends in seconds; one that hangs is killed and fails.
    streams.timeout_s = 120;
    switch (c.caller) {
      case Caller::kPlain:
        break;
      case Caller::kNonBlockingOutput:
        streams.out_nonblocking = true;
        break;
      case Caller::kNonBlockingOutputSlowReader:
        streams.out_nonblocking = true;
        streams.read_piece = 16 * 1024;
        streams.read_pause_ms = 2;
        break;
      case Caller::kNonBlockingInputSlowWriter:
        streams.in_nonblocking = true;
        streams.feed_piece = 300 * 1024;
        streams.feed_pause_ms = 300;
        break;
      case Caller::kFileSizeLimit:
        streams.file_size_limit = kFileSizeLimit;
        break;
      case Caller::kSizedPipeReadAfterExit:
        streams.out_pipe_size = kCallerPipeSize;
        streams.read_after_exit = true;
        streams.timeout_s = 20;
        break;
      case Caller::kStdinClosed:
        streams.in = In::kClosed;
        break;
    }
    if (c.out == Out::kFile) {
      streams.out_path = ScratchDir() + "/out.pas";
      if (c.syscall != nullptr && std::string_view(c.syscall) == "write")
        traced_path = streams.out_path;
    }
    if (c.tool == Tool::kStrace) {
      const std::string call = c.syscall;
      command = {
          strace, "-f",
          "-o",   "/dev/null",
          "-P",   traced_path,
          "-e",   "trace=" + call,
          "-e",   "inject=" + call + ":error=" + c.error + ":when=" + std::to_string(c.when)};
      // LeakSanitizer cannot work under ptrace and would fail a clean exit.
      if (kSanitized) command.insert(command.begin() + 1, {"-E", "ASAN_OPTIONS=detect_leaks=0"});
    } else if (c.tool == Tool::kPrlimit) {
      command = {prlimit, kAddressSpaceLimit, "--"};
    }
    command.push_back(ZETH2PAS_EXE);
    command.push_back(input_arg);

    const Result result = RunChild(command, streams);

    EXPECT_EQ(result.status, c.status) << c.name << ": exit status; standard error:\n"
                                       << result.err;
    std::vector<std::string> locations;
    if (c.status == 0) {
      EXPECT_EQ(result.err, "") << c.name << ": standard error";
    } else {
      const std::string problem = DiagnosticProblem(result.err, c.status, &locations);
      EXPECT_EQ(problem, "") << c.name << ": the diagnostic on standard error, which is:\n"
                             << result.err;
    }

    if (c.caller == Caller::kSizedPipeReadAfterExit) {
      EXPECT_EQ(result.out_pipe_size_after, kCallerPipeSize)
          << c.name << ": the caller's pipe changed its capacity";
    }

    const std::string& full = c.input == Input::kMediumFile ? MediumOutput() : FullOutput();
    const std::string& out = result.out;
    const bool is_prefix = out.size() <= full.size() && full.compare(0, out.size(), out) == 0;
    switch (c.expect) {
      case Expect::kNothing:
        EXPECT_EQ(out.size(), 0u) << c.name << ": standard output should stay empty";
        break;
      case Expect::kAll:
        EXPECT_TRUE(out == full) << c.name << ": standard output is not the complete output ("
                                 << out.size() << " of " << full.size() << " bytes)";
        break;
      case Expect::kBeforeFault: {
        // A regular file is read a whole block at a time; `when` - 1 blocks
        // arrived before the failing read. The endless line comes after all
        // of the big outline.
        const std::size_t delivered = c.input == Input::kEndlessLinePipe
                                          ? BigOutline().text.size()
                                          : static_cast<std::size_t>(c.when - 1) * kBlock;
        const std::string expected = OutputOfFirstBytes(delivered);
        EXPECT_TRUE(is_prefix) << c.name << ": standard output is not a prefix of the output";
        EXPECT_TRUE(EndsAtLineEnd(out)) << c.name << ": standard output does not end at a line end";
        EXPECT_TRUE(out == expected)
            << c.name << ": standard output holds " << out.size()
            << " bytes; the lines read before the fault give " << expected.size();
        break;
      }
      case Expect::kSomePrefix:
        EXPECT_TRUE(is_prefix && !out.empty() && out.size() < full.size())
            << c.name << ": standard output (" << out.size()
            << " bytes) is not a non-empty proper prefix of the output";
        break;
      case Expect::kUpToLimit:
        EXPECT_TRUE(is_prefix && (out.size() == kFileSizeLimit || EndsAtLineEnd(out)))
            << c.name << ": standard output (" << out.size()
            << " bytes) is not a prefix of the output that ends at a line end or at the limit";
        break;
    }

    if (c.failing_function != nullptr && !locations.empty() && kDebugInfo) {
      if (!kCodeOffsets) {
        skipped.push_back(std::string(c.name) + ", its code location (" + kNoCodeOffsets + ")");
        continue;
      }
      if (addr2line.empty()) {
        const std::string missing = NotInstalled("addr2line", "binutils");
        if (InCi()) {
          ADD_FAILURE() << c.name << ": " << missing;
        } else {
          skipped.push_back(std::string(c.name) + ", its code location (" + missing + ")");
        }
        continue;
      }
      EXPECT_EQ(UnnamedLocations(addr2line, locations), "")
          << c.name << ": locations outside the executable's functions";
      const std::string names = FunctionsAt(addr2line, locations.front());
      EXPECT_NE(names.find(std::string("zeth2pas::") + c.failing_function), std::string::npos)
          << c.name << ": addr2line names $" << locations.front() << " as:\n"
          << names;
    }
  }

  if (!skipped.empty()) {
    std::string list;
    for (const std::string& name : skipped) list += "\n  " + name;
    GTEST_SKIP() << "cases not run here:" << list;
  }
}

// The sanitizers' shadow memory cannot fit under an address space limit.
#if !ZETH2PAS_SANITIZED
// The converter run on `input` under an address-space limit of `kib` KiB.
Result RunUnderAddressSpace(const std::string& prlimit, long kib, const std::string& input) {
  Streams streams;
  return RunChild({prlimit, "--as=" + std::to_string(kib * 1024), "--", ZETH2PAS_EXE, input},
                  streams);
}

// The smallest address space, in KiB, that the program starts in, found by
// halving: below it the loader fails (127) or crashes (SIGSEGV) before the
// program runs. Reading /dev/zero makes one endless line, so the program
// runs out of memory at once wherever it starts. 0 if the search fails.
long SmallestStartingAddressSpace(const std::string& prlimit) {
  const auto starts = [&](long kib) {
    const int status = RunUnderAddressSpace(prlimit, kib, "/dev/zero").status;
    return status != 127 && status != 128 + SIGSEGV;
  };
  long low = 1024;
  long high = 256 * 1024;
  EXPECT_FALSE(starts(low)) << "the program starts in 1 MiB";
  EXPECT_EQ(RunUnderAddressSpace(prlimit, high, "/dev/zero").status, kOutOfMemoryStatus)
      << "the program does not run out in 256 MiB";
  if (::testing::Test::HasFailure()) return 0;
  while (high - low > 4) {
    const long middle = (low + high) / 2;
    (starts(middle) ? high : low) = middle;
  }
  return high;
}

// Just above the smallest address space the program starts in, every
// allocation may fail, the first one included: the report must still name
// the failing call and its callers, with nothing loaded or allocated late.
TEST(FaultTest, TightestAddressSpaceStillNamesTheFailingCall) {
  const std::string prlimit = FindTool("prlimit");
  const std::string addr2line = FindTool("addr2line");
  if (prlimit.empty() || addr2line.empty()) {
    const std::string missing = prlimit.empty() ? NotInstalled("prlimit", "util-linux")
                                                : NotInstalled("addr2line", "binutils");
    if (InCi()) FAIL() << missing << "; CI runs every test";
    GTEST_SKIP() << missing;
  }
  const long high = SmallestStartingAddressSpace(prlimit);
  ASSERT_NE(high, 0);
  const auto run_at = [&](long kib) { return RunUnderAddressSpace(prlimit, kib, "/dev/zero"); };
  int started = 0;
  for (long kib = high; kib <= high + 1024; kib += 64) {
    SCOPED_TRACE("address space of " + std::to_string(kib) + " KiB");
    const Result result = run_at(kib);
    if (result.status == 127) continue;  // The loader's needs vary a little.
    ++started;
    EXPECT_EQ(result.status, kOutOfMemoryStatus) << result.err;
    std::vector<std::string> locations;
    EXPECT_EQ(DiagnosticProblem(result.err, kOutOfMemoryStatus, &locations), "")
        << "the diagnostic is:\n"
        << result.err;
    if (locations.empty() || !kDebugInfo || !kCodeOffsets) continue;
    EXPECT_EQ(UnnamedLocations(addr2line, locations), "");
    const std::string names = FunctionsAt(addr2line, locations.front());
    EXPECT_NE(names.find("zeth2pas::"), std::string::npos)
        << "addr2line names $" << locations.front() << " as:\n"
        << names;
  }
  EXPECT_GT(started, 0) << "the loader failed in every address space from " << high << " KiB to "
                        << high + 1024 << " KiB: nothing was checked";
  if (!kCodeOffsets) GTEST_SKIP() << "each report's naming by addr2line: " << kNoCodeOffsets;
}

// A 40 MiB line's buffer doubles from 32 to 64 MiB. Moved to a place on a
// large-page boundary, both buffers and a large page are mapped at once, 98
// MiB; moved anywhere, 64. Under 80 MiB more than the program starts in,
// the line must still convert, through the plain move.
TEST(FaultTest, LongLineConvertsWhereOnlyItsBufferFitsTheAddressSpace) {
  if (!ZETH2PAS_HAVE_MREMAP) {
    GTEST_SKIP() << "built without mremap: a buffer grows by a copy, which holds both at once";
  }
  const std::string prlimit = FindTool("prlimit");
  if (prlimit.empty()) {
    const std::string missing = NotInstalled("prlimit", "util-linux");
    if (InCi()) FAIL() << missing << "; CI runs every test";
    GTEST_SKIP() << missing;
  }
  const long start = SmallestStartingAddressSpace(prlimit);
  ASSERT_NE(start, 0);
  const std::size_t text_size = std::size_t{40} << 20;
  const std::string path = ScratchDir() + "/forty_mib_line.zeth";
  WriteFile(path, "NODE Outline\r\nNODE " + std::string(text_size, 'x') + "\r\nDONE\r\nDONE\r\n");
  const Result result = RunUnderAddressSpace(prlimit, start + 80 * 1024, path);
  std::remove(path.c_str());
  ASSERT_EQ(result.status, 0) << result.err;
  // One add line, its text broken after the first 78 characters and after
  // every 79 from there, then the pop that closes the top-level body.
  const std::string_view add_start =
      "  NodeStack[NSP]:=Node;\r\n  Inc(NSP);\r\n  Node:=Node.AddStr('";
  const std::string_view add_end = "');\r\n";
  const std::size_t breaks = (text_size - 78 + 79 - 1) / 79;
  EXPECT_EQ(result.out.size(), add_start.size() + text_size +
                                   breaks * std::string_view("' + \n    '").size() +
                                   add_end.size() + kPop.size());
  EXPECT_TRUE(result.out.starts_with(add_start));
  EXPECT_TRUE(result.out.ends_with(std::string(add_end) + std::string(kPop)));
}

#endif

}  // namespace
