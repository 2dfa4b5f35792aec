// What a finding of the checker is: each kind defined once, with its ID,
// its severity and its message form, and the record that the check hands to
// a renderer. Building a finding's text is left to the check, writing it
// out to the renderer (finding_format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace zeth2pas {

enum class Severity : std::uint8_t { kWarning, kNote };

/// Every kind of finding, in the order of the table below.
enum class FindingKind : std::uint8_t {
  kShortLine,
  kIndentedKeyword,
  kKeywordCase,
  kUnknownKeyword,
  kBodyKeywordAtTop,
  kDoneAtTop,
  kStopInBody,
  kTypeArgument,
  kCharacter5,
  kNoBreakSpace,
  kUtf8Mark,
  kUtf16,
  kAfterStop,
  kAfterCtrlZ,
  kAnotherTopBody,
  kOpenBody,
  kMoreOpenBodies,
  kNulInText,
  kNotUtf8,
  kMoreNotUtf8,
  kTopText,
  kOpenTopBody,
  kNoStop,
  kEmptyInput,
  kUtf8Break,
  kLongText,
  kStatementLimit,
};

struct FindingKindInfo {
  FindingKind kind;
  // Stable and short, for --ignore and the JSON form.
  std::string_view id;
  Severity severity;
  // The text as the manual's FINDINGS heads it: what the file holds stands
  // as <placeholder>, the rest is written as it stands.
  std::string_view form;
};

/// One row per kind, in FindingKind's order.
inline constexpr FindingKindInfo kFindingKinds[] = {
    {FindingKind::kShortLine, "short-line", Severity::kWarning,
     "line too short for a record (<N characters>), passed over"},
    {FindingKind::kIndentedKeyword, "indented-keyword", Severity::kWarning,
     "keyword '<KKKK>' after leading blanks, line passed over (keywords start in column 1)"},
    {FindingKind::kKeywordCase, "keyword-case", Severity::kWarning,
     "keyword '<kkkk>' in the wrong case, line passed over (keywords are upper case: "
     "'<KKKK>')"},
    {FindingKind::kUnknownKeyword, "unknown-keyword", Severity::kWarning,
     "unknown keyword '<KKKK>', line passed over"},
    {FindingKind::kBodyKeywordAtTop, "body-keyword-at-top", Severity::kWarning,
     "'<KKKK>' at the top level, passed over (it acts only inside a body)"},
    {FindingKind::kDoneAtTop, "done-at-top", Severity::kWarning,
     "'DONE' at the top level, passed over (no body is open)"},
    {FindingKind::kStopInBody, "stop-in-body", Severity::kWarning,
     "'STOP' inside a body, passed over (it ends the document only at the top level)"},
    {FindingKind::kTypeArgument, "type-argument", Severity::kWarning,
     "'TYPE' argument <'arg'> is neither NORMAL nor TICKABLE, the kind is not set"},
    {FindingKind::kCharacter5, "character-5", Severity::kWarning,
     "character 5 '<X>' is dropped (the argument starts at character 6)"},
    {FindingKind::kNoBreakSpace, "no-break-space", Severity::kWarning,
     "character 5 is a no-break space (<bytes>), not a blank: the argument starts at "
     "character 6 (type a space)"},
    {FindingKind::kUtf8Mark, "utf8-mark", Severity::kWarning,
     "UTF-8 byte order mark: the first line's keyword is read with it, and the line is passed "
     "over"},
    {FindingKind::kUtf16, "utf16", Severity::kWarning,
     "the file looks like UTF-16: no record can be read (convert it to UTF-8)"},
    {FindingKind::kAfterStop, "after-stop", Severity::kWarning,
     "<N lines> from here to the end <are> never read (STOP at line <S> ends the document)"},
    {FindingKind::kAfterCtrlZ, "after-ctrl-z", Severity::kWarning,
     "Ctrl-Z (0x1A) ends the input: <N lines> from here to the end <are> never read"},
    {FindingKind::kAnotherTopBody, "another-top-body", Severity::kWarning,
     "another top-level body, acting on the same node as the one at line <F>"},
    {FindingKind::kOpenBody, "open-body", Severity::kWarning,
     "this node's body has no DONE, the end of the input closes it"},
    {FindingKind::kMoreOpenBodies, "more-open-bodies", Severity::kWarning,
     "<N more nodes> inside it <have> no DONE either"},
    {FindingKind::kNulInText, "nul-in-text", Severity::kWarning,
     "text holds a NUL byte at byte <N>: fpc reads it as a blank"},
    {FindingKind::kNotUtf8, "not-utf8", Severity::kWarning,
     "text is not valid UTF-8 (byte 0x<HH> at byte <N>), though the file's other texts are"},
    {FindingKind::kMoreNotUtf8, "more-not-utf8", Severity::kWarning,
     "<N more texts are> not valid UTF-8 either"},
    {FindingKind::kTopText, "top-text", Severity::kNote,
     "the top-level node's text is not used: its body acts on the host's Node"},
    {FindingKind::kOpenTopBody, "open-top-body", Severity::kNote,
     "the top-level body has no DONE, the end of the input closes it"},
    {FindingKind::kNoStop, "no-stop", Severity::kNote,
     "no STOP, the end of the input ends the document"},
    {FindingKind::kEmptyInput, "empty-input", Severity::kNote,
     "the input is empty: the tree gets no node"},
    {FindingKind::kUtf8Break, "utf8-break", Severity::kNote,
     "the literal breaks inside a UTF-8 character after byte <N>: fpc rejects it under "
     "{$codepage utf8}"},
    {FindingKind::kLongText, "long-text", Severity::kNote,
     "text of <N> bytes: a short string cuts it to 255 (use {$H+})"},
    {FindingKind::kStatementLimit, "statement-limit", Severity::kNote,
     "<M> statements are more than fpc takes in one procedure (about 32,700): split them "
     "(/usr/share/doc/zeth2pas/examples/split_tree.sh, or examples/split_tree.sh in a source "
     "tree)"},
};

inline constexpr std::size_t kFindingKindCount = std::size(kFindingKinds);

constexpr const FindingKindInfo& InfoOf(FindingKind kind) {
  return kFindingKinds[static_cast<std::size_t>(kind)];
}

static_assert(
    [] {
      for (std::size_t i = 0; i < kFindingKindCount; ++i) {
        if (static_cast<std::size_t>(kFindingKinds[i].kind) != i) return false;
      }
      return true;
    }(),
    "the table's rows stand in FindingKind's order");

/// The kind whose ID is `id`; false if there is none. Cannot fail.
constexpr bool FindingKindOfId(std::string_view id, FindingKind* kind) {
  for (const FindingKindInfo& info : kFindingKinds) {
    if (info.id == id) {
      *kind = info.kind;
      return true;
    }
  }
  return false;
}

/// One finding: where it is and what it says. `line` 0 is none (a finding
/// about the whole file); `column` 0 is none (the whole line), else the
/// 1-based byte within the line.
struct Finding {
  FindingKind kind;
  std::uint64_t line;
  std::uint64_t column;
  std::string_view text;
};

/// What the summary that ends each file's findings counts.
struct CheckSummary {
  std::uint64_t nodes;
  std::uint64_t statements;
  std::uint64_t deepest;
};

}  // namespace zeth2pas
