// The checker's driver: options, opening and closing each input, the
// messages of its own and the exit status. What is checked is left to the
// outline check, every system call to the platform layer.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error_report.h"
#include "finding.h"
#include "finding_format.h"
#include "outline_check.h"
#include "outline_reader.h"
#include "outline_tree.h"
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
    "Usage: zethcheck [OPTION]... FILE...\n"
    "       zethcheck --tree FILE...\n"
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
    "  --tree            show the tree that zeth2pas builds, a line per node\n"
    "                    with its line number, kind (N, T), tick (t) and open\n"
    "                    (o) flags and text, instead of the findings\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Exit status: 0 when no warning was shown, 1 when one was, 2 for a usage\n"
    "error or a file that could not be opened.\n"
    "Each finding, its ID and what to do about it: man zethcheck\n";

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

// What is written for each input: its findings, or its tree, after a line
// with its name when several are shown.
enum class View { kFindings, kTree, kNamedTrees };

// Checks one input, or shows its tree; returns its exit status.
int CheckOne(const std::string& name, View view, FindingRenderer& renderer,
             const FindingChoice& choice) {
  const bool from_stdin = name.empty() || name == "-";
  platform::Stream input = platform::StandardInput();
  if (!from_stdin && !platform::OpenForReading(name, &input)) {
    ReportError("zethcheck: cannot open ", name,
                " for input: " + platform::OpenFailureReason() + "\n");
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
    status = CheckOutline(*reader, shown_name, renderer, choice).warnings != 0 ? kWarned : kClean;
  } else {
    if (view == View::kNamedTrees) {
      // "NAME:" on a line of its own, the name as text from outside.
      g_stdout.AppendText(shown_name);
      g_stdout.Append(":\n");
    }
    PrintTree(*reader, g_stdout);
  }
  if (!from_stdin && !platform::Close(input)) RunError(kReadError);
  return status;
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
  const std::vector<std::string> arguments = StartRun(argc, argv, g_stdout);
  std::vector<std::string> names;
  FindingFormat format = FindingFormat::kGnu;
  FindingChoice choice;
  bool options = true;
  bool tree = false;
  for (const std::string& argument : arguments) {
    std::string_view value;
    if (options && OptionValue(argument, "--format=", &value)) {
      if (!FindingFormatOfName(value, &format)) {
        return UsageError("zethcheck: unknown format '", value, "' (gnu, fpc or json)\n");
      }
    } else if (options && OptionValue(argument, "--severity=", &value)) {
      if (value == "warning") {
        choice.LeaveOutNotes();
      } else if (value != "note") {
        return UsageError("zethcheck: unknown severity '", value, "' (warning or note)\n");
      }
    } else if (options && OptionValue(argument, "--ignore=", &value)) {
      std::string unknown;
      if (!LeaveOutIds(value, &choice, &unknown)) {
        return UsageError("zethcheck: unknown finding ID '", unknown, "' (man zethcheck)\n");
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
    } else if (options && argument == "--tree") {
      tree = true;
    } else if (options && argument.size() > 1 && argument.front() == '-') {
      return UsageError("zethcheck: unknown option '", argument, "'\n");
    } else {
      names.push_back(argument);
    }
  }
  if (names.empty()) return UsageError("Usage: zethcheck [OPTION]... FILE...\n");

  FindingRenderer renderer(g_stdout, format);
  const View view = !tree ? View::kFindings : names.size() == 1 ? View::kTree : View::kNamedTrees;
  int status = kClean;
  for (const std::string& name : names) {
    const int checked = CheckOne(name, view, renderer, choice);
    if (checked > status) status = checked;
  }
  g_stdout.Flush();
  return status;
}

}  // namespace zeth2pas

int main(int argc, char** argv) { return zeth2pas::RunChecker(argc, argv); }
