// libFuzzer target: feeds any bytes through the record reader and the
// translator from memory and aborts when the output breaks a promise that
// holds for every input, or when the lines or the output differ from the
// plain reading of the rules (tests/support/plain_outline.h) for any sizes
// of the source's reads, or when the checker's count of statements and nodes
// differs from the output, or its findings from one sizes of reads to
// another. Finding inputs is left to libFuzzer (or to replay_main.cpp, which
// runs saved inputs in an ordinary build).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "node_translator.h"
#include "outline_check.h"
#include "outline_reader.h"
#include "support/captured_output.h"
#include "support/plain_outline.h"
#include "support/scripted_source.h"

namespace {

using zeth2pas::RecordReader;
using zeth2pas::testing::CapturedOutput;
using zeth2pas::testing::PlainLines;
using zeth2pas::testing::PlainTranslation;
using zeth2pas::testing::ScriptedSource;
using ReadSizes = std::vector<std::size_t>;

constexpr std::string_view kAddStart = "  Node:=Node.AddStr('";
constexpr std::string_view kAddEnd = "');";
constexpr std::string_view kBreak = "' + \n    '";
constexpr std::size_t kFirstPiece = 78;
constexpr std::size_t kLaterPiece = 79;

// Shows the offending line with its control and high bytes escaped.
[[noreturn]] void Fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "outline_fuzzer: %s: \"", what);
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      std::fputc(byte, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", byte);
    }
  }
  std::fputs("\"\n", stderr);
  std::abort();
}

void Check(bool holds, const char* what, std::string_view line = {}) {
  if (!holds) Fail(what, line);
}

std::string Translate(std::string_view input, const ReadSizes& sizes) {
  ScriptedSource source(input, sizes);
  // The reader holds a large block; keep it off the stack.
  auto reader = std::make_unique<RecordReader>(source);
  CapturedOutput output;
  zeth2pas::TranslateOutline(*reader, output.writer());
  Check(source.ReadsAfterEnd() == 0, "the source read again after the end of its data");
  return output.Text();
}

// Every line the reader hands out, as ForEachLine() gives them.
std::vector<std::string> LinesRead(std::string_view input, const ReadSizes& sizes) {
  std::vector<std::string> lines;
  ScriptedSource source(input, sizes);
  auto reader = std::make_unique<RecordReader>(source);
  reader->ForEachLine([&lines](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

std::string Findings(std::string_view input, const ReadSizes& sizes) {
  ScriptedSource source(input, sizes);
  auto reader = std::make_unique<RecordReader>(source);
  CapturedOutput output;
  zeth2pas::FindingRenderer renderer(output.writer(), zeth2pas::FindingFormat::kGnu);
  zeth2pas::CheckOutline(*reader, "f", renderer, zeth2pas::FindingChoice());
  return output.Text();
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The checker's summary counts the statements and the nodes of `reference`.
void CheckSummary(std::string_view check, std::string_view reference) {
  const std::string_view summary = "f: note: ";
  const std::size_t at =
      check.rfind(summary, 0) == 0 ? 0 : check.find(std::string("\n").append(summary));
  Check(at != std::string::npos, "no summary from the checker", check);
  const std::size_t numbers = at == 0 ? summary.size() : at + 1 + summary.size();
  unsigned long long nodes = 0, statements = 0;
  Check(std::sscanf(std::string(check.substr(numbers)).c_str(), "%llu %*[a-z], %llu %*[a-z],",
                    &nodes, &statements) == 2,
        "an unreadable summary", check);
  Check(statements == Count(reference, "\r\n"), "the checker's statement count is wrong", check);
  // A text may hold anything but a line end, so a push is counted by its line.
  Check(nodes == Count(reference, "  Inc(NSP);\r\n"), "the checker's node count is wrong", check);
}

// Checks the quoted text of an add line, between "AddStr('" and "');":
// apostrophes doubled, a break before each 79th character and nowhere
// else, no line terminator of the input. Returns the decoded text.
std::string DecodeLiteral(std::string_view literal, std::string_view line) {
  std::string text;
  std::size_t piece_length = 0;
  std::size_t piece_limit = kFirstPiece;
  std::size_t i = 0;
  while (i < literal.size()) {
    const char c = literal[i];
    Check(c != '\r' && c != '\n' && c != '\x1A', "a line terminator inside a literal", line);
    if (c != '\'') {
      text += c;
      ++piece_length;
      ++i;
    } else if (i + 1 < literal.size() && literal[i + 1] == '\'') {
      text += c;
      ++piece_length;
      i += 2;
    } else {
      Check(literal.substr(i, kBreak.size()) == kBreak, "an undoubled apostrophe in a literal",
            line);
      Check(piece_length == piece_limit, "a literal break in the wrong place", line);
      piece_length = 0;
      piece_limit = kLaterPiece;
      i += kBreak.size();
      Check(i < literal.size(), "a literal that ends with a break", line);
    }
    Check(piece_length <= piece_limit, "a literal piece too long", line);
  }
  return text;
}

// Checks that `output` holds only the converter's statements, each ending
// CR LF, with the push, pop and open lines in their groups and the pushes
// and pops balanced.
void CheckOutput(std::string_view output, std::string_view input) {
  static constexpr std::string_view kSingleLines[] = {
      "  Node.NodeType:=ntNormal;",
      "  Node.NodeType:=ntTickable;",
      "  Node.Tick:=True;",
  };
  std::size_t depth = 0;
  // What the next line must be, when the previous one fixes it.
  std::string_view due;
  bool add_due = false;
  while (!output.empty()) {
    const std::size_t cr = output.find('\r');
    Check(cr != std::string_view::npos && cr + 1 < output.size() && output[cr + 1] == '\n',
          "output that does not end with CR LF", output.substr(0, 80));
    const std::string_view line = output.substr(0, cr);
    output.remove_prefix(cr + 2);

    if (add_due) {
      Check(line.substr(0, kAddStart.size()) == kAddStart && line.size() >= kAddStart.size() + 3 &&
                line.substr(line.size() - kAddEnd.size()) == kAddEnd,
            "a push not followed by an add line", line);
      const std::string text = DecodeLiteral(
          line.substr(kAddStart.size(), line.size() - kAddStart.size() - kAddEnd.size()), line);
      Check(input.find(text) != std::string_view::npos, "a node text that is not in the input",
            line);
      add_due = false;
      continue;
    }
    Check(line.find('\n') == std::string_view::npos, "a bare LF outside a literal", line);
    if (!due.empty()) {
      Check(line == due, "a statement group broken up", line);
      if (line == "  Inc(NSP);") add_due = true;
      due = {};
      continue;
    }
    if (line == "  NodeStack[NSP]:=Node;") {
      ++depth;
      due = "  Inc(NSP);";
    } else if (line == "  Dec(NSP);") {
      Check(depth > 0, "a pop without its push", line);
      --depth;
      due = "  Node:=NodeStack[NSP];";
    } else if (line == "  Node.Open:=True;") {
      due = "  Node.WasOpen:=True;";
    } else {
      bool known = false;
      for (std::string_view single : kSingleLines) known = known || line == single;
      Check(known, "a line the converter never writes", line);
    }
  }
  Check(due.empty() && !add_due, "output that ends inside a statement group");
  Check(depth == 0, "more Inc(NSP) than Dec(NSP) lines");
}

// A fuzz input of at least kTrailer bytes ends in its parameters: two
// read sizes, then where to stretch the input and by how much. They stay
// part of the input too, so that the fixtures and examples, read whole,
// are inputs as they stand.
constexpr std::size_t kTrailer = 8;
// The stretch repeats one byte: most often a few times, but for one word in
// sixteen up to 640 KiB, a line past two of the reader's 256 KiB blocks,
// which goes to its long-line buffer. Longer ones would only slow the runs.
std::size_t StretchCount(std::size_t word) {
  return word < 0xF000 ? word % 256 : (word - 0xEFFF) * 160;
}
// Reads of one byte cost a call each: only short inputs get them.
constexpr std::size_t kSmallReadLimit = 64 * 1024;

std::size_t Word(const std::uint8_t* p) { return std::size_t{p[0]} | std::size_t{p[1]} << 8; }

// A read size from 1 byte to 1 MiB: a count of up to 1,024, scaled by a
// power of two, so that tiny, odd and block-sized reads are all likely.
std::size_t ReadSize(std::size_t word) { return (1 + (word & 0x3FF)) << (word >> 10) % 11; }

// The input with one of its bytes repeated, as the trailer says; the input
// as it is if it has no trailer.
std::string Stretched(std::string_view input, const std::uint8_t* trailer) {
  const std::size_t at = Word(trailer + 4) % (input.size() + 1);
  const std::size_t count = StretchCount(Word(trailer + 6));
  const char byte = at < input.size() ? input[at] : 'x';
  std::string stretched(input.substr(0, at));
  stretched.append(count, byte);
  stretched.append(input.substr(at));
  return stretched;
}

void CheckLines(std::string_view input, const ReadSizes& sizes) {
  const std::vector<std::string_view> plain = PlainLines(input);
  const std::vector<std::string> read = LinesRead(input, sizes);
  Check(read.size() == plain.size(), "a different number of lines than the plain reading",
        input.substr(0, 80));
  for (std::size_t i = 0; i < read.size(); ++i) {
    Check(read[i] == plain[i], "a line that differs from the plain reading", read[i]);
  }
}

void CheckAgainstPlainReading(std::string_view input, const std::string& translation,
                              const ReadSizes& sizes) {
  CheckLines(input, sizes);
  Check(Translate(input, sizes) == translation, "these read sizes change the output");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string reference = Translate(input, {4096});
  CheckOutput(reference, input);
  Check(reference == PlainTranslation(input), "the output differs from the plain reading");
  CheckLines(input, {4096});
  const std::string check = Findings(input, {4096});
  CheckSummary(check, reference);
  // A read of one line at a time leaves the longer line before it in the
  // block, past the end of the data.
  CheckAgainstPlainReading(input, reference, {ScriptedSource::kToLineEnd});
  if (size <= kSmallReadLimit) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      CheckAgainstPlainReading(input, reference, {chunk});
      Check(Findings(input, {chunk}) == check, "reading in small chunks changes the findings",
            check);
    }
  }
  if (size < kTrailer) return 0;

  // The input stretched, read in the drawn sizes in turn.
  const std::uint8_t* const trailer = data + size - kTrailer;
  const ReadSizes drawn = {ReadSize(Word(trailer)), ReadSize(Word(trailer + 2))};
  const std::string stretched = Stretched(input, trailer);
  const std::string translation = PlainTranslation(stretched);
  if (stretched.size() > kSmallReadLimit && (drawn[0] < 64 || drawn[1] < 64)) return 0;
  CheckAgainstPlainReading(stretched, translation, drawn);
  // And with a read of one byte after each pair.
  CheckAgainstPlainReading(stretched, translation, {drawn[0], drawn[1], 1});
  return 0;
}
