// The texts of the statements the converter writes and where a long
// literal breaks, each defined once: the translator writes them and the
// checker counts them. How a text is quoted is left to the translator.
#pragma once

#include <cstddef>
#include <string_view>

namespace zeth2pas {

/// The break inside a long literal: it closes the quoted piece, joins the
/// next with a plus sign and opens that one on a new line. Its LF is bare.
inline constexpr std::string_view kContinuation = "' + \n    '";
/// A break stands in front of every character of the text whose position
/// (from 1) is a multiple of kLaterPiece: the first piece holds one
/// character less than the later ones.
inline constexpr std::size_t kLaterPiece = 79;
inline constexpr std::size_t kFirstPiece = kLaterPiece - 1;

// The fixed texts, each a whole number of lines, so that one record costs
// one append.
inline constexpr std::string_view kNormal = "  Node.NodeType:=ntNormal;\r\n";
inline constexpr std::string_view kTickable = "  Node.NodeType:=ntTickable;\r\n";
inline constexpr std::string_view kTick = "  Node.Tick:=True;\r\n";
inline constexpr std::string_view kOpen = "  Node.Open:=True;\r\n  Node.WasOpen:=True;\r\n";
/// The push, then the add line up to its literal's opening apostrophe.
inline constexpr std::string_view kPushAndAdd =
    "  NodeStack[NSP]:=Node;\r\n  Inc(NSP);\r\n  Node:=Node.AddStr('";
/// The add line from its literal's closing apostrophe on.
inline constexpr std::string_view kEndAdd = "');\r\n";
inline constexpr std::string_view kPop = "  Dec(NSP);\r\n  Node:=NodeStack[NSP];\r\n";

/// How many statements `form` holds: one per line, each ending CR LF.
constexpr std::size_t StatementsIn(std::string_view form) {
  std::size_t count = 0;
  for (std::size_t at = form.find("\r\n"); at != std::string_view::npos;
       at = form.find("\r\n", at + 2)) {
    ++count;
  }
  return count;
}

}  // namespace zeth2pas
