// The checker's driver: options, opening and closing each input, the
// messages of its own and the exit status. What is checked is left to the
// outline check, every system call to the platform layer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error_report.h"
#include "finding.h"
#include "finding_format.h"
#include "outline_check.h"
#include "outline_reader.h"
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
    "Usage: zethcheck [OPTION]... FILE...\n"
    "Checks outlines for zeth2pas and reports what the converter would pass\n"
    "over or make up for: lines it passes over and why, records it never\n"
    "reads (after STOP or a Ctrl-Z), bodies the end of the input closes,\n"
    "further top-level bodies, and node texts that fpc may not take as\n"
    "meant; then a summary of nodes, statements and the deepest nesting.\n"
    "Findings go to standard output as FILE:LINE:COLUMN: warning: TEXT, or\n"
    "note: for what leaves the tree as meant. A FILE of - or an empty name\n"
    "reads standard input; -- ends the options.\n"
    "\n"
    "Options:\n"
    "  --format=FORM     gnu (FILE:LINE:COLUMN:, the default), fpc\n"
    "                    (FILE(LINE,COLUMN) Warning:, as Lazarus reads it)\n"
    "                    or json (one object per line)\n"
    "  --severity=LEVEL  warning: leave out the notes; note: show all\n"
    "  --ignore=ID,...   leave out the findings of these IDs\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Exit status: 0 when no warning was shown, 1 when one was, 2 for a usage\n"
    "error or a file that could not be opened.\n"
    "Each finding, its ID and what to do about it: man zethcheck\n";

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

// Checks one input; returns its exit status.
int CheckOne(const std::string& name, FindingRenderer& renderer, const FindingChoice& choice) {
  const bool from_stdin = name.empty() || name == "-";
  platform::Stream input = platform::StandardInput();
  if (!from_stdin && !platform::OpenForReading(name, &input)) {
    ReportError("zethcheck: cannot open " + name + " for input: " + platform::OpenFailureReason() +
                "\n");
    return kTrouble;
  }
  // Static for the reader's large block, made anew for each input.
  static std::optional<StreamSource> source;
  static std::optional<RecordReader> reader;
  reader.reset();
  source.emplace(input);
  reader.emplace(*source, OutputWriter::FlushWriter, &g_stdout);
  const CheckResult result = CheckOutline(
      *reader, from_stdin ? kStandardInputName : std::string_view(name), renderer, choice);
  if (!from_stdin && !platform::Close(input)) RunError(kReadError);
  return result.warnings != 0 ? kWarned : kClean;
}

// The value of option `option` ("--format=") in `argument`, if it is that
// option.
bool OptionValue(const std::string& argument, std::string_view option, std::string_view* value) {
  if (argument.compare(0, option.size(), option) != 0) return false;
  *value = std::string_view(argument).substr(option.size());
  return true;
}

// Leaves out the kinds named in `ids`, separated by commas; false, with
// `*unknown` the first word that is no ID, if one is not.
bool LeaveOutIds(std::string_view ids, FindingChoice* choice, std::string* unknown) {
  for (;;) {
    const std::size_t comma = ids.find(',');
    const std::string_view id = ids.substr(0, comma);
    FindingKind kind;
    if (!FindingKindOfId(id, &kind)) {
      unknown->assign(id);
      return false;
    }
    choice->LeaveOut(kind);
    if (comma == std::string_view::npos) return true;
    ids.remove_prefix(comma + 1);
  }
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
  FindingFormat format = FindingFormat::kGnu;
  FindingChoice choice;
  bool options = true;
  for (const std::string& argument : arguments) {
    std::string_view value;
    if (options && OptionValue(argument, "--format=", &value)) {
      if (!FindingFormatOfName(value, &format)) {
        return UsageError("zethcheck: unknown format '" + std::string(value) +
                          "' (gnu, fpc or json)\n");
      }
    } else if (options && OptionValue(argument, "--severity=", &value)) {
      if (value == "warning") {
        choice.LeaveOutNotes();
      } else if (value != "note") {
        return UsageError("zethcheck: unknown severity '" + std::string(value) +
                          "' (warning or note)\n");
      }
    } else if (options && OptionValue(argument, "--ignore=", &value)) {
      std::string unknown;
      if (!LeaveOutIds(value, &choice, &unknown)) {
        return UsageError("zethcheck: unknown finding ID '" + unknown + "' (man zethcheck)\n");
      }
    } else if (options && argument == "--") {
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
      return UsageError("zethcheck: unknown option '" + argument + "'\n");
    } else {
      names.push_back(argument);
    }
  }
  if (names.empty()) return UsageError("Usage: zethcheck [OPTION]... FILE...\n");

  FindingRenderer renderer(g_stdout, format);
  int status = kClean;
  for (const std::string& name : names) {
    const int checked = CheckOne(name, renderer, choice);
    if (checked > status) status = checked;
  }
  g_stdout.Flush();
  return status;
}

}  // namespace zeth2pas

int main(int argc, char** argv) { return zeth2pas::RunChecker(argc, argv); }
