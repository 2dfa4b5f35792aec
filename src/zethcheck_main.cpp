// The checker's driver: options, opening and closing each input, the
// messages of its own and the exit status. What is checked is left to the
// outline check, every system call to the platform layer.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error_report.h"
#include "outline_check.h"
#include "outline_reader.h"
#include "outline_tree.h"
#include "output_writer.h"
#include "platform.h"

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
    "       zethcheck --tree FILE...\n"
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
    "  --tree     show the tree that zeth2pas builds, a line per node with its\n"
    "             line number, kind (N, T), tick (t) and open (o) flags and text,\n"
    "             instead of the findings\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when nothing was reported as a warning, 1 when something\n"
    "was, 2 for a usage error or a file that could not be opened.\n";

// In static storage rather than on the stack, whatever its limit: one
// writer for the whole run.
OutputWriter g_stdout(platform::StandardOutput());

// A message of the checker's own on standard error, after the findings so
// far, so that the two streams keep their order on a terminal.
void ReportError(const std::string& line) {
  g_stdout.Flush();
  ReportMessage(line);
}

int UsageError(const std::string& problem) {
  ReportError(problem + "Try 'zethcheck --help'.\n");
  return kTrouble;
}

// "NAME:" on a line of its own, in one flush where it fits, as every line
// of a message is.
void WriteNameLine(std::string_view name) {
  const std::string line = std::string(name) + ":\n";
  if (line.size() > OutputWriter::kBufferSize) {
    g_stdout.Append(line);
    return;
  }
  std::memcpy(g_stdout.Reserve(line.size()), line.data(), line.size());
  g_stdout.Commit(line.size());
}

// What is written for each input: its findings, or its tree, after a line
// with its name when several are shown.
enum class View { kFindings, kTree, kNamedTrees };

// Checks one input, or shows its tree; returns its exit status.
int CheckOne(const std::string& name, View view) {
  const bool from_stdin = name.empty() || name == "-";
  platform::Stream input = platform::StandardInput();
  if (!from_stdin && !platform::OpenForReading(name, &input)) {
    ReportError("zethcheck: cannot open " + name + " for input\n");
    return kTrouble;
  }
  // Static for the reader's large block, made anew for each input.
  static std::optional<StreamSource> source;
  static std::optional<RecordReader> reader;
  reader.reset();
  source.emplace(input);
  reader.emplace(*source, OutputWriter::FlushWriter, &g_stdout);
  const std::string_view shown_name = from_stdin ? kStandardInputName : std::string_view(name);
  int status = kClean;
  if (view == View::kFindings) {
    status = CheckOutline(*reader, shown_name, g_stdout).warnings != 0 ? kWarned : kClean;
  } else {
    if (view == View::kNamedTrees) WriteNameLine(shown_name);
    PrintTree(*reader, g_stdout);
  }
  if (!from_stdin && !platform::Close(input)) RunError(kReadError);
  return status;
}

}  // namespace

/// Runs the checker on the command line; returns the exit status. Ends the
/// run itself, through RunError, on a read, write or memory failure.
int RunChecker(int argc, char** argv) {
  platform::StartUp();
  InitRunErrorReport();
  SetPendingOutputHook(OutputWriter::FlushWriterQuietly, &g_stdout);
  g_stdout.WriteAsMessages();
  // As for the converter: findings are written while the reader drains the
  // pipe, not in turns with it.
  g_stdout.FitToPipe();

  const std::vector<std::string> arguments = platform::Arguments(argc, argv);
  std::vector<std::string> names;
  bool options = true;
  bool tree = false;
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
    } else if (options && argument == "--tree") {
      tree = true;
    } else if (options && argument.size() > 1 && argument.front() == '-') {
      return UsageError("zethcheck: unknown option '" + argument + "'\n");
    } else {
      names.push_back(argument);
    }
  }
  if (names.empty()) return UsageError("Usage: zethcheck FILE...\n");

  const View view = !tree ? View::kFindings : names.size() == 1 ? View::kTree : View::kNamedTrees;
  int status = kClean;
  for (const std::string& name : names) {
    const int checked = CheckOne(name, view);
    if (checked > status) status = checked;
  }
  g_stdout.Flush();
  return status;
}

}  // namespace zeth2pas

int main(int argc, char** argv) { return zeth2pas::RunChecker(argc, argv); }
