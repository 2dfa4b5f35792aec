/*
 * Turns outline records into Pascal statements. PlainTranslation takes lines from PlainLines,
 * skips to a top NODE record and translates what follows up to its DONE, passing child names
 * through PlainLiteral. A count of open children pairs each NodeStack push with one pop.
 */
#include "support/plain_outline.h"

namespace zeth2pas::testing {
namespace {

constexpr std::string_view kBreak = "' + \n    '";
constexpr std::string_view kAddStart = "  Node:=Node.AddStr('";
constexpr std::string_view kAddEnd = "');";
constexpr std::string_view kPop = "  Dec(NSP);\r\n  Node:=NodeStack[NSP];\r\n";

}  // namespace

std::string PlainLiteral(std::string_view text) {
  std::string literal;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Positions count input characters, not doubled apostrophes: the first break comes before
    // index 78, so the first piece takes 78 characters and later ones up to 79.
    if ((i + 1) % 79 == 0) literal += kBreak;
    literal += text[i];
    if (text[i] == '\'') literal += '\'';
  }
  return literal;
}

std::vector<std::string_view> PlainLines(std::string_view input) {
  std::vector<std::string_view> lines;
  std::size_t i = 0;
  while (i < input.size() && input[i] != '\x1A') {
    std::size_t end = i;
    while (end < input.size() && input[end] != '\n' && input[end] != '\r' && input[end] != '\x1A') {
      ++end;
    }
    lines.push_back(input.substr(i, end - i));
    i = end;
    if (i < input.size() && input[i] == '\n') {
      ++i;
    } else if (i < input.size() && input[i] == '\r') {
      ++i;
      if (i < input.size() && input[i] == '\n') ++i;
    }
  }
  return lines;
}

std::string PlainTranslation(std::string_view input) {
  std::vector<std::string_view> records;
  for (const std::string_view line : PlainLines(input)) {
    if (line.size() >= 4) records.push_back(line);
  }
  std::string out;
  std::size_t next = 0;
  while (next < records.size()) {
    const std::string_view top = records[next++];
    // STOP counts only between top nodes; inside one it matches no branch and is ignored.
    if (top.substr(0, 4) == "STOP") break;
    if (top.substr(0, 4) != "NODE") continue;
    std::size_t open_children = 0;
    while (next < records.size()) {
      const std::string_view record = records[next++];
      const std::string_view keyword = record.substr(0, 4);
      // Byte 4 is skipped unchecked: "NODE a" gives "a", while "NODE" alone gives an empty
      // argument.
      const std::string_view argument = record.size() > 5 ? record.substr(5) : "";
      if (keyword == "DONE") {
        // With no child open, DONE ends the top node, which was never pushed and needs no pop.
        if (open_children == 0) break;
        --open_children;
        out += kPop;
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
        out.append(kAddStart).append(PlainLiteral(argument)).append(kAddEnd).append("\r\n");
        ++open_children;
      }
    }
    // Input that ends before its DONE records still pops each child left open.
    for (; open_children > 0; --open_children) out += kPop;
  }
  return out;
}

}  // namespace zeth2pas::testing
