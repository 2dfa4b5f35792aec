// What a finding of the checker is: each kind defined once, with its ID,
// its severity and its message form, and the record that the check hands to
// a renderer. Building a finding's text is left to the check, writing it
// out to the renderer (finding_format.h).
#pragma once

#include <algorithm>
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
  // Stable and short, for --ignore and the JSON form.
  std::string_view id;
  // The text as the manual's FINDINGS heads it: what the file holds stands
  // as <placeholder>, the rest is written as it stands.
  std::string_view form;
  FindingKind kind;
  Severity severity;
};

/// One row per kind, in FindingKind's order.
inline constexpr FindingKindInfo kFindingKinds[] = {
    {"short-line", "line too short for a record (<N characters>), passed over",
     FindingKind::kShortLine, Severity::kWarning},
    {"indented-keyword",
     "keyword '<KKKK>' after leading blanks, line passed over (keywords start in column 1)",
     FindingKind::kIndentedKeyword, Severity::kWarning},
    {"keyword-case",
     "keyword '<kkkk>' in the wrong case, line passed over (keywords are upper case: "
     "'<KKKK>')",
     FindingKind::kKeywordCase, Severity::kWarning},
    {"unknown-keyword", "unknown keyword '<KKKK>', line passed over", FindingKind::kUnknownKeyword,
     Severity::kWarning},
    {"body-keyword-at-top", "'<KKKK>' at the top level, passed over (it acts only inside a body)",
     FindingKind::kBodyKeywordAtTop, Severity::kWarning},
    {"done-at-top", "'DONE' at the top level, passed over (no body is open)",
     FindingKind::kDoneAtTop, Severity::kWarning},
    {"stop-in-body",
     "'STOP' inside a body, passed over (it ends the document only at the top level)",
     FindingKind::kStopInBody, Severity::kWarning},
    {"type-argument", "'TYPE' argument <'arg'> is neither NORMAL nor TICKABLE, the kind is not set",
     FindingKind::kTypeArgument, Severity::kWarning},
    {"character-5", "character 5 '<X>' is dropped (the argument starts at character 6)",
     FindingKind::kCharacter5, Severity::kWarning},
    {"no-break-space",
     "character 5 is a no-break space (<bytes>), not a blank: the argument starts at "
     "character 6 (type a space)",
     FindingKind::kNoBreakSpace, Severity::kWarning},
    {"utf8-mark",
     "UTF-8 byte order mark: the first line's keyword is read with it, and the line is passed "
     "over",
     FindingKind::kUtf8Mark, Severity::kWarning},
    {"utf16", "the file looks like UTF-16: no record can be read (convert it to UTF-8)",
     FindingKind::kUtf16, Severity::kWarning},
    {"after-stop",
     "<N lines> from here to the end <are> never read (STOP at line <S> ends the document)",
     FindingKind::kAfterStop, Severity::kWarning},
    {"after-ctrl-z",
     "Ctrl-Z (0x1A) ends the input: <N lines> from here to the end <are> never read",
     FindingKind::kAfterCtrlZ, Severity::kWarning},
    {"another-top-body", "another top-level body, acting on the same node as the one at line <F>",
     FindingKind::kAnotherTopBody, Severity::kWarning},
    {"open-body", "this node's body has no DONE, the end of the input closes it",
     FindingKind::kOpenBody, Severity::kWarning},
    {"more-open-bodies", "<N more nodes> inside it <have> no DONE either",
     FindingKind::kMoreOpenBodies, Severity::kWarning},
    {"nul-in-text", "text holds a NUL byte at byte <N>: fpc reads it as a blank",
     FindingKind::kNulInText, Severity::kWarning},
    {"not-utf8",
     "text is not valid UTF-8 (byte 0x<HH> at byte <N>), though the file's other texts are",
     FindingKind::kNotUtf8, Severity::kWarning},
    {"more-not-utf8", "<N more texts are> not valid UTF-8 either", FindingKind::kMoreNotUtf8,
     Severity::kWarning},
    {"top-text", "the top-level node's text is not used: its body acts on the host's Node",
     FindingKind::kTopText, Severity::kNote},
    {"open-top-body", "the top-level body has no DONE, the end of the input closes it",
     FindingKind::kOpenTopBody, Severity::kNote},
    {"no-stop", "no STOP, the end of the input ends the document", FindingKind::kNoStop,
     Severity::kNote},
    {"empty-input", "the input is empty: the tree gets no node", FindingKind::kEmptyInput,
     Severity::kNote},
    {"utf8-break",
     "the literal breaks inside a UTF-8 character after byte <N>: fpc rejects it under "
     "{$codepage utf8}",
     FindingKind::kUtf8Break, Severity::kNote},
    {"long-text", "text of <N> bytes: a short string cuts it to 255 (use {$H+})",
     FindingKind::kLongText, Severity::kNote},
    {"statement-limit",
     "<M> statements are more than fpc takes in one procedure (about 32,700): split them "
     "(/usr/share/doc/zeth2pas/examples/split_tree.sh, or examples/split_tree.sh in a source "
     "tree)",
     FindingKind::kStatementLimit, Severity::kNote},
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
  const auto* const found =
      std::find_if(std::begin(kFindingKinds), std::end(kFindingKinds),
                   [id](const FindingKindInfo& info) { return info.id == id; });
  if (found == std::end(kFindingKinds)) return false;
  *kind = found->kind;
  return true;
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
