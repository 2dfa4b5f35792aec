// The checker's driver: options, opening and closing each input, the
// messages of its own and the exit status. What is checked is left to the
// outline check, every system call to the platform layer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error_report.h"
#include "outline_check.h"
#include "outline_reader.h"
#include "output_writer.h"
#include "platform.h"
#include "start_up.h"

#ifndef ZETHCHECK_VERSION
#error "the build gives the project's version as ZETHCHECK_VERSION"
#endif

namespace zeth2pas {
namespace {

constexpr int kClean = 0;
constexpr int kWarned = 1;
constexpr int kTrouble = 2;  // A usage error or a file that cannot be opened.

constexpr std::string_view kStandardInputName = "<stdin>";
// The project's version, from the build; a view of its own rather than
// pasted into a literal, which static analysers that are not given the
// build's definitions cannot parse.
constexpr std::string_view kVersion = ZETHCHECK_VERSION;

constexpr std::string_view kHelp =
    "Usage: zethcheck FILE...\n"
    "Checks outlines for zeth2pas and reports what the converter would pass\n"
    "over or make up for: lines it passes over and why, records it never\n"
    "reads (after STOP or a Ctrl-Z), bodies the end of the input closes,\n"
    "further top-level bodies, and node texts that fpc may not take as\n"
    "meant; then a summary of nodes, statements and the deepest nesting.\n"
    "Findings go to standard output as FILE:LINE: warning: TEXT, or note:\n"
    "for what leaves the tree as meant. A FILE of - or an empty name reads\n"
    "standard input; -- ends the options.\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when nothing was reported as a warning, 1 when something\n"
    "was, 2 for a usage error or a file that could not be opened.\n";

// In static storage rather than on the stack, whatever its limit: one
// writer for the whole run.
OutputWriter g_stdout(platform::StandardOutput());

// A message on standard error, after the findings so far, so that the two
// streams keep their order on a terminal: `text`, from outside the program,
// between the checker's own `own` and `own_after`.
void ReportError(std::string_view own, std::string_view text = {},
                 std::string_view own_after = {}) {
  g_stdout.Flush();
  ReportMessage(own, text, own_after);
}

int UsageError(std::string_view own, std::string_view text = {}, std::string_view own_after = {}) {
  ReportError(own, text, own_after);
  ReportMessage("Try 'zethcheck --help'.\n");
  return kTrouble;
}

// Checks one input; returns its exit status.
int CheckOne(const std::string& name) {
  const bool from_stdin = name.empty() || name == "-";
  platform::Stream input = platform::StandardInput();
  if (!from_stdin && !platform::OpenForReading(name, &input)) {
    ReportError("zethcheck: cannot open ", name, " for input\n");
    return kTrouble;
  }
  // Static for the reader's large block, made anew for each input.
  static std::optional<StreamSource> source;
  static std::optional<RecordReader> reader;
  reader.reset();
  source.emplace(input);
  reader.emplace(*source, OutputWriter::FlushWriter, &g_stdout);
  const CheckResult result =
      CheckOutline(*reader, from_stdin ? kStandardInputName : std::string_view(name), g_stdout);
  if (!from_stdin && !platform::Close(input)) RunError(kReadError);
  return result.warnings != 0 ? kWarned : kClean;
}

}  // namespace

/// Runs the checker on the command line; returns the exit status. Ends the
/// run itself, through RunError, on a read, write or memory failure.
int RunChecker(int argc, char** argv) {
  const std::vector<std::string> arguments = StartRun(argc, argv, g_stdout);
  std::vector<std::string> names;
  bool options = true;
  for (const std::string& argument : arguments) {
    if (options && argument == "--") {
      options = false;
    } else if (options && argument == "--help") {
      g_stdout.Append(kHelp);
      g_stdout.Flush();
      return kClean;
    } else if (options && argument == "--version") {
      g_stdout.Append("zethcheck ");
      g_stdout.Append(kVersion);
      g_stdout.Append("\n");
      g_stdout.Flush();
      return kClean;
    } else if (options && argument.size() > 1 && argument.front() == '-') {
      return UsageError("zethcheck: unknown option '", argument, "'\n");
    } else {
      names.push_back(argument);
    }
  }
  if (names.empty()) return UsageError("Usage: zethcheck FILE...\n");

  int status = kClean;
  for (const std::string& name : names) {
    const int checked = CheckOne(name);
    if (checked > status) status = checked;
  }
  g_stdout.Flush();
  return status;
}

}  // namespace zeth2pas

int main(int argc, char** argv) { return zeth2pas::RunChecker(argc, argv); }
