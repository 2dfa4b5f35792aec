// The command-line driver: arguments, opening and closing the input, the
// two messages of its own and the exit status. Translation is left to the
// node translator.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "error_report.h"
#include "node_translator.h"
#include "outline_reader.h"
#include "output_writer.h"

namespace zeth2pas {
namespace {

constexpr int kOpenFailureStatus = 1;

// The buffers live in static storage rather than on the stack, whatever its
// limit: one writer for the whole run, and one for the open-failure line.
OutputWriter g_stdout(STDOUT_FILENO);
OutputWriter g_stderr(STDERR_FILENO);

void FlushBeforeWait(void* context) { static_cast<OutputWriter*>(context)->Flush(); }

void DeliverPendingOutput(void* context) { static_cast<OutputWriter*>(context)->FlushQuietly(); }

// Opens `name` for reading; an empty name is standard input. Returns -1 for
// anything that cannot be read as an outline, directories included.
int OpenInput(const char* name) {
  if (name[0] == '\0') return STDIN_FILENO;
  int fd;
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Returns the capacity of a pipe on standard output, after asking for one
// as large as the output buffer, or 0 if standard output is no pipe. A write
// that fits the pipe returns at once, so converting goes on while the reader
// drains it.
std::size_t WidenStdoutPipe() {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISFIFO(status.st_mode)) return 0;
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
  // Refused beyond the system's limit for unprivileged users; then the pipe
  // keeps the size it has.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, static_cast<int>(OutputWriter::kBufferSize));
  const int capacity = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  return capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
#else
  return std::size_t{64} * 1024;  // The smallest common default.
#endif
}

// The open-failure line goes to standard error, not into the generated code.
void ReportOpenFailure(std::string_view name) {
  g_stderr.Append("Failed to open ");
  g_stderr.Append(name);
  g_stderr.EmitLine(" for input");
  g_stderr.Flush();
}

}  // namespace

/// Runs the converter on the command line; returns the exit status. Ends the
/// run itself, through RunError, on a read, write or memory failure.
int RunConverter(int argc, char** argv) {
  InitRunErrorReport();
  // A reader that went away must show up as a failed write, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  SetPendingOutputHook(DeliverPendingOutput, &g_stdout);
  if (const std::size_t capacity = WidenStdoutPipe(); capacity != 0) {
    g_stdout.SetFlushSize(capacity);
  }

  if (argc < 2) {
    g_stdout.EmitLine("Usage: zeth2pas <zeth file>");
    g_stdout.Flush();
    return 0;
  }
  const char* name = argv[1];
  const int fd = OpenInput(name);
  if (fd < 0) {
    SetPendingOutputHook(nullptr, nullptr);
    ReportOpenFailure(name);
    return kOpenFailureStatus;
  }
  // Static for the reader's large block; RunConverter runs once per process.
  static FdSource source(fd);
  static RecordReader reader(source, FlushBeforeWait, &g_stdout);
  TranslateOutline(reader, g_stdout);
  // Standard input was not opened here, so it is not closed here either.
  if (fd != STDIN_FILENO && close(fd) != 0 && errno != EINTR) RunError(kReadError);
  g_stdout.Flush();
  return 0;
}

}  // namespace zeth2pas

int main(int argc, char** argv) { return zeth2pas::RunConverter(argc, argv); }
