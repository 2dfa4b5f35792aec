// The command-line driver: arguments, opening and closing the input, the
// two messages of its own and the exit status. Translation is left to the
// node translator, every system call to the platform layer.
#include <string>
#include <vector>

#include "error_report.h"
#include "node_translator.h"
#include "outline_reader.h"
#include "output_writer.h"
#include "platform.h"
#include "start_up.h"

namespace zeth2pas {
namespace {

constexpr int kOpenFailureStatus = 1;

// In static storage rather than on the stack, whatever its limit: one
// writer for the whole run.
OutputWriter g_stdout(platform::StandardOutput());

// The open-failure line goes to standard error, not into the generated code.
void ReportOpenFailure(const std::string& name) {
  ReportMessage("Failed to open ", name, " for input\r\n");
}

}  // namespace

/// Runs the converter on the command line; returns the exit status. Ends the
/// run itself, through RunError, on a read, write or memory failure.
int RunConverter(int argc, char** argv) {
  const std::vector<std::string> arguments = StartRun(argc, argv, g_stdout);
  if (arguments.empty()) {
    g_stdout.EmitLine("Usage: zeth2pas <zeth file>");
    g_stdout.Flush();
    return 0;
  }
  const std::string& name = arguments.front();
  // An empty name is standard input, which the caller opened and closes.
  platform::Stream input = platform::StandardInput();
  const bool opened_here = !name.empty();
  if (opened_here && !platform::OpenForReading(name, &input)) {
    ReportOpenFailure(name);
    return kOpenFailureStatus;
  }
  // Static for the reader's large block; RunConverter runs once per process.
  static StreamSource source(input);
  static RecordReader reader(source, OutputWriter::FlushWriter, &g_stdout);
  TranslateOutline(reader, g_stdout);
  if (opened_here && !platform::Close(input)) RunError(kReadError);
  g_stdout.Flush();
  return 0;
}

}  // namespace zeth2pas

int main(int argc, char** argv) { return zeth2pas::RunConverter(argc, argv); }
