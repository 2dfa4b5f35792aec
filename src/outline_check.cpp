#include "outline_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "byte_scan.h"
#include "finding.h"
#include "finding_format.h"
#include "outline_walk.h"
#include "statement_forms.h"
#include "utf8.h"

namespace zeth2pas {
namespace {

// Open bodies whose NODE line is kept; deeper ones are only counted.
constexpr std::size_t kKeptOpenBodies = 256;
// Texts that are not UTF-8, kept until the file shows that it otherwise is.
constexpr std::size_t kKeptForeignTexts = 100;
// A short string's length, which a longer text is cut to without {$H+}.
constexpr std::size_t kShortStringSize = 255;
// Statements in one procedure beyond which fpc gives up.
constexpr std::uint64_t kFpcStatementLimit = 32700;
// What each record costs, in the statements the converter writes for it.
constexpr std::uint64_t kPushAndAddStatements = StatementsIn(kPushAndAdd) + StatementsIn(kEndAdd);
constexpr std::uint64_t kPopStatements = StatementsIn(kPop);
constexpr std::uint64_t kOpenStatements = StatementsIn(kOpen);
constexpr std::uint64_t kTickStatements = StatementsIn(kTick);
static_assert(StatementsIn(kNormal) == StatementsIn(kTickable));
constexpr std::uint64_t kTypeStatements = StatementsIn(kNormal);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool AllBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), IsBlank); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The keyword that `word` (4 bytes) spells in any case, or "" if none.
std::string_view KeywordIgnoringCase(std::string_view word) {
  const auto* const found =
      std::find_if(std::begin(kKeywords), std::end(kKeywords),
                   [word](std::string_view keyword) { return EqualIgnoringCase(word, keyword); });
  return found == std::end(kKeywords) ? std::string_view() : *found;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The keyword that `word`, a line's first word, is one slip away from (a
// byte more, less, changed, or two swapped, in any case), or the one it is
// a known stand-in for; "" if none.
std::string_view NearMissKeyword(std::string_view word) {
  // Pascal's block end, typed for the one that closes a body.
  if (EqualIgnoringCase(word, "END")) return kKeywords[4];
  for (const std::string_view keyword : kKeywords) {
    if (word.size() + 1 < keyword.size() || word.size() > keyword.size() + 1) continue;
    const std::size_t shorter = std::min(word.size(), keyword.size());
    // The bytes that match from the front, then from the back.
    const auto same = [](char in_word, char in_keyword) { return Upper(in_word) == in_keyword; };
    const auto front = static_cast<std::size_t>(
        std::mismatch(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(shorter),
                      keyword.begin(), same)
            .first -
        word.begin());
    const auto back = static_cast<std::size_t>(
        std::mismatch(word.rbegin(), word.rbegin() + static_cast<std::ptrdiff_t>(shorter - front),
                      keyword.rbegin(), same)
            .first -
        word.rbegin());
    const std::size_t word_left = word.size() - front - back;
    const std::size_t keyword_left = keyword.size() - front - back;
    // One byte added, dropped or changed leaves at most one on each side;
    // two swapped leave the pair, crosswise.
    if (word_left <= 1 && keyword_left <= 1) return keyword;
    if (word_left == 2 && keyword_left == 2 && Upper(word[front]) == keyword[front + 1] &&
        Upper(word[front + 1]) == keyword[front]) {
      return keyword;
    }
  }
  return {};
}

// The first word of `line` after any blanks.
std::string_view FirstWord(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  std::size_t size = 0;
  while (size < line.size() && !IsBlank(line[size])) ++size;
  return line.substr(0, size);
}

// Input bytes quoted in a finding are cut to this many, with the whole
// length said, so that a finding stays short whatever the line holds.
constexpr std::size_t kExcerptSize = 32;

// A finding's text, built in place. Every part is bounded (quoted input is
// cut to an excerpt, numbers have at most 20 digits), so a fixed buffer
// holds any finding; a part that would not fit is cut, never overrun.
class MessageText {
 public:
  void Clear() { size_ = 0; }
  std::string_view View() const { return {buffer_, size_}; }

  MessageText& operator+=(std::string_view piece) {
    // Tested apart from the copy, so that a fixed piece is copied by a
    // fixed-size move rather than a call.
    const std::size_t room = size_ < kCapacity ? kCapacity - size_ : 0;
    if (piece.size() > room) [[unlikely]]
      piece = piece.substr(0, room);
    std::memcpy(buffer_ + size_, piece.data(), piece.size());
    size_ += piece.size();
    return *this;
  }
  MessageText& operator+=(char c) { return *this += std::string_view(&c, 1); }

  // Numbers and bytes go straight into the buffer, past the words' room.
  void Number(std::uint64_t value) {
    if (size_ > kCapacity + kSpare - kMaxDecimalDigits) [[unlikely]]
      return;
    size_ = static_cast<std::size_t>(PutDecimal(buffer_ + size_, value) - buffer_);
  }

  void HexByte(unsigned char byte) {
    if (size_ > kCapacity + kSpare - 2) [[unlikely]]
      return;
    size_ = static_cast<std::size_t>(PutHex(buffer_ + size_, byte, 2) - buffer_);
  }

  // `count` and the words that follow it, `one` for 1 and `many` for any
  // other count, so that a finding reads "1 line ... is" and "2 lines ...
  // are".
  void Count(std::uint64_t count, std::string_view one, std::string_view many) {
    Number(count);
    *this += ' ';
    *this += count == 1 ? one : many;
  }

  // Input bytes between apostrophes: printable ASCII as it is, all else as
  // \xHH, so that a finding is plain ASCII whatever the input holds. Of a
  // `whole` longer than `bytes` (its first bytes), the length follows.
  void Quoted(std::string_view bytes, std::uint64_t whole) {
    *this += '\'';
    for (const char c : bytes.substr(0, kExcerptSize)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte <= 0x7E) {
        *this += c;
      } else {
        *this += "\\x";
        HexByte(byte);
      }
    }
    *this += '\'';
    if (whole <= kExcerptSize) return;
    *this += "... (";
    Number(whole);
    *this += " bytes)";
  }
  void Quoted(std::string_view bytes) { Quoted(bytes, bytes.size()); }

 private:
  // Two excerpts of 4 bytes out for each in, and words around them.
  static constexpr std::size_t kCapacity = 1024;
  static_assert(std::size_t{2} * 4 * kExcerptSize + 256 < kCapacity);
  // Room past the words' for a number or two written in place.
  static constexpr std::size_t kSpare = 2 * kMaxDecimalDigits;
  char buffer_[kCapacity + kSpare] = {};
  std::size_t size_ = 0;
};

// What one pass over a node text found.
struct TextScan {
  bool high;  // A byte of 0x80 or more.
  bool nul;
  // Up to here the text is well-formed UTF-8 of one- and two-byte
  // characters; its size if all of it is. What follows is still to be
  // tested: it may hold longer characters.
  std::size_t simple_utf8;
};

static_assert(kClassifyReach - 1 <= RecordReader::kReadAhead,
              "a text's last 64 bytes are read whole, past its end");

// What one 64-byte block of a text holds, each mask limited to the text.
struct BlockScan {
  std::uint64_t high;
  std::uint64_t nul;
  // Bytes that break the one- and two-byte form: a high byte that is neither
  // lead nor continuation, a continuation not right after a lead, and the
  // place after a lead that holds no continuation (past the text's end if
  // the lead is its last byte).
  std::uint64_t bad;
  std::uint64_t carry;  // 1 if the block's byte 63 is a lead.
};

// Classifies the block at `p`, of which `left` bytes (at least 1) are the
// text's, `carry` saying whether the block before ended in a lead.
[[gnu::always_inline]] inline BlockScan ScanBlock(const char* p, std::size_t left,
                                                  std::uint64_t carry) {
  const TextClasses classes = ClassifyText64(p);
  const std::uint64_t keep = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
  const std::uint64_t high = classes.high & keep;
  const std::uint64_t lead = classes.lead2 & keep;
  const std::uint64_t continuation = classes.continuation & keep;
  // Leads and continuations are high bytes, and never both: the exclusive
  // or leaves the high bytes that are neither. Each continuation must be
  // where a lead expects one, and each place a lead expects one must hold
  // one; within the text or just past it.
  const std::uint64_t bad = (high ^ lead ^ continuation) | (continuation ^ (lead << 1 | carry));
  return {high, classes.nul & keep, bad, lead >> 63};
}

// Where the character holding the first bad byte of a block starts, `bad`
// being the block's (not zero) and `offset` its place in `text`.
std::size_t FirstBadCharacter(std::string_view text, std::size_t offset, std::uint64_t bad) {
  const std::size_t at = offset + static_cast<std::size_t>(std::countr_zero(bad));
  // Past the end: the lead that ends the text lost its continuation.
  // Else the misfit starts a character, or ends the one its lead starts.
  if (at >= text.size()) return text.size() - 1;
  if (at != 0 && (static_cast<unsigned char>(text[at - 1]) & 0xE0) == 0xC0) return at - 1;
  return at;
}

// Scans `text` 64 bytes at a time. Reads up to 63 bytes past the text's
// end, which the reader keeps readable.
TextScan ScanText(std::string_view text) {
  std::uint64_t high = 0;
  std::uint64_t nul = 0;
  std::size_t first_bad = text.size();
  std::uint64_t carry = 0;
  for (std::size_t offset = 0; offset < text.size(); offset += 64) {
    const BlockScan block = ScanBlock(text.data() + offset, text.size() - offset, carry);
    high |= block.high;
    nul |= block.nul;
    if (block.bad != 0 && first_bad == text.size()) {
      first_bad = FirstBadCharacter(text, offset, block.bad);
    }
    carry = block.carry;
  }
  // A lead that ends the text has lost its continuation.
  if (carry != 0 && first_bad == text.size()) first_bad = text.size() - 1;
  return {high != 0, nul != 0, first_bad};
}

// The offset within `word`, loaded from memory, of the first byte whose top
// bit `high` (the word masked to top bits, not zero) has set.
std::size_t FirstHighByte(std::uint64_t high) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(high)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(high)) / 8;
  }
}

// The offset of the first character of `text` that is not well-formed
// UTF-8 (a stray continuation byte, an overlong form, a surrogate, past
// U+10FFFF, a character cut off), or its size if there is none; starts at
// `from`, where a character starts.
std::size_t FirstNonUtf8(std::string_view text, std::size_t from) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  constexpr std::uint64_t kHigh = 0x8080808080808080U;
  std::size_t at = from;
  for (;;) {
    // ASCII up to the next byte of 0x80 or more, a word at a time.
    for (;;) {
      if (size - at < 8) {
        while (at < size && bytes[at] < 0x80) ++at;
        if (at == size) return size;
        break;
      }
      std::uint64_t word;
      std::memcpy(&word, bytes + at, sizeof word);
      if (const std::uint64_t high = word & kHigh; high != 0) {
        at += FirstHighByte(high);
        break;
      }
      at += 8;
    }
    // A byte of 0x80 or more: a lead, or a misfit of size 0.
    const Utf8Lead start = Utf8LeadOf(bytes[at]);
    if (start.size == 0) return at;
    const std::size_t more = start.size - std::size_t{1};
    if (size - at <= more) return at;
    for (std::size_t i = 1; i <= more; ++i) {
      if (!Utf8Continues(bytes[at], i, bytes[at + i])) return at;
    }
    at += start.size;
  }
}

// True if line 1 looks like UTF-16: a byte order mark of either order, or a
// NUL at every other byte.
bool LooksLikeUtf16(std::string_view line) {
  if (line.size() >= 2 &&
      ((line[0] == '\xFF' && line[1] == '\xFE') || (line[0] == '\xFE' && line[1] == '\xFF'))) {
    return true;
  }
  if (line.size() < 2) return false;
  for (std::size_t parity = 0; parity < 2; ++parity) {
    bool all_nul = true;
    for (std::size_t i = parity; i < line.size(); i += 2) {
      if (line[i] != '\0') {
        all_nul = false;
        break;
      }
    }
    if (all_nul) return true;
  }
  return false;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// A text that is not UTF-8, kept until the file shows what it is.
struct ForeignText {
  std::uint64_t line;
  std::size_t offset;
  unsigned char byte;
};

// An open body, kept by its depth modulo the ring's size, so that the
// innermost one can be named at any depth: the last NODE at a depth is the
// open one there as long as no deeper NODE has taken its slot since.
struct OpenBody {
  std::uint64_t depth;
  std::uint64_t line;
  std::uint64_t size;  // The whole text's; its first bytes are kept.
  char text[kExcerptSize];
};
constexpr std::size_t kOpenRing = 256;

// Findings held, rendered, while a text that is not UTF-8 waits for the
// file to show what it is; past this, they are written and the waiting
// texts reported when that is known.
constexpr std::size_t kHeldBytes = std::size_t{256} * 1024;

// The walk's consumer that makes findings.
class Checker {
 public:
  Checker(FindingRenderer& renderer, const FindingChoice& choice)
      : renderer_(renderer), choice_(choice) {}

  // The walk's hooks.
  [[gnu::always_inline]] void Line(std::string_view line) {
    if (++line_ == 1) [[unlikely]]
      FirstLine(line);
  }
  void ShortLine(std::string_view line) {
    if (AllBlank(line) || MarkOnly(line) || !Shows(FindingKind::kShortLine)) return;
    text_.Clear();
    text_ += "line too short for a record (";
    text_.Count(line.size(), "character", "characters");
    text_ += "), passed over";
    Hint(FirstWord(line));
    Report(FindingKind::kShortLine, line_, 0);
  }
  void TopNode(std::string_view line) {
    const bool has_text = !LineArgument(line).empty();
    top_line_ = line_;
    in_top_body_ = true;
    if (first_top_line_ == 0) {
      first_top_line_ = line_;
      if (has_text && Shows(FindingKind::kTopText)) {
        text_.Clear();
        text_ += "the top-level node's text is not used: its body acts on the host's Node";
        Report(FindingKind::kTopText, line_, kArgumentStart + 1);
      }
      return;
    }
    if (!Shows(FindingKind::kAnotherTopBody)) return;
    text_.Clear();
    text_ += "another top-level body, acting on the same node as the one at line ";
    text_.Number(first_top_line_);
    if (has_text) text_ += "; its text is dropped";
    Report(FindingKind::kAnotherTopBody, line_, 1);
  }
  void TopStop(std::string_view) { stop_line_ = line_; }
  // Of the walk's keywords only NODE and STOP act at the top level, so any
  // other one that comes here acts only inside a body.
  void TopOther(std::string_view line, std::uint32_t keyword) {
    if (!IsKeyword(keyword)) {
      PassedOver(line);
    } else if (keyword == kDoneKeyword) {
      if (!Shows(FindingKind::kDoneAtTop)) return;
      text_.Clear();
      text_ += "'DONE' at the top level, passed over (no body is open)";
      Report(FindingKind::kDoneAtTop, line_, 1);
    } else if (Shows(FindingKind::kBodyKeywordAtTop)) {
      text_.Clear();
      text_ += '\'';
      text_ += line.substr(0, kKeywordSize);
      text_ += "' at the top level, passed over (it acts only inside a body)";
      Report(FindingKind::kBodyKeywordAtTop, line_, 1);
    }
  }
  [[gnu::always_inline]] void Push(std::string_view line) {
    ++nodes_;
    statements_ += kPushAndAddStatements;
    ++depth_;
    if (depth_ <= kKeptOpenBodies) open_lines_[depth_ - 1] = line_;
    if (depth_ > deepest_) deepest_ = depth_;
    const std::string_view text = LineArgument(line);
    // The reader keeps bytes readable past every line, so the excerpt is a
    // copy of fixed size, whatever the text's.
    static_assert(kArgumentStart + kExcerptSize <= RecordReader::kReadAhead);
    OpenBody& open = open_ring_[depth_ % kOpenRing];
    open.depth = depth_;
    open.line = line_;
    open.size = text.size();
    std::memcpy(open.text, text.data(), kExcerptSize);
    CheckCharacter5(line);
    CheckText(text);
  }
  [[gnu::always_inline]] void Pop(std::string_view) {
    --depth_;
    statements_ += kPopStatements;
  }
  void BodyDone(std::string_view) { in_top_body_ = false; }
  void Normal(std::string_view line) { SetsKind(line); }
  void Tickable(std::string_view line) { SetsKind(line); }
  void TypeOther(std::string_view line) {
    if (!Shows(FindingKind::kTypeArgument)) return;
    const std::string_view argument = LineArgument(line);
    text_.Clear();
    text_ += "'TYPE' argument ";
    text_.Quoted(argument);
    text_ += " is neither NORMAL nor TICKABLE, the kind is not set";
    const std::string_view trimmed = Trimmed(argument);
    const bool blanks = trimmed.size() != argument.size();
    for (const std::string_view word : {kNormalWord, kTickableWord}) {
      if (!EqualIgnoringCase(trimmed, word)) continue;
      const bool case_differs = trimmed != word;
      text_ += !blanks        ? " (it differs only in case)"
               : case_differs ? " (it differs in case and blanks)"
                              : " (it differs only in blanks)";
      break;
    }
    Report(FindingKind::kTypeArgument, line_, argument.empty() ? 1 : kArgumentStart + 1);
  }
  void Tick(std::string_view) { statements_ += kTickStatements; }
  void Open(std::string_view) { statements_ += kOpenStatements; }
  // Of the walk's keywords only STOP acts at the top level alone.
  void BodyOther(std::string_view line, std::uint32_t keyword) {
    if (!IsKeyword(keyword)) {
      PassedOver(line);
      return;
    }
    if (!Shows(FindingKind::kStopInBody)) return;
    text_.Clear();
    text_ += '\'';
    text_ += line.substr(0, kKeywordSize);
    text_ += "' inside a body, passed over (it ends the document only at the top level)";
    OpenBodies();
    Report(FindingKind::kStopInBody, line_, 1);
  }
  void CloseAtEnd(std::uint64_t depth) {
    closed_at_end_ = true;
    statements_ += kPopStatements * depth;
  }

  // After the walk: the lines never read, the bodies the end closed, and the
  // summary.
  CheckResult Finish(RecordReader& reader, WalkEnd end) {
    if (holding_) Release();
    const std::uint64_t last_read = line_;
    if (end == WalkEnd::kStop) {
      ReadAfterStop(reader);
    } else {
      ReadAfterCtrlZ(reader);
    }
    if (seen_utf8_) ReportForeignTexts();
    if (!utf16_) {
      if (closed_at_end_) ReportOpenBodies();
      if (end == WalkEnd::kEndOfInput && last_read != 0 && Shows(FindingKind::kNoStop)) {
        text_.Clear();
        text_ += "no STOP, the end of the input ends the document";
        Report(FindingKind::kNoStop, last_read, 0);
      }
      if (line_ == 0 && Shows(FindingKind::kEmptyInput)) {
        text_.Clear();
        text_ += "the input is empty: the tree gets no node";
        Report(FindingKind::kEmptyInput, 0, 0);
      }
    }
    if (statements_ > kFpcStatementLimit && Shows(FindingKind::kStatementLimit)) {
      text_.Clear();
      text_.Number(statements_);
      text_ +=
          " statements are more than fpc takes in one procedure (about 32,700): split them "
          "(/usr/share/doc/zeth2pas/examples/split_tree.sh, or examples/split_tree.sh in a "
          "source tree)";
      Report(FindingKind::kStatementLimit, 0, 0);
    }
    text_.Clear();
    text_.Count(nodes_, "node", "nodes");
    text_ += ", ";
    text_.Count(statements_, "statement", "statements");
    text_ += ", deepest nesting ";
    text_.Number(deepest_);
    text_ += " (the NodeStack needs ";
    text_.Count(deepest_, "slot", "slots");
    text_ += ")";
    renderer_.WriteSummary({nodes_, statements_, deepest_}, text_.View(), result_.warnings,
                           result_.notes);
    return result_;
  }

 private:
  bool Shows(FindingKind kind) const { return !utf16_ && choice_.Shows(kind); }

  // Writes text_ as a finding, or holds it while a text waits to be judged.
  void Report(FindingKind kind, std::uint64_t line, std::uint64_t column) {
    const Finding finding{kind, line, column, text_.View()};
    if (holding_) [[unlikely]] {
      if (seen_utf8_) {
        Release();
      } else {
        Hold(finding);
        return;
      }
    }
    Count(kind);
    renderer_.Write(finding);
  }

  void Count(FindingKind kind) {
    if (InfoOf(kind).severity == Severity::kWarning) {
      ++result_.warnings;
    } else {
      ++result_.notes;
    }
  }

  // Held findings: rendered bytes up to `end`, or the waiting text `foreign`
  // (kKeptForeignTexts: the count of those past the kept ones).
  struct Held {
    std::size_t end;
    std::size_t foreign;
  };
  static constexpr std::size_t kRendered = ~std::size_t{0};

  void Hold(const Finding& finding) {
    const std::size_t most = renderer_.MostSize(finding.text.size());
    if (held_text_.size() + most > kHeldBytes) {
      // Too many to hold: what is held goes out, and the waiting texts
      // follow once the file has shown what it is.
      spilled_ = true;
      Release();
      Count(finding.kind);
      renderer_.Write(finding);
      return;
    }
    const std::size_t start = held_text_.size();
    held_text_.resize(start + most);
    const char* const end = renderer_.Render(held_text_.data() + start, finding);
    held_text_.resize(static_cast<std::size_t>(end - held_text_.data()));
    held_.push_back({held_text_.size(), kRendered});
    Count(finding.kind);
  }

  // Writes what is held in line order: the waiting texts too if the file
  // has shown itself UTF-8. Those not written stay kept.
  void Release() {
    holding_ = false;
    std::size_t start = 0;
    for (const Held& held : held_) {
      if (held.foreign == kRendered) {
        renderer_.WriteRendered(std::string_view(held_text_).substr(start, held.end - start));
        start = held.end;
      } else if (seen_utf8_) {
        if (held.foreign < kKeptForeignTexts) {
          ReportForeignText(foreign_[held.foreign]);
        } else {
          ReportMoreForeignTexts();
        }
      }
    }
    held_.clear();
    held_text_.clear();
  }

  void FirstLine(std::string_view line) {
    if (LooksLikeUtf16(line)) {
      text_.Clear();
      text_ += "the file looks like UTF-16: no record can be read (convert it to UTF-8)";
      Report(FindingKind::kUtf16, 1, 0);
      utf16_ = true;
      return;
    }
    utf8_mark_ = line.substr(0, kUtf8Mark.size()) == kUtf8Mark;
  }

  // Line 1 is a UTF-8 byte order mark and blanks only: nothing is lost.
  bool MarkOnly(std::string_view line) const {
    return utf8_mark_ && line_ == 1 && AllBlank(line.substr(kUtf8Mark.size()));
  }

  // Names the keyword that the line's first word is a near miss of.
  void Hint(std::string_view word) {
    const std::string_view keyword = NearMissKeyword(word);
    if (keyword.empty()) return;
    text_ += " (did you mean '";
    text_ += keyword;
    text_ += "'?)";
  }

  // A line passed over for its keyword: why.
  void PassedOver(std::string_view line) {
    if (AllBlank(line) || MarkOnly(line)) return;
    text_.Clear();
    if (utf8_mark_ && line_ == 1) {
      if (!Shows(FindingKind::kUtf8Mark)) return;
      text_ +=
          "UTF-8 byte order mark: the first line's keyword is read with it, and the line is "
          "passed over";
      Report(FindingKind::kUtf8Mark, line_, 1);
      return;
    }
    const std::string_view word = line.substr(0, kKeywordSize);
    if (IsBlank(line.front())) {
      std::string_view rest = line;
      while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
      if (rest.size() >= kKeywordSize &&
          !KeywordIgnoringCase(rest.substr(0, kKeywordSize)).empty()) {
        if (!Shows(FindingKind::kIndentedKeyword)) return;
        text_ += "keyword ";
        text_.Quoted(rest.substr(0, kKeywordSize));
        text_ += " after leading blanks, line passed over (keywords start in column 1)";
        Report(FindingKind::kIndentedKeyword, line_, line.size() - rest.size() + 1);
        return;
      }
    } else if (const std::string_view keyword = KeywordIgnoringCase(word); !keyword.empty()) {
      if (!Shows(FindingKind::kKeywordCase)) return;
      text_ += "keyword ";
      text_.Quoted(word);
      text_ += " in the wrong case, line passed over (keywords are upper case: '";
      text_ += keyword;
      text_ += "')";
      Report(FindingKind::kKeywordCase, line_, 1);
      return;
    }
    if (!Shows(FindingKind::kUnknownKeyword)) return;
    text_ += "unknown keyword ";
    text_.Quoted(word);
    text_ += ", line passed over";
    Hint(FirstWord(line));
    Report(FindingKind::kUnknownKeyword, line_, 1);
  }

  void SetsKind(std::string_view line) {
    statements_ += kTypeStatements;
    CheckCharacter5(line);
  }

  // Character 5 of a line whose argument counts is dropped unseen.
  [[gnu::always_inline]] void CheckCharacter5(std::string_view line) {
    if (line.size() <= kKeywordSize || IsBlank(line[kKeywordSize])) [[likely]]
      return;
    Character5(line);
  }

  [[gnu::noinline]] void Character5(std::string_view line) {
    // A no-break space, as some editors and word processors put between
    // words: in UTF-8 its second byte starts the argument.
    const bool utf8_space = line.substr(kKeywordSize, 2) == "\xC2\xA0";
    if (utf8_space) no_break_line_ = line_;
    if (utf8_space || line[kKeywordSize] == '\xA0') {
      if (!Shows(FindingKind::kNoBreakSpace)) return;
      text_.Clear();
      text_ += "character 5 is a no-break space (";
      text_ += utf8_space ? "bytes 0xC2 0xA0" : "byte 0xA0";
      text_ += "), not a blank: the argument starts at character 6 (type a space)";
      Report(FindingKind::kNoBreakSpace, line_, kKeywordSize + 1);
      return;
    }
    if (!Shows(FindingKind::kCharacter5)) return;
    text_.Clear();
    text_ += "character 5 ";
    text_.Quoted(line.substr(kKeywordSize, 1));
    text_ += " is dropped (the argument starts at character 6)";
    Report(FindingKind::kCharacter5, line_, kKeywordSize + 1);
  }

  // A child's text: what fpc would make of it. Most texts are ASCII, or
  // UTF-8 of one- and two-byte characters, and fit in one block, shorter
  // than a literal's piece: those take one block's scan and no branch on
  // their bytes but the one that finds nothing to report.
  [[gnu::always_inline]] void CheckText(std::string_view text) {
    static_assert(64 < kLaterPiece, "a text of one block has no literal break");
    if (text.size() > 64) [[unlikely]] {
      CheckUnusualText(text, ScanText(text));
      return;
    }
    if (text.empty()) return;
    const BlockScan block = ScanBlock(text.data(), text.size(), 0);
    if ((block.nul | block.bad | block.carry) == 0) [[likely]] {
      seen_utf8_ |= block.high != 0;
      return;
    }
    CheckUnusualBlock(text, block);
  }

  // A text of one block that holds a NUL or is not of the simple form.
  [[gnu::noinline]] void CheckUnusualBlock(std::string_view text, const BlockScan& block) {
    std::size_t first_bad = text.size();
    if (block.bad != 0) {
      first_bad = FirstBadCharacter(text, 0, block.bad);
    } else if (block.carry != 0) {
      first_bad = text.size() - 1;
    }
    CheckUnusualText(text, {block.high != 0, block.nul != 0, first_bad});
  }

  [[gnu::noinline]] void CheckUnusualText(std::string_view text, TextScan scan) {
    if (scan.nul && Shows(FindingKind::kNulInText)) {
      const void* const nul = std::memchr(text.data(), '\0', text.size());
      const std::size_t at =
          static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()) + 1;
      text_.Clear();
      text_ += "text holds a NUL byte at byte ";
      text_.Number(at);
      text_ += ": fpc reads it as a blank";
      Report(FindingKind::kNulInText, line_, kArgumentStart + at);
    }
    // Plain ASCII reads the same in UTF-8 and in any other 8-bit set.
    if (scan.high) CheckEncoding(text, scan.simple_utf8);
    if (text.size() > kShortStringSize && Shows(FindingKind::kLongText)) {
      text_.Clear();
      text_ += "text of ";
      text_.Number(text.size());
      text_ += " bytes: a short string cuts it to 255 (use {$H+})";
      Report(FindingKind::kLongText, line_, kArgumentStart + kShortStringSize + 1);
    }
  }

  // A text with bytes of 0x80 and more: UTF-8 or not, and if so, where the
  // literal's breaks fall.
  void CheckEncoding(std::string_view text, std::size_t simple_utf8) {
    std::size_t bad = simple_utf8 == text.size() ? text.size() : FirstNonUtf8(text, simple_utf8);
    // The second byte of a no-break space as character 5 has its finding.
    if (bad == 0 && no_break_line_ == line_) bad = FirstNonUtf8(text, 1);
    if (bad != text.size()) {
      if (!Shows(FindingKind::kNotUtf8)) return;
      const ForeignText foreign{line_, bad + 1, static_cast<unsigned char>(text[bad])};
      if (seen_utf8_) {
        if (holding_) Release();
        ReportForeignText(foreign);
      } else if (kept_foreign_ < kKeptForeignTexts) {
        foreign_[kept_foreign_] = foreign;
        // Held in line order among the findings that follow, unless
        // those have already had to go out.
        if (!spilled_) {
          holding_ = true;
          held_.push_back({held_text_.size(), kept_foreign_});
          if (kept_foreign_ + 1 == kKeptForeignTexts) {
            held_.push_back({held_text_.size(), kKeptForeignTexts});
          }
        }
        ++kept_foreign_;
      } else {
        ++more_foreign_;
      }
      return;
    }
    seen_utf8_ = true;
    for (std::size_t at = kLaterPiece; at <= text.size(); at += kLaterPiece) {
      if ((static_cast<unsigned char>(text[at - 1]) & 0xC0) != 0x80) continue;
      if (!Shows(FindingKind::kUtf8Break)) return;
      text_.Clear();
      text_ += "the literal breaks inside a UTF-8 character after byte ";
      text_.Number(at - 1);
      text_ += ": fpc rejects it under {$codepage utf8}";
      Report(FindingKind::kUtf8Break, line_, kArgumentStart + at);
      return;
    }
  }

  void ReportForeignText(const ForeignText& foreign) {
    if (!Shows(FindingKind::kNotUtf8)) return;
    text_.Clear();
    text_ += "text is not valid UTF-8 (byte 0x";
    text_.HexByte(foreign.byte);
    text_ += " at byte ";
    text_.Number(foreign.offset);
    text_ += "), though the file's other texts are";
    Count(FindingKind::kNotUtf8);
    renderer_.Write(
        {FindingKind::kNotUtf8, foreign.line, kArgumentStart + foreign.offset, text_.View()});
  }

  void ReportMoreForeignTexts() {
    if (more_foreign_ == 0 || !Shows(FindingKind::kMoreNotUtf8)) return;
    text_.Clear();
    text_.Count(more_foreign_, "more text is", "more texts are");
    text_ += " not valid UTF-8 either";
    Count(FindingKind::kMoreNotUtf8);
    renderer_.Write(
        {FindingKind::kMoreNotUtf8, foreign_[kKeptForeignTexts - 1].line, 0, text_.View()});
  }

  // The kept texts that could not be held in line order.
  void ReportForeignTexts() {
    if (!spilled_) return;
    for (std::size_t i = 0; i < kept_foreign_; ++i) ReportForeignText(foreign_[i]);
    if (kept_foreign_ == kKeptForeignTexts) ReportMoreForeignTexts();
  }

  // How many bodies are open, and the innermost one.
  void OpenBodies() {
    text_ += "; ";
    text_.Count(depth_ + 1, "body is open", "bodies are open");
    if (depth_ == 0) {
      text_ += ", the top-level one at line ";
      text_.Number(top_line_);
      return;
    }
    const OpenBody& open = open_ring_[depth_ % kOpenRing];
    if (open.depth != depth_) return;
    text_ += ", the innermost ";
    text_.Quoted(std::string_view(open.text, std::min<std::uint64_t>(open.size, kExcerptSize)),
                 open.size);
    text_ += " at line ";
    text_.Number(open.line);
  }

  void ReportOpenBodies() {
    if (in_top_body_ && Shows(FindingKind::kOpenTopBody)) {
      text_.Clear();
      text_ += "the top-level body has no DONE, the end of the input closes it";
      OpenBodies();
      Report(FindingKind::kOpenTopBody, top_line_, 1);
    }
    const std::uint64_t kept = std::min<std::uint64_t>(depth_, kKeptOpenBodies);
    for (std::uint64_t i = 0; i < kept && Shows(FindingKind::kOpenBody); ++i) {
      text_.Clear();
      text_ += "this node's body has no DONE, the end of the input closes it";
      OpenBodies();
      Report(FindingKind::kOpenBody, open_lines_[i], 1);
    }
    if (depth_ > kKeptOpenBodies && Shows(FindingKind::kMoreOpenBodies)) {
      text_.Clear();
      text_.Count(depth_ - kKeptOpenBodies, "more node inside it has", "more nodes inside it have");
      text_ += " no DONE either";
      OpenBodies();
      Report(FindingKind::kMoreOpenBodies, open_lines_[kKeptOpenBodies - 1], 0);
    }
  }

  // Reads the rest of the input without holding a line, counting lines as
  // the reader splits them, a Ctrl-Z being a byte of its line; calls
  // `seen(piece)` for each piece of a line. `same_line`: the first piece
  // goes on with line line_, already counted. A line counts once it holds a
  // byte or ends, so a last line with no terminator counts as one with.
  template <typename Seen>
  void ReadOn(RecordReader& reader, bool same_line, Seen seen) {
    bool counted = same_line;
    reader.ForEachPieceToEnd([&](std::string_view piece, bool ends) {
      if (!counted) {
        ++line_;
        counted = true;
      }
      seen(piece);
      if (ends) counted = false;
    });
  }

  // Blanks and Ctrl-Z bytes only: a line that starts nothing never read,
  // as the end-of-file mark after STOP.
  static bool Unused(std::string_view piece) {
    return std::all_of(piece.begin(), piece.end(),
                       [](char c) { return IsBlank(c) || c == RecordReader::kCtrlZ; });
  }

  void ReadAfterStop(RecordReader& reader) {
    // A Ctrl-Z may end STOP's own line, and the bytes after it stand there.
    const bool same_line = reader.PassCtrlZ() == RecordReader::CtrlZ::kInLine;
    std::uint64_t first = 0;
    ReadOn(reader, same_line, [&](std::string_view piece) {
      if (first == 0 && !Unused(piece)) first = line_;
    });
    if (first == 0 || !Shows(FindingKind::kAfterStop)) return;
    text_.Clear();
    text_.Count(line_ - first + 1, "line from here to the end is",
                "lines from here to the end are");
    text_ += " never read (STOP at line ";
    text_.Number(stop_line_);
    text_ += " ends the document)";
    Report(FindingKind::kAfterStop, first, 0);
  }

  void ReadAfterCtrlZ(RecordReader& reader) {
    const RecordReader::CtrlZ where = reader.PassCtrlZ();
    if (where == RecordReader::CtrlZ::kNone) return;
    const bool same_line = where == RecordReader::CtrlZ::kInLine;
    const std::uint64_t at = same_line ? line_ : line_ + 1;
    bool something = false;
    ReadOn(reader, same_line, [&](std::string_view piece) {
      something |= piece.find_first_not_of(RecordReader::kCtrlZ) != std::string_view::npos;
    });
    if (!something || !Shows(FindingKind::kAfterCtrlZ)) return;
    text_.Clear();
    text_ += "Ctrl-Z (0x1A) ends the input: ";
    text_.Count(std::max(line_, at) - at + 1, "line from here to the end is",
                "lines from here to the end are");
    text_ += " never read";
    Report(FindingKind::kAfterCtrlZ, at, 0);
  }

  FindingRenderer& renderer_;
  const FindingChoice& choice_;

  std::uint64_t line_ = 0;
  std::uint64_t first_top_line_ = 0;
  std::uint64_t top_line_ = 0;
  std::uint64_t stop_line_ = 0;

  std::uint64_t nodes_ = 0;
  std::uint64_t statements_ = 0;
  std::uint64_t depth_ = 0;
  std::uint64_t deepest_ = 0;
  std::uint64_t no_break_line_ = 0;

  std::size_t kept_foreign_ = 0;
  std::uint64_t more_foreign_ = 0;
  CheckResult result_;
  // Findings held in line order behind a text not yet judged.
  std::vector<Held> held_;
  std::string held_text_;
  MessageText text_;
  std::array<std::uint64_t, kKeptOpenBodies> open_lines_{};
  std::array<ForeignText, kKeptForeignTexts> foreign_{};
  std::array<OpenBody, kOpenRing> open_ring_{};

  bool utf16_ = false;
  bool utf8_mark_ = false;
  bool in_top_body_ = false;
  bool closed_at_end_ = false;
  bool seen_utf8_ = false;
  bool holding_ = false;
  // Kept texts that could not be held, written at the end.
  bool spilled_ = false;
};

}  // namespace

CheckResult CheckOutline(RecordReader& reader, std::string_view name, FindingRenderer& renderer,
                         const FindingChoice& choice) {
  renderer.StartFile(name);
  Checker checker(renderer, choice);
  const WalkEnd end = WalkOutline<Checker&>(reader, checker);
  return checker.Finish(reader, end);
}

}  // namespace zeth2pas
