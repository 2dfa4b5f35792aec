// libFuzzer target: feeds any bytes through the record reader and the
// translator from memory and aborts when the output breaks a promise that
// holds for every input, or differs from a plain byte-at-a-time reading, or
// when the checker's count of statements and nodes differs from it. Finding inputs is left to
// libFuzzer (or to replay_main.cpp, which runs saved inputs in an ordinary build).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "node_translator.h"
#include "outline_check.h"
#include "outline_reader.h"
#include "output_writer.h"

namespace {

using zeth2pas::MemorySource;
using zeth2pas::OutputWriter;
using zeth2pas::RecordReader;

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

std::string Translate(std::string_view input, std::size_t chunk) {
  std::string output;
  MemorySource source(input, chunk);
  RecordReader reader(source);
  // The writer holds a large buffer; keep it off the stack.
  auto out = std::make_unique<OutputWriter>(&output);
  zeth2pas::TranslateOutline(reader, *out);
  out->Flush();
  return output;
}

std::string Findings(std::string_view input, std::size_t chunk) {
  std::string output;
  MemorySource source(input, chunk);
  RecordReader reader(source);
  auto out = std::make_unique<OutputWriter>(&output);
  zeth2pas::CheckOutline(reader, "f", *out);
  out->Flush();
  return output;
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
  Check(std::sscanf(std::string(check.substr(numbers)).c_str(), "%llu nodes, %llu statements",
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

// The rules read plainly, one byte and one record at a time, as the
// yardstick for the exact output.
std::string PlainLiteral(std::string_view text) {
  std::string literal;
  int column = 1;
  for (char c : text) {
    if (++column == 80) {
      column = 1;
      literal += kBreak;
    }
    literal += c;
    if (c == '\'') literal += c;
  }
  return literal;
}

std::string PlainTranslation(std::string_view input) {
  std::vector<std::string_view> records;
  std::size_t i = 0;
  while (i < input.size() && input[i] != '\x1A') {
    std::size_t end = i;
    while (end < input.size() && input[end] != '\n' && input[end] != '\r' && input[end] != '\x1A') {
      ++end;
    }
    if (end - i >= 4) records.push_back(input.substr(i, end - i));
    i = end;
    if (i < input.size() && input[i] == '\n') {
      ++i;
    } else if (i < input.size() && input[i] == '\r') {
      ++i;
      if (i < input.size() && input[i] == '\n') ++i;
    }
  }
  std::string out;
  std::size_t next = 0;
  while (next < records.size()) {
    const std::string_view top = records[next++];
    if (top.substr(0, 4) == "STOP") break;
    if (top.substr(0, 4) != "NODE") continue;
    std::size_t open_children = 0;
    while (next < records.size()) {
      const std::string_view record = records[next++];
      const std::string_view keyword = record.substr(0, 4);
      const std::string_view argument = record.size() > 5 ? record.substr(5) : "";
      if (keyword == "DONE") {
        if (open_children == 0) break;
        --open_children;
        out += "  Dec(NSP);\r\n  Node:=NodeStack[NSP];\r\n";
      } else if (keyword == "TYPE" && argument == "NORMAL") {
        out += "  Node.NodeType:=ntNormal;\r\n";
      } else if (keyword == "TYPE" && argument == "TICKABLE") {
        out += "  Node.NodeType:=ntTickable;\r\n";
      } else if (keyword == "TICK") {
        out += "  Node.Tick:=True;\r\n";
      } else if (keyword == "OPEN") {
        out += "  Node.Open:=True;\r\n  Node.WasOpen:=True;\r\n";
      } else if (keyword == "NODE") {
        out += "  NodeStack[NSP]:=Node;\r\n  Inc(NSP);\r\n";
        out += std::string(kAddStart) + PlainLiteral(argument) + std::string(kAddEnd) + "\r\n";
        ++open_children;
      }
    }
    for (; open_children > 0; --open_children) out += "  Dec(NSP);\r\n  Node:=NodeStack[NSP];\r\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string reference = Translate(input, 4096);
  CheckOutput(reference, input);
  if (reference != PlainTranslation(input)) {
    std::fprintf(stderr,
                 "outline_fuzzer: the output differs from the plain reading of the rules\n");
    std::abort();
  }
  const std::string check = Findings(input, 4096);
  CheckSummary(check, reference);
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (Translate(input, chunk) != reference) {
      std::fprintf(stderr, "outline_fuzzer: reading in chunks of %zu changes the output\n", chunk);
      std::abort();
    }
    if (Findings(input, chunk) != check) {
      std::fprintf(stderr, "outline_fuzzer: reading in chunks of %zu changes the findings\n",
                   chunk);
      std::abort();
    }
  }
  return 0;
}
