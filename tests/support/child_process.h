// What the tests that run programs share: starting a child with chosen
// standard streams and collecting what it wrote, files read and written
// whole, and finding a tool on PATH. What to run and what to expect is left
// to each test.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zeth2pas::testing {

enum class In { kFile, kPipe, kClosed };
enum class Out { kPipe, kPipeClosedEarly, kFile, kDevFull, kClosed };

struct Streams {
  In in = In::kFile;
  std::string in_path = "/dev/null";  // kFile: a file or a directory.
  std::string feed;                   // kPipe: written first,
  std::size_t filler = 0;             // then this many 'x' bytes, until EPIPE.
  Out out = Out::kPipe;
  std::string out_path;               // kFile.
  std::size_t read_before_close = 0;  // kPipeClosedEarly.
  std::string cwd;                    // The child's working directory, if set.
  rlim_t stack_limit = 0;             // The child's stack limit in bytes, if set.
  rlim_t file_size_limit = 0;         // The child's file-size limit in bytes, if set.
  rlim_t open_files_limit = 0;        // The child's limit on open descriptors, if set.
  bool err_to_out = false;            // Standard error shares standard output, in order.

  // The states a caller may leave the child's descriptors in.
  bool in_nonblocking = false;   // O_NONBLOCK on standard input's open file.
  bool out_nonblocking = false;  // O_NONBLOCK on standard output's open file.
  int out_pipe_size = 0;         // kPipe: the parent sizes the pipe first, if set; only
                                 // where ZETH2PAS_HAVE_PIPE_CAPACITY, a failure elsewhere.
  bool read_after_exit = false;  // kPipe: standard output is read only once the child ended.

  // A slow writer and a slow reader: pieces of at most this many bytes, a
  // pause after each (0: no pause).
  std::size_t feed_piece = 0;
  int feed_pause_ms = 0;
  std::size_t read_piece = 0;
  int read_pause_ms = 0;

  int timeout_s = 0;  // The child is killed after this many seconds, if set.
};

struct Result {
  int status = -1;  // Exit status, 128 + signal number, or 127 if it could not start.
  std::string out;  // What reached standard output (read back for kFile).
  std::string err;
  long max_rss_kib = 0;         // The child's peak resident memory.
  double cpu_seconds = 0;       // The child's user and system time.
  int out_pipe_size_after = 0;  // kPipe: the pipe's capacity once the child ended.
};

/// A started child and the parent's ends of its pipes (-1 where none).
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

/// Starts `args` (the program's path first, no shell) with SIGPIPE at its
/// default and the streams as given; standard error is always a pipe. In a
/// cross build, a command that starts with the converter (or the checker) runs it under the
/// build's emulator; the converter named later, as by prlimit, is not.
/// Reports a test failure, and returns pid -1, if it cannot fork.
Child StartChild(const std::vector<std::string>& args, const Streams& streams);

/// Waits for the child to end; returns its exit status, or 128 + signal.
/// Fills what it is given of the child's peak memory and processor time.
int WaitForChild(pid_t pid, long* max_rss_kib = nullptr, double* cpu_seconds = nullptr);

/// StartChild(), then feeds and drains all pipes at once, so that none can
/// fill up (unless the streams ask for pauses or a late read), and waits.
/// Leaves SIGPIPE ignored in the calling process. Reports a test failure,
/// and returns status -1, if the child cannot be started; a child killed at
/// its timeout has status 128 + SIGKILL.
Result RunChild(const std::vector<std::string>& args, const Streams& streams);

/// The words that run `program` (ZETH2PAS_EXE or ZETHCHECK_EXE) as
/// StartChild() runs it: its path, behind the emulator's words in a cross
/// build. Cannot fail.
std::vector<std::string> ProgramCommand(const std::string& program);

/// `words` as one command line for sh, or for a make variable that a recipe
/// pastes into its shell: each word in single quotes, so that it stays one
/// word whatever it holds (blanks, apostrophes, `$`). Cannot fail.
std::string ShellCommandLine(const std::vector<std::string>& words);

/// Returns the whole file, or "" if it cannot be read.
std::string ReadFile(const std::string& path);

/// Replaces the file with `data`; reports a test failure if that fails.
void WriteFile(const std::string& path, const std::string& data);

/// Returns the full path of `name` on PATH, or "" when it is not installed.
std::string FindTool(const std::string& name);

/// Why a test that needs `tool` cannot run, and how to get it: "<tool> is
/// not installed: install the Debian package <package>, or run tools/setup".
std::string NotInstalled(const std::string& tool, const std::string& package);

/// True when the environment variable CI is "true": missing tools then fail
/// the tests that need them instead of skipping them.
bool InCi();

}  // namespace zeth2pas::testing
