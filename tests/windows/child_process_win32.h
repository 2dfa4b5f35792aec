// Starting a Windows program from a Windows test, with pipes that the test
// makes itself (CreatePipe) so that they behave as on Windows, not as the
// Unix pipes Wine hands over. What to run and expect is left to each test.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zeth2pas::testing {

enum class WinIn { kPipe, kFile, kMissing };
enum class WinOut { kPipe, kPipeClosedFirst, kPipeClosedEarly, kFile, kMissing };

struct WinStreams {
  WinIn in = WinIn::kPipe;
  std::wstring in_path;               // kFile.
  std::string feed;                   // kPipe: written, then the pipe is closed,
  unsigned feed_pause_ms = 0;         // with this pause before each 64 KiB.
  WinOut out = WinOut::kPipe;         // kMissing: no standard output handle.
  std::wstring out_path;              // kFile: made anew; result.out stays empty.
  std::size_t read_before_close = 0;  // kPipeClosedEarly.
  bool no_wait = false;               // Pipes handed over in PIPE_NOWAIT mode.
};

struct WinResult {
  unsigned long status = ~0ul;  // The exit code; ~0 if it could not start.
  std::string out;
  std::string err;
  std::size_t largest_read = 0;  // The most one read of a kPipe `out` took.
};

/// Runs `args` (the program's path first), quoted so that CommandLineToArgvW
/// gives them back unchanged, with the streams as given; standard error is
/// always a pipe. Reports a test failure if the program cannot be started.
WinResult RunWinChild(const std::vector<std::wstring>& args, const WinStreams& streams);

/// A started child whose standard input and output pipes the test drives.
struct WinChild {
  void* process = nullptr;
  void* in = nullptr;   // The write end of its standard input.
  void* out = nullptr;  // The read end of its standard output.
};

/// Starts `args` with pipes for standard input and output and standard
/// error discarded. Reports a test failure, and returns no process, if it
/// cannot.
WinChild StartWinChild(const std::vector<std::wstring>& args);

/// Reads from `pipe` until at least `want` bytes arrived, the pipe ended or
/// 20 seconds passed; returns what arrived, short if it failed or timed out.
std::string ReadAtLeast(void* pipe, std::size_t want);

/// Writes all of `data` to `pipe`; false if that failed.
bool WriteToPipe(void* pipe, const std::string& data);

/// Closes the test's pipe ends, waits for the child and returns its exit
/// code; ~0 if there was no child.
unsigned long FinishWinChild(WinChild& child);

/// The bytes of the file at `path`, to compare a child's output with; empty
/// if it cannot be read.
std::string ReadWhole(const std::filesystem::path& path);

/// The UTF-16 form of a UTF-8 string; bytes that are not UTF-8 become
/// U+FFFD.
std::wstring Wide(const std::string& text);

}  // namespace zeth2pas::testing
