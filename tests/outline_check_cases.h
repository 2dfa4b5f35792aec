// The outlines that the checker's tests run, in-process and through the
// built executables: one row per mistake the checker names and per harmless
// variation it must not flag, each with its exact findings and exit status.
#pragma once

#include <string>
#include <vector>

#include "outline_reader.h"

namespace zeth2pas::testing {

// One row drives two in-process tests. The first runs the input with reads of 1 MiB, 1 byte and 3
// bytes and compares the whole output, so the wording and order of the findings must match to the
// byte. The second converts the same input and holds the findings against the converter's output,
// so a new row must satisfy both. Rows are filled by position, which makes the order of the
// members part of the contract.
struct CheckCase {
  // Used to label a failed expectation. It is a plain pointer and owns nothing, so it must point
  // at text that outlives the row, such as a string literal.
  const char* name;
  // A std::string, because some inputs hold NUL bytes. Those rows need the s suffix on their
  // literal: without it the length would stop at the first NUL, and the input that begins with one
  // would be empty.
  std::string input;
  // Each finding as written after the file's name: ":LINE:COLUMN: warning:
  // ...", ":LINE: note: ..." for one about a whole line, or ": note: ..."
  // for one about the whole file and for the summary.
  std::vector<std::string> findings;
  // 1 as soon as one finding is a warning, 0 when there are only notes. It must agree with the
  // kinds in `findings`.
  int status;
};

// The summary line for N nodes, M statements and depth D. Built by
// appending, which GCC 12's -O3 does not misread as overlapping copies.
inline std::string Summary(long nodes, long statements, long depth) {
  // There is no line number, so the agreement test's line-by-line pass skips the summary and reads
  // it separately with sscanf. Summary(1, 6, 1) gives ": note: 1 node, 6 statements, deepest
  // nesting 1 (the NodeStack needs 1 slot)".
  std::string summary = ": note: ";
  summary += std::to_string(nodes);
  // Only exactly 1 takes the singular, so an outline without child nodes reads "0 nodes, 0
  // statements".
  summary += nodes == 1 ? " node, " : " nodes, ";
  summary += std::to_string(statements);
  summary += statements == 1 ? " statement" : " statements";
  summary += ", deepest nesting ";
  summary += std::to_string(depth);
  summary += " (the NodeStack needs ";
  // The same number appears twice: each level of nesting takes one slot. The agreement test
  // recomputes it by pairing the Inc(NSP) and Dec(NSP) lines that the converter writes.
  summary += std::to_string(depth);
  summary += depth == 1 ? " slot)" : " slots)";
  return summary;
}

// A finding at `line` and `column` (0: the whole line) of `kind`
// ("warning", "note").
inline std::string At(long line, long column, const std::string& kind, const std::string& text) {
  // Starts with the colon because the test puts the file's name directly before it. At(2, 6,
  // "note", "x") gives ":2:6: note: x", and without a column At(2, "note", "x") gives ":2: note:
  // x".
  std::string finding = ":";
  finding += std::to_string(line);
  // Columns count from 1, which leaves 0 free to mean none. The colon goes with the number, or the
  // finding would show an empty column.
  if (column != 0) {
    finding += ":";
    finding += std::to_string(column);
  }
  finding += ": ";
  finding += kind;
  finding += ": ";
  finding += text;
  return finding;
}
// Chosen when the second argument is the kind instead of a number, so rows about a whole line need
// not write the 0.
inline std::string At(long line, const std::string& kind, const std::string& text) {
  return At(line, 0, kind, text);
}

// What a finding about a body left open adds: how many bodies are open,
// and the innermost, `innermost` quoted (or "" for the top-level body), at
// `line`.
inline std::string OpenBodies(long count, const std::string& innermost, long line) {
  std::string text = "; ";
  // The top-level body is part of the count: one open child node under it makes 2.
  text += std::to_string(count);
  text += count == 1 ? " body is open, " : " bodies are open, ";
  text += innermost.empty() ? "the top-level one" : "the innermost " + innermost;
  text += " at line ";
  text += std::to_string(line);
  return text;
}

// Goes with the kind "warning", so an unclosed child makes the status 1. The agreement test finds
// unclosed bodies by the words "has no DONE", here and in the top-level text. If the wording
// changes, that search must change too, or its check of the closed outline is skipped.
inline const std::string kNoDoneChild =
    "this node's body has no DONE, the end of the input closes it";
// Goes with the kind "note": an outline that lacks nothing but its last DONE and STOP keeps status
// 0.
inline const std::string kNoDoneTop =
    "the top-level body has no DONE, the end of the input closes it";
inline const std::string kNoStop = "no STOP, the end of the input ends the document";
inline const std::string kTwoNeverRead =
    "2 lines from here to the end are never read (STOP at line 3 ends the document)";
// The line that holds the Ctrl-Z is counted too. The agreement test looks for "Ctrl-Z" in the text
// to decide where reading stopped: at the first 0x1A byte, not at the start of the reported line.
inline const std::string kTwoNeverReadAfterCtrlZ =
    "Ctrl-Z (0x1A) ends the input: 2 lines from here to the end are never read";
// A line that runs past the reader's block is read in pieces.
inline constexpr std::size_t kBlock = RecordReader::kBlockSize;
// Reported at column 6, since "NODE " fills the first five. It is a note, so a titled outline
// still has status 0.
inline const std::string kTopText =
    "the top-level node's text is not used: its body acts on the host's Node";

// A chain of `levels` child NODEs under a top-level one, none closed: the
// first 256 are named one by one, any deeper ones counted in one finding.
inline CheckCase OpenChain(const char* name, int levels) {
  // Status 1 comes from the warnings about the children, so `levels` must be at least 1. With 0
  // there would be no warning, and the innermost body would be the top-level one.
  CheckCase test{name, "NODE\n", {}, 1};
  for (int i = 0; i < levels; ++i) test.input += "NODE x\n";
  const std::string open = OpenBodies(levels + 1, "'x'", levels + 1);
  // Bodies are named from the outside in, so the top-level note comes before the children's
  // warnings.
  test.findings.push_back(At(1, 1, "note", kNoDoneTop + open));
  for (int i = 0; i < levels && i < 256; ++i) {
    test.findings.push_back(At(i + 2, 1, "warning", kNoDoneChild + open));
  }
  // With 257 levels one node is left over, with 300 there are 44. The row with 256 levels shows
  // that no such finding appears when the limit is just reached.
  if (levels > 256) {
    std::string more = std::to_string(levels - 256);
    // The agreement test relies on this wording. "1 more node inside it has no DONE either"
    // contains "has no DONE" and counts as one body. The plural form misses that match, so the
    // test reads its number instead: 1 + 256 + 44 = 301 bodies for 300 levels.
    more += levels - 256 == 1 ? " more node inside it has" : " more nodes inside it have";
    more += " no DONE either";
    test.findings.push_back(At(257, "warning", more + open));
  }
  test.findings.push_back(At(levels + 1, "note", kNoStop));
  // Five statements a node although no DONE is in the input, because the end of the input closes
  // the bodies. The nodes all nest, so the depth equals their number: 300 levels give 1500
  // statements and depth 300.
  test.findings.push_back(Summary(levels, 3 * levels + 2 * levels, levels));
  return test;
}

// `count` texts in Latin-1 and then one in UTF-8: the first are reported
// once the file shows it is UTF-8, the first 100 of them one by one.
inline CheckCase ForeignTexts(int count) {
  // `count` must be at least 1 for status 1, since the UTF-8 text by itself gives no warning.
  CheckCase test{"Latin-1 texts before a UTF-8 one", "NODE\n", {}, 1};
  for (int i = 0; i < count; ++i) test.input += "NODE caf\xE9\nDONE\n";
  // This text is what turns the earlier ones into findings. A file with nothing but Latin-1 texts
  // gets none, as a row of the table shows.
  test.input += "NODE caf\xC3\xA9\nDONE\nDONE\nSTOP\n";
  // Column 9 is byte 4 of the text, which starts at column 6: 6 + 4 - 1.
  for (int i = 0; i < count && i < 100; ++i) {
    test.findings.push_back(
        At(2 + 2 * i, 9, "warning",
           "text is not valid UTF-8 (byte 0xE9 at byte 4), though the file's other texts are"));
  }
  // Written for two or more texts left over, as the sentence has only the plural. A count of 102
  // gives "2 more texts".
  if (count > 100) {
    std::string more = std::to_string(count - 100);
    more += " more texts are not valid UTF-8 either";
    test.findings.push_back(At(2 + 2 * 99, "warning", more));
  }
  // The UTF-8 node counts too, and the nodes are siblings, so the depth stays 1. A count of 102
  // gives 103 nodes and 515 statements.
  test.findings.push_back(Summary(count + 1, 5 * (count + 1), 1));
  return test;
}

// A Latin-1 text, then more findings than are held behind it, then a UTF-8
// text: the findings go out in line order, and the Latin-1 text's at the end.
inline CheckCase HeldTooMany() {
  CheckCase test{"more findings than are held behind a text not yet judged",
                 "NODE\nNODE caf\xE9\nDONE\n",
                 {},
                 1};
  // Must stay large enough to overflow what the checker holds back. With few findings they would
  // all wait, and the Latin-1 text's would come out first, in line order, as in the shorter rows.
  constexpr int kLines = 4000;  // About 450 KB of findings.
  for (int i = 0; i < kLines; ++i) {
    // A lower-case keyword gives a finding but no node, so these lines add nothing to the summary.
    test.input += "node x\n";
    test.findings.push_back(
        At(4 + i, 1, "warning",
           "keyword 'node' in the wrong case, line passed over (keywords are upper case: 'NODE')"));
  }
  test.input += "NODE caf\xC3\xA9\nDONE\nDONE\nSTOP\n";
  test.findings.push_back(
      At(2, 9, "warning",
         "text is not valid UTF-8 (byte 0xE9 at byte 4), though the file's other texts are"));
  // Two nodes, the Latin-1 and the UTF-8 one, at five statements each.
  test.findings.push_back(Summary(2, 10, 1));
  return test;
}

// More statements than fpc takes in one procedure.
inline CheckCase ManyStatements() {
  // Status 0, as the only findings are two notes.
  CheckCase test{"more statements than one procedure takes", "NODE\n", {}, 0};
  // Just past the limit: 6540 nodes would make exactly 32,700. The finding below spells out 32705,
  // so it has to change along with this number.
  constexpr int kNodes = 6541;  // 5 statements each: 32,705.
  for (int i = 0; i < kNodes; ++i) test.input += "NODE n\nDONE\n";
  // Closes the top-level body and ends the document, so that no finding about a missing DONE or
  // STOP joins the two expected.
  test.input += "DONE\nSTOP\n";
  // Written without At() because it concerns the whole file and has no line number. It comes
  // before the summary, which is the last finding in each row.
  test.findings.push_back(
      ": note: 32705 statements are more than fpc takes in one procedure "
      "(about 32,700): split them (/usr/share/doc/zeth2pas/examples/split_tree.sh, or "
      "examples/split_tree.sh in a source tree)");
  test.findings.push_back(Summary(kNodes, 5 * kNodes, 1));
  return test;
}

// A TYPE argument of 1 MiB, longer than the output buffer: its finding
// quotes the first bytes and says how long it is.
inline CheckCase LongTypeArgument() {
  // Parentheses, not braces, select the constructor that takes a count and a character. The
  // length, 1048576, is written out again in the finding.
  const std::string argument(std::size_t{1} << 20, 'x');
  CheckCase test{
      "an argument longer than the output buffer, quoted as an excerpt", "NODE\nTYPE ", {}, 1};
  test.input += argument;
  test.input += "\nDONE\nSTOP\n";
  // Column 6 is where the argument starts. The quote closes after 32 bytes and the dots stand
  // outside it, so they cannot be taken for part of the argument. Short arguments, as in the rows
  // with 'normal' or 'KIND', are quoted whole and without a length.
  test.findings.push_back(At(2, 6, "warning",
                             "'TYPE' argument '" + argument.substr(0, 32) +
                                 "'... (1048576 bytes) is neither NORMAL nor TICKABLE, the kind "
                                 "is not set"));
  // All zero: there is no child node, and a TYPE whose argument is not one of the two words writes
  // no statement.
  test.findings.push_back(Summary(0, 0, 0));
  return test;
}

// Builds the whole table anew at each call, the 1 MiB argument and the long generated inputs
// included. The first in-process test calls it once per read size, so large rows cost time and
// memory three times there.
inline std::vector<CheckCase> CheckCases() {
  using namespace std::string_literals;
  // Its 15 statements add up from the records: two child nodes at 5 each, the two TYPE records and
  // the TICK at 1 each, and the OPEN at 2. The apostrophe in "Don't forget" must lead to no
  // finding.
  const std::string example =
      "NODE My outline\nTYPE NORMAL\nOPEN\nNODE Shopping\nTYPE TICKABLE\nTICK\nDONE\n"
      "NODE Don't forget\nDONE\nDONE\nSTOP\n";
  // Puts a two-byte character on either side of the literal's break after byte 78. After 77
  // letters it fills bytes 78 and 79 and is split, which is reported at column 84, where byte 79
  // stands (79 + 5). With one more letter it starts at byte 79, the break falls before it, and
  // there is no finding.
  const std::string text77(77, 'a');
  return {
      // Harmless variations.
      {"the example's top-level text, a note only",
       example,
       {At(1, 6, "note", kTopText), Summary(2, 15, 1)},
       0},
      {"CR LF line ends",
       "NODE\r\nNODE a\r\nTICK\r\nDONE\r\nDONE\r\nSTOP\r\n",
       {Summary(1, 6, 1)},
       0},
      {"lone CR line ends", "NODE\rNODE a\rTICK\rDONE\rDONE\rSTOP\r", {Summary(1, 6, 1)}, 0},
      {"tab after the keyword, argument unused after TICK",
       "NODE\nNODE\ta\nTYPE\tNORMAL\nTICK!\nDONE\nDONE\nSTOP\n",
       {Summary(1, 7, 1)},
       0},
      {"no final line end", "NODE\nNODE a\nDONE\nDONE\nSTOP", {Summary(1, 5, 1)}, 0},
      {"Ctrl-Z as the last byte",
       "NODE\r\nNODE a\r\nDONE\r\nDONE\r\nSTOP\r\n\x1A",
       {Summary(1, 5, 1)},
       0},
      {"no STOP, Ctrl-Z as the last byte",
       "NODE\r\nNODE a\r\nDONE\r\nDONE\r\n\x1A",
       {At(4, "note", kNoStop), Summary(1, 5, 1)},
       0},
      {"Ctrl-Z marks, then only line ends",
       "NODE\nDONE\nSTOP\n\x1A\r\n\x1A\x1A\n",
       {Summary(0, 0, 0)},
       0},
      {"empty lines and lines of blanks",
       "\nNODE\n\n \n \t \n    \n\t\t\t\t\t\nDONE\n\nSTOP\n\n  \n",
       {Summary(0, 0, 0)},
       0},
      {"missing final DONE and STOP, notes only",
       "NODE\nNODE a\nDONE\n",
       {At(1, 1, "note", kNoDoneTop + OpenBodies(1, "", 1)), At(3, "note", kNoStop),
        Summary(1, 5, 1)},
       0},
      {"Latin-1 texts only", "NODE\nNODE caf\xE9\nDONE\nDONE\nSTOP\n", {Summary(1, 5, 1)}, 0},
      {"empty input",
       "",
       {": note: the input is empty: the tree gets no node", Summary(0, 0, 0)},
       0},
      // Lines passed over.
      {"line too short",
       "NODE\nab\nDONE\nSTOP\n",
       {At(2, "warning", "line too short for a record (2 characters), passed over"),
        Summary(0, 0, 0)},
       1},
      {"keyword after leading blanks",
       "NODE\n  NODE x\n\tDONE\nDONE\nSTOP\n",
       {At(2, 3, "warning",
           "keyword 'NODE' after leading blanks, line passed over (keywords start in column 1)"),
        At(3, 2, "warning",
           "keyword 'DONE' after leading blanks, line passed over (keywords start in column 1)"),
        Summary(0, 0, 0)},
       1},
      {"keyword in the wrong case",
       "NODE\nnode x\nDone\nDONE\nSTOP\n",
       {At(2, 1, "warning",
           "keyword 'node' in the wrong case, line passed over (keywords are upper case: 'NODE')"),
        At(3, 1, "warning",
           "keyword 'Done' in the wrong case, line passed over (keywords are upper case: 'DONE')"),
        Summary(0, 0, 0)},
       1},
      {"a keyword's letters but the first in any case",
       "NODE\nXode a\nxONE a\nDONE\nSTOP\n",
       {At(2, 1, "warning", "unknown keyword 'Xode', line passed over (did you mean 'NODE'?)"),
        At(3, 1, "warning", "unknown keyword 'xONE', line passed over (did you mean 'DONE'?)"),
        Summary(0, 0, 0)},
       1},
      {"unknown keywords, 8-bit bytes quoted",
       "NODE\nNOTE x\nN\xC9UD\nDONE\nSTOP\n",
       {At(2, 1, "warning", "unknown keyword 'NOTE', line passed over (did you mean 'NODE'?)"),
        At(3, 1, "warning", "unknown keyword 'N\\xC9UD', line passed over"), Summary(0, 0, 0)},
       1},
      {"unknown keywords at the bounds of printable ASCII",
       "~ODE x\n\x7FODE x\nN DE x\nN\x1F"
       "DE x\nNODE\nDONE\nSTOP\n",
       {At(1, 1, "warning", "unknown keyword '~ODE', line passed over (did you mean 'NODE'?)"),
        At(2, 1, "warning", "unknown keyword '\\x7FODE', line passed over (did you mean 'NODE'?)"),
        At(3, 1, "warning", "unknown keyword 'N DE', line passed over"),
        At(4, 1, "warning", "unknown keyword 'N\\x1FDE', line passed over (did you mean 'NODE'?)"),
        Summary(0, 0, 0)},
       1},
      {"body keywords at the top level",
       "TYPE NORMAL\nTICK\nOPEN\nDONE\nNODE\nDONE\nSTOP\n",
       {At(1, 1, "warning", "'TYPE' at the top level, passed over (it acts only inside a body)"),
        At(2, 1, "warning", "'TICK' at the top level, passed over (it acts only inside a body)"),
        At(3, 1, "warning", "'OPEN' at the top level, passed over (it acts only inside a body)"),
        At(4, 1, "warning", "'DONE' at the top level, passed over (no body is open)"),
        Summary(0, 0, 0)},
       1},
      {"STOP inside a body",
       "NODE\nNODE a\nSTOP\nDONE\nDONE\nSTOP\n",
       {At(3, 1, "warning",
           "'STOP' inside a body, passed over (it ends the document only at the top level)" +
               OpenBodies(2, "'a'", 2)),
        Summary(1, 5, 1)},
       1},
      {"TYPE arguments that miss the two words",
       "NODE\nTYPE normal\nTYPE NORMAL \nTYPE  tickable\nTYPE KIND\nTYPE\nDONE\nSTOP\n",
       {At(2, 6, "warning",
           "'TYPE' argument 'normal' is neither NORMAL nor TICKABLE, the kind is not set (it "
           "differs only in case)"),
        At(3, 6, "warning",
           "'TYPE' argument 'NORMAL ' is neither NORMAL nor TICKABLE, the kind is not set (it "
           "differs only in blanks)"),
        At(4, 6, "warning",
           "'TYPE' argument ' tickable' is neither NORMAL nor TICKABLE, the kind is not set (it "
           "differs in case and blanks)"),
        At(5, 6, "warning",
           "'TYPE' argument 'KIND' is neither NORMAL nor TICKABLE, the kind is not set"),
        At(6, 1, "warning",
           "'TYPE' argument '' is neither NORMAL nor TICKABLE, the kind is not set"),
        Summary(0, 0, 0)},
       1},
      {"character 5 dropped",
       "NODE\nTYPE:NORMAL\nNODEXhello\nDONE\nDONE\nSTOP\n",
       {At(2, 5, "warning", "character 5 ':' is dropped (the argument starts at character 6)"),
        At(3, 5, "warning", "character 5 'X' is dropped (the argument starts at character 6)"),
        Summary(1, 6, 1)},
       1},
      {"near misses of keywords",
       "NODE\nNODE a\nEND\nNDOE b\nNOD\nTCK\nDONE\nSTOP\n",
       {At(3, "warning",
           "line too short for a record (3 characters), passed over (did you mean 'DONE'?)"),
        At(4, 1, "warning", "unknown keyword 'NDOE', line passed over (did you mean 'NODE'?)"),
        At(5, "warning",
           "line too short for a record (3 characters), passed over (did you mean 'NODE'?)"),
        At(6, "warning",
           "line too short for a record (3 characters), passed over (did you mean 'TICK'?)"),
        At(8, 1, "warning",
           "'STOP' inside a body, passed over (it ends the document only at the top level)" +
               OpenBodies(1, "", 1)),
        At(1, 1, "note", kNoDoneTop + OpenBodies(1, "", 1)), At(8, "note", kNoStop),
        Summary(1, 5, 1)},
       1},
      {"a no-break space as character 5, in UTF-8 and in Latin-1, in a UTF-8 file",
       "NODE\nNODE\xC2\xA0"
       "caf\xC3\xA9\nDONE\nNODE\xA0"
       "Milk\nDONE\nNODE \xC3\xA9t\xC3\xA9\nDONE\nDONE\nSTOP\n",
       {At(2, 5, "warning",
           "character 5 is a no-break space (bytes 0xC2 0xA0), not a blank: the argument starts "
           "at character 6 (type a space)"),
        At(4, 5, "warning",
           "character 5 is a no-break space (byte 0xA0), not a blank: the argument starts at "
           "character 6 (type a space)"),
        Summary(3, 15, 1)},
       1},
      // How the file is encoded.
      {"UTF-8 byte order mark",
       "\xEF\xBB\xBFNODE\nNODE a\nDONE\nDONE\nSTOP\n",
       {At(1, 1, "warning",
           "UTF-8 byte order mark: the first line's keyword is read with it, and the line is "
           "passed over"),
        At(2, 6, "note", kTopText),
        At(4, 1, "warning", "'DONE' at the top level, passed over (no body is open)"),
        Summary(0, 0, 0)},
       1},
      {"a UTF-8 byte order mark alone on the first line",
       "\xEF\xBB\xBF\nNODE\nDONE\nSTOP\n",
       {Summary(0, 0, 0)},
       0},
      {"a UTF-8 byte order mark and blanks on the first line",
       "\xEF\xBB\xBF \t\nNODE\nDONE\nSTOP\n",
       {Summary(0, 0, 0)},
       0},
      {"UTF-16 with a byte order mark",
       "\xFF\xFEN\0O\0D\0E\0\r\0\n\0S\0T\0O\0P\0\r\0\n\0"s,
       {At(1, "warning", "the file looks like UTF-16: no record can be read (convert it to UTF-8)"),
        Summary(0, 0, 0)},
       1},
      {"UTF-16: a byte order mark alone on the first line",
       "\xFF\xFE\nNODE\nDONE\n",
       {At(1, "warning", "the file looks like UTF-16: no record can be read (convert it to UTF-8)"),
        Summary(0, 0, 0)},
       1},
      {"UTF-16: a first line of a NUL and a letter",
       "\0a\nNODE\nDONE\n"s,
       {At(1, "warning", "the file looks like UTF-16: no record can be read (convert it to UTF-8)"),
        Summary(0, 0, 0)},
       1},
      {"not UTF-16: a first line of two letters",
       "AB\nNODE\nDONE\nSTOP\n",
       {At(1, "warning", "line too short for a record (2 characters), passed over"),
        Summary(0, 0, 0)},
       1},
      {"UTF-16 without a byte order mark",
       "N\0O\0D\0E\0\r\0\n\0N\0O\0D\0E\0 \0a\0\r\0\n\0"s,
       {At(1, "warning", "the file looks like UTF-16: no record can be read (convert it to UTF-8)"),
        Summary(0, 0, 0)},
       1},
      // Records never read.
      {"two outlines joined: the second after STOP",
       "NODE\nNODE a\nDONE\nDONE\nSTOP\n\nNODE\nNODE b\nDONE\nDONE\nSTOP\n",
       {At(7, "warning",
           "5 lines from here to the end are never read (STOP at line 5 ends the "
           "document)"),
        Summary(1, 5, 1)},
       1},
      {"a Ctrl-Z inside a line",
       "NODE\nNODE ab\x1A"
       "cd\nDONE\nDONE\nSTOP\n",
       {At(2, "warning",
           "Ctrl-Z (0x1A) ends the input: 4 lines from here to the end are never "
           "read"),
        At(1, 1, "note", kNoDoneTop + OpenBodies(2, "'ab'", 2)),
        At(2, 1, "warning", kNoDoneChild + OpenBodies(2, "'ab'", 2)), At(2, "note", kNoStop),
        Summary(1, 5, 1)},
       1},
      {"a Ctrl-Z at the start of a line",
       "NODE\nDONE\n\x1ASTOP\n\x1A\nNODE\n",
       {At(3, "warning",
           "Ctrl-Z (0x1A) ends the input: 3 lines from here to the end are never "
           "read"),
        At(2, "note", kNoStop), Summary(0, 0, 0)},
       1},
      {"two Ctrl-Z bytes in one line",
       "NODE\nDONE\n\x1A"
       "ab\x1A"
       "cd\nef\n",
       {At(3, "warning",
           "Ctrl-Z (0x1A) ends the input: 2 lines from here to the end are never "
           "read"),
        At(2, "note", kNoStop), Summary(0, 0, 0)},
       1},
      {"STOP, then a Ctrl-Z, then records",
       "NODE\nDONE\nSTOP\n\x1A\nNODE\n",
       {At(5, "warning",
           "1 line from here to the end is never read (STOP at line 3 ends the "
           "document)"),
        Summary(0, 0, 0)},
       1},
      // Never-read lines are counted as the reader splits lines, a Ctrl-Z
      // being a byte of its line, whether or not the last line has an end.
      {"STOP, then a line of a Ctrl-Z with no line end",
       "NODE\nDONE\nSTOP\nx\n\x1A",
       {At(4, "warning", kTwoNeverRead), Summary(0, 0, 0)},
       1},
      {"STOP, then a line of a Ctrl-Z with a line end",
       "NODE\nDONE\nSTOP\nx\n\x1A\n",
       {At(4, "warning", kTwoNeverRead), Summary(0, 0, 0)},
       1},
      {"a Ctrl-Z, then a line of a Ctrl-Z with no line end",
       "NODE\nDONE\n\x1ASTOP\n\x1A",
       {At(3, "warning", kTwoNeverReadAfterCtrlZ), At(2, "note", kNoStop), Summary(0, 0, 0)},
       1},
      {"a Ctrl-Z, then a line of a Ctrl-Z with a line end",
       "NODE\nDONE\n\x1ASTOP\n\x1A\r\n",
       {At(3, "warning", kTwoNeverReadAfterCtrlZ), At(2, "note", kNoStop), Summary(0, 0, 0)},
       1},
      {"a Ctrl-Z ends STOP's line, the rest of it stands there",
       "NODE\nDONE\nSTOP\x1Ax\ny\n",
       {At(3, "warning", kTwoNeverRead), Summary(0, 0, 0)},
       1},
      {"STOP, then a line longer than a block, its CR LF split by the block's end",
       std::string("NODE\nDONE\nSTOP\n").append(kBlock - 16, 'x').append("\r\n\x1A\x1Ay\x1A\r\n"),
       {At(4, "warning", kTwoNeverRead), Summary(0, 0, 0)},
       1},
      // Top-level bodies.
      {"several top-level bodies",
       "NODE Root\nTICK\nDONE\nNODE\nOPEN\nDONE\nNODE More\nDONE\nSTOP\n",
       {At(1, 6, "note", kTopText),
        At(4, 1, "warning", "another top-level body, acting on the same node as the one at line 1"),
        At(7, 1, "warning",
           "another top-level body, acting on the same node as the one at line 1; its text is "
           "dropped"),
        Summary(0, 3, 0)},
       1},
      // Bodies the end of the input closes.
      {"a DONE missing mid-file",
       "NODE\nNODE a\nNODE b\nDONE\nSTOP\n",
       {At(5, 1, "warning",
           "'STOP' inside a body, passed over (it ends the document only at the top level)" +
               OpenBodies(2, "'a'", 2)),
        At(1, 1, "note", kNoDoneTop + OpenBodies(2, "'a'", 2)),
        At(2, 1, "warning", kNoDoneChild + OpenBodies(2, "'a'", 2)), At(5, "note", kNoStop),
        Summary(2, 10, 2)},
       1},
      OpenChain("as deep as the kept open bodies", 256),
      OpenChain("one deeper than the kept open bodies", 257),
      OpenChain("deeper than the kept open bodies", 300),
      // Node texts.
      {"NUL byte in a text",
       "NODE\nNODE a\0b\nDONE\nDONE\nSTOP\n"s,
       {At(2, 7, "warning", "text holds a NUL byte at byte 2: fpc reads it as a blank"),
        Summary(1, 5, 1)},
       1},
      {"text longer than a short string",
       std::string("NODE\nNODE ").append(300, 'x').append("\nDONE\nDONE\nSTOP\n"),
       {At(2, 261, "note", "text of 300 bytes: a short string cuts it to 255 (use {$H+})"),
        Summary(1, 5, 1)},
       0},
      {"literal break inside a UTF-8 character",
       std::string("NODE\nNODE ")
           .append(text77)
           .append("\xC3\xA9\nNODE ")
           .append(text77)
           .append("a\xC3\xA9\nDONE\nDONE\nDONE\nSTOP\n"),
       {At(2, 84, "note",
           "the literal breaks inside a UTF-8 character after byte 78: fpc rejects it under "
           "{$codepage utf8}"),
        Summary(2, 10, 2)},
       0},
      {"a Latin-1 text in a UTF-8 file",
       "NODE\nNODE caf\xC3\xA9\nDONE\nNODE caf\xE9\nDONE\nNODE \xF0\x9F\x98\nDONE\nDONE\nSTOP\n",
       {At(4, 9, "warning",
           "text is not valid UTF-8 (byte 0xE9 at byte 4), though the file's other texts are"),
        At(6, 6, "warning",
           "text is not valid UTF-8 (byte 0xF0 at byte 1), though the file's other texts are"),
        Summary(3, 15, 1)},
       1},
      {"a text not in UTF-8 held until the file shows UTF-8, then in line order",
       "NODE\nNODE caf\xE9\nDONE\nNODE caf\xC3\xA9\nDONE\nNODE x\xE9\nDONE\nnode\n",
       {At(2, 9, "warning",
           "text is not valid UTF-8 (byte 0xE9 at byte 4), though the file's other texts are"),
        At(6, 7, "warning",
           "text is not valid UTF-8 (byte 0xE9 at byte 2), though the file's other texts are"),
        At(8, 1, "warning",
           "keyword 'node' in the wrong case, line passed over (keywords are upper case: 'NODE')"),
        At(1, 1, "note", kNoDoneTop + OpenBodies(1, "", 1)), At(8, "note", kNoStop),
        Summary(3, 15, 1)},
       1},
      {"a finding held behind a text not in UTF-8 of a file that is not UTF-8",
       "NODE\nNODE caf\xE9\nDONE\nnode\nDONE\nSTOP\n",
       {At(4, 1, "warning",
           "keyword 'node' in the wrong case, line passed over (keywords are upper case: 'NODE')"),
        Summary(1, 5, 1)},
       1},
      {"three-byte characters up to U+FFFF, and continuations out of range",
       "NODE\nNODE caf\xC3\xA9\nDONE\nNODE \xEF\xBC\xA1\xEF\x80\x80\xEF\xBF\xBF\nDONE\n"
       "NODE a\xE2\x82\x7F\nDONE\nNODE a\xE2\x82\xC0\nDONE\nNODE \xF0\x9F\x98\x7F\nDONE\n"
       "DONE\nSTOP\n",
       {At(6, 7, "warning",
           "text is not valid UTF-8 (byte 0xE2 at byte 2), though the file's other texts are"),
        At(8, 7, "warning",
           "text is not valid UTF-8 (byte 0xE2 at byte 2), though the file's other texts are"),
        At(10, 6, "warning",
           "text is not valid UTF-8 (byte 0xF0 at byte 1), though the file's other texts are"),
        Summary(5, 25, 1)},
       1},
      ForeignTexts(3),
      ForeignTexts(102),
      HeldTooMany(),
      ManyStatements(),
      LongTypeArgument(),
  };
}

}  // namespace zeth2pas::testing
