#include "outline_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string>

#include "byte_scan.h"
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

// The most digits a line number or a count takes.
constexpr std::size_t kMaxDigits = 20;

// 10 to the power of each index, for the digit count.
constexpr auto kPowersOfTen = [] {
  std::array<std::uint64_t, kMaxDigits> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& slot : powers) {
    slot = power;
    power *= 10;
  }
  return powers;
}();

// "00" to "99", two digits to a number's pair of places at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The number of decimal digits of `value`: log10 estimated from its bit
// width (1233 / 4096 is just above log10(2)), then put right by one
// comparison. Setting bit 0 keeps a count of 1 for 0 and changes no other
// count, as every power of ten past 1 is even.
std::size_t DecimalDigits(std::uint64_t value) {
  const std::uint64_t odd = value | 1;
  const auto estimate = static_cast<std::size_t>(std::bit_width(odd)) * 1233 >> 12;
  return estimate + (odd >= kPowersOfTen[estimate] ? 1 : 0);
}

// Writes `value` in decimal at `out`; returns the end. The digits go
// straight to their places, two at a time, so that nothing reads them back
// while their stores are still on their way.
char* PutNumber(char* out, std::uint64_t value) {
  char* const end = out + DecimalDigits(value);
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[value % 100 * 2], 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(p - 2, &kDigitPairs[value * 2], 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
}

void AppendNumber(std::string& out, std::uint64_t value) {
  char digits[kMaxDigits];
  out.append(digits, PutNumber(digits, value));
}

// `count` and the words that follow it, `one` for 1 and `many` for any other
// count, so that a finding reads "1 line ... is" and "2 lines ... are".
void AppendCount(std::string& out, std::uint64_t count, std::string_view one,
                 std::string_view many) {
  AppendNumber(out, count);
  out += ' ';
  out += count == 1 ? one : many;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned char byte) {
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

// Input bytes between apostrophes: printable ASCII as it is, all else as
// \xHH, so that a finding is plain ASCII whatever the input holds.
void AppendQuoted(std::string& out, std::string_view bytes) {
  out += '\'';
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E) {
      out += c;
    } else {
      out += "\\x";
      AppendHexByte(out, byte);
    }
  }
  out += '\'';
}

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

// The walk's consumer that writes findings.
class Checker {
 public:
  Checker(std::string_view name, OutputWriter& out) : name_(name), out_(out) {}

  // The walk's hooks.
  [[gnu::always_inline]] void Line(std::string_view line) {
    if (++line_ == 1) [[unlikely]]
      FirstLine(line);
  }
  void ShortLine(std::string_view line) {
    if (AllBlank(line) || MarkOnly(line)) return;
    std::string& text = Start();
    text += "line too short for a record (";
    AppendCount(text, line.size(), "character", "characters");
    text += "), passed over";
    Warn(line_);
  }
  void TopNode(std::string_view line) {
    const bool has_text = !LineArgument(line).empty();
    top_line_ = line_;
    in_top_body_ = true;
    if (first_top_line_ == 0) {
      first_top_line_ = line_;
      if (has_text) {
        Start() += "the top-level node's text is not used: its body acts on the host's Node";
        Note(line_);
      }
      return;
    }
    std::string& text = Start();
    text += "another top-level body, acting on the same node as the one at line ";
    AppendNumber(text, first_top_line_);
    if (has_text) text += "; its text is dropped";
    Warn(line_);
  }
  void TopStop(std::string_view) { stop_line_ = line_; }
  void TopOther(std::string_view line, std::uint32_t keyword) {
    switch (keyword) {
      case kTypeKeyword:
      case kTickKeyword:
      case kOpenKeyword:
        Start() += '\'';
        message_ += line.substr(0, kKeywordSize);
        message_ += "' at the top level, passed over (it acts only inside a body)";
        Warn(line_);
        break;
      case kDoneKeyword:
        Start() += "'DONE' at the top level, passed over (no body is open)";
        Warn(line_);
        break;
      default:
        PassedOver(line);
        break;
    }
  }
  [[gnu::always_inline]] void Push(std::string_view line) {
    ++nodes_;
    statements_ += kPushAndAddStatements;
    if (++depth_ <= kKeptOpenBodies) open_lines_[depth_ - 1] = line_;
    if (depth_ > deepest_) deepest_ = depth_;
    CheckCharacter5(line);
    CheckText(LineArgument(line));
  }
  [[gnu::always_inline]] void Pop(std::string_view) {
    --depth_;
    statements_ += kPopStatements;
  }
  void BodyDone(std::string_view) { in_top_body_ = false; }
  void Normal(std::string_view line) { SetsKind(line); }
  void Tickable(std::string_view line) { SetsKind(line); }
  void TypeOther(std::string_view line) {
    const std::string_view argument = LineArgument(line);
    std::string& text = Start();
    text += "'TYPE' argument ";
    AppendQuoted(text, argument);
    text += " is neither NORMAL nor TICKABLE, the kind is not set";
    const std::string_view trimmed = Trimmed(argument);
    const bool blanks = trimmed.size() != argument.size();
    for (const std::string_view word : {kNormalWord, kTickableWord}) {
      if (!EqualIgnoringCase(trimmed, word)) continue;
      const bool case_differs = trimmed != word;
      text += !blanks        ? " (it differs only in case)"
              : case_differs ? " (it differs in case and blanks)"
                             : " (it differs only in blanks)";
      break;
    }
    Warn(line_);
  }
  void Tick(std::string_view) { statements_ += kTickStatements; }
  void Open(std::string_view) { statements_ += kOpenStatements; }
  void BodyOther(std::string_view line, std::uint32_t keyword) {
    if (keyword == kStopKeyword) {
      Start() += "'STOP' inside a body, passed over (it ends the document only at the top level)";
      Warn(line_);
      return;
    }
    PassedOver(line);
  }
  void CloseAtEnd(std::uint64_t depth) {
    closed_at_end_ = true;
    statements_ += kPopStatements * depth;
  }

  // After the walk: the lines never read, the bodies the end closed, and the
  // summary.
  CheckResult Finish(RecordReader& reader, WalkEnd end) {
    const std::uint64_t last_read = line_;
    if (end == WalkEnd::kStop) {
      ReadAfterStop(reader);
    } else {
      ReadAfterCtrlZ(reader);
    }
    if (seen_utf8_) ReportForeignTexts();
    if (!utf16_) {
      if (closed_at_end_) ReportOpenBodies();
      if (end == WalkEnd::kEndOfInput && last_read != 0) {
        Start() += "no STOP, the end of the input ends the document";
        Note(last_read);
      }
    }
    std::string& text = Start();
    AppendCount(text, nodes_, "node", "nodes");
    text += ", ";
    AppendCount(text, statements_, "statement", "statements");
    text += ", deepest nesting ";
    AppendNumber(text, deepest_);
    text += " (the NodeStack needs ";
    AppendCount(text, deepest_, "slot", "slots");
    text += ")";
    Emit(0, "note");
    ++result_.notes;
    if (statements_ > kFpcStatementLimit) {
      std::string& over = Start();
      AppendNumber(over, statements_);
      over +=
          " statements are more than fpc takes in one procedure (about 32,700): split them "
          "(/usr/share/doc/zeth2pas/examples/split_tree.sh, or examples/split_tree.sh in a "
          "source tree)";
      Emit(0, "note");
      ++result_.notes;
    }
    return result_;
  }

 private:
  std::string& Start() {
    message_.clear();
    return message_;
  }

  // Writes message_ as a finding at `line` (0: none) of kind `kind`, in one
  // piece, so that no write splits the name.
  void Emit(std::uint64_t line, std::string_view kind) {
    const std::size_t most =
        name_.size() + kMaxDigits + kind.size() + message_.size() + sizeof ":: : \n";
    if (most > OutputWriter::kBufferSize) {
      line_text_.assign(name_);
      line_text_ += ':';
      if (line != 0) {
        AppendNumber(line_text_, line);
        line_text_ += ':';
      }
      line_text_ += ' ';
      line_text_ += kind;
      line_text_ += ": ";
      line_text_ += message_;
      line_text_ += '\n';
      out_.Append(line_text_);
      return;
    }
    char* const start = out_.Reserve(most);
    char* p = start;
    const auto put = [&p](std::string_view piece) {
      std::memcpy(p, piece.data(), piece.size());
      p += piece.size();
    };
    put(name_);
    *p++ = ':';
    if (line != 0) {
      p = PutNumber(p, line);
      *p++ = ':';
    }
    *p++ = ' ';
    put(kind);
    put(": ");
    put(message_);
    *p++ = '\n';
    out_.Commit(static_cast<std::size_t>(p - start));
  }

  void Warn(std::uint64_t line) {
    if (utf16_) return;
    Emit(line, "warning");
    ++result_.warnings;
  }
  void Note(std::uint64_t line) {
    if (utf16_) return;
    Emit(line, "note");
    ++result_.notes;
  }

  void FirstLine(std::string_view line) {
    if (LooksLikeUtf16(line)) {
      Start() += "the file looks like UTF-16: no record can be read (convert it to UTF-8)";
      Emit(1, "warning");
      ++result_.warnings;
      utf16_ = true;
      return;
    }
    utf8_mark_ = line.substr(0, kUtf8Mark.size()) == kUtf8Mark;
  }

  // Line 1 is a UTF-8 byte order mark and blanks only: nothing is lost.
  bool MarkOnly(std::string_view line) const {
    return utf8_mark_ && line_ == 1 && AllBlank(line.substr(kUtf8Mark.size()));
  }

  // A line passed over for its keyword: why.
  void PassedOver(std::string_view line) {
    if (AllBlank(line) || MarkOnly(line)) return;
    std::string& text = Start();
    if (utf8_mark_ && line_ == 1) {
      text +=
          "UTF-8 byte order mark: the first line's keyword is read with it, and the line is "
          "passed over";
      Warn(line_);
      return;
    }
    const std::string_view word = line.substr(0, kKeywordSize);
    if (IsBlank(line.front())) {
      std::string_view rest = line;
      while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
      if (rest.size() >= kKeywordSize &&
          !KeywordIgnoringCase(rest.substr(0, kKeywordSize)).empty()) {
        text += "keyword ";
        AppendQuoted(text, rest.substr(0, kKeywordSize));
        text += " after leading blanks, line passed over (keywords start in column 1)";
        Warn(line_);
        return;
      }
    } else if (const std::string_view keyword = KeywordIgnoringCase(word); !keyword.empty()) {
      text += "keyword ";
      AppendQuoted(text, word);
      text += " in the wrong case, line passed over (keywords are upper case: '";
      text += keyword;
      text += "')";
      Warn(line_);
      return;
    }
    text += "unknown keyword ";
    AppendQuoted(text, word);
    text += ", line passed over";
    Warn(line_);
  }

  void SetsKind(std::string_view line) {
    statements_ += kTypeStatements;
    CheckCharacter5(line);
  }

  // Character 5 of a line whose argument counts is dropped unseen.
  [[gnu::always_inline]] void CheckCharacter5(std::string_view line) {
    if (line.size() <= kKeywordSize || IsBlank(line[kKeywordSize])) [[likely]]
      return;
    std::string& text = Start();
    text += "character 5 ";
    AppendQuoted(text, line.substr(kKeywordSize, 1));
    text += " is dropped (the argument starts at character 6)";
    Warn(line_);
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
    if (scan.nul) {
      const void* const nul = std::memchr(text.data(), '\0', text.size());
      std::string& message = Start();
      message += "text holds a NUL byte at byte ";
      AppendNumber(message,
                   static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()) + 1);
      message += ": fpc reads it as a blank";
      Warn(line_);
    }
    // Plain ASCII reads the same in UTF-8 and in any other 8-bit set.
    if (scan.high) CheckEncoding(text, scan.simple_utf8);
    if (text.size() > kShortStringSize) {
      std::string& message = Start();
      message += "text of ";
      AppendNumber(message, text.size());
      message += " bytes: a short string cuts it to 255 (use {$H+})";
      Note(line_);
    }
  }

  // A text with bytes of 0x80 and more: UTF-8 or not, and if so, where the
  // literal's breaks fall.
  void CheckEncoding(std::string_view text, std::size_t simple_utf8) {
    const std::size_t bad =
        simple_utf8 == text.size() ? text.size() : FirstNonUtf8(text, simple_utf8);
    if (bad != text.size()) {
      const ForeignText foreign{line_, bad + 1, static_cast<unsigned char>(text[bad])};
      if (seen_utf8_) {
        ReportForeignText(foreign);
      } else if (kept_foreign_ < kKeptForeignTexts) {
        foreign_[kept_foreign_++] = foreign;
      } else {
        ++more_foreign_;
      }
      return;
    }
    seen_utf8_ = true;
    for (std::size_t at = kLaterPiece; at <= text.size(); at += kLaterPiece) {
      if ((static_cast<unsigned char>(text[at - 1]) & 0xC0) != 0x80) continue;
      std::string& message = Start();
      message += "the literal breaks inside a UTF-8 character after byte ";
      AppendNumber(message, at - 1);
      message += ": fpc rejects it under {$codepage utf8}";
      Note(line_);
      return;
    }
  }

  // The one finding that a file can hold on most of its lines, so written
  // straight into the output.
  void ReportForeignText(const ForeignText& foreign) {
    constexpr std::string_view kBefore = ": warning: text is not valid UTF-8 (byte 0x";
    constexpr std::string_view kMiddle = " at byte ";
    constexpr std::string_view kAfter = "), though the file's other texts are\n";
    const std::size_t most =
        name_.size() + 2 * kMaxDigits + kBefore.size() + kMiddle.size() + kAfter.size() + 4;
    if (utf16_) return;
    if (most > OutputWriter::kBufferSize) {
      std::string& message = Start();
      message += kBefore.substr(sizeof ": warning: " - 1);
      AppendHexByte(message, foreign.byte);
      message += kMiddle;
      AppendNumber(message, foreign.offset);
      message += kAfter.substr(0, kAfter.size() - 1);
      Warn(foreign.line);
      return;
    }
    ++result_.warnings;
    char* const start = out_.Reserve(most);
    char* p = start;
    std::memcpy(p, name_.data(), name_.size());
    p += name_.size();
    *p++ = ':';
    p = PutNumber(p, foreign.line);
    std::memcpy(p, kBefore.data(), kBefore.size());
    p += kBefore.size();
    *p++ = kHexDigits[foreign.byte >> 4];
    *p++ = kHexDigits[foreign.byte & 0xF];
    std::memcpy(p, kMiddle.data(), kMiddle.size());
    p += kMiddle.size();
    p = PutNumber(p, foreign.offset);
    std::memcpy(p, kAfter.data(), kAfter.size());
    p += kAfter.size();
    out_.Commit(static_cast<std::size_t>(p - start));
  }

  void ReportForeignTexts() {
    for (std::size_t i = 0; i < kept_foreign_; ++i) ReportForeignText(foreign_[i]);
    if (more_foreign_ == 0) return;
    std::string& message = Start();
    AppendCount(message, more_foreign_, "more text is", "more texts are");
    message += " not valid UTF-8 either";
    Warn(foreign_[kept_foreign_ - 1].line);
  }

  void ReportOpenBodies() {
    if (in_top_body_) {
      Start() += "the top-level body has no DONE, the end of the input closes it";
      Note(top_line_);
    }
    const std::uint64_t kept = std::min<std::uint64_t>(depth_, kKeptOpenBodies);
    for (std::uint64_t i = 0; i < kept; ++i) {
      Start() += "this node's body has no DONE, the end of the input closes it";
      Warn(open_lines_[i]);
    }
    if (depth_ > kKeptOpenBodies) {
      std::string& message = Start();
      AppendCount(message, depth_ - kKeptOpenBodies, "more node inside it has",
                  "more nodes inside it have");
      message += " no DONE either";
      Warn(open_lines_[kKeptOpenBodies - 1]);
    }
  }

  // Reads on past the Ctrl-Z that `where` says the reader stepped over,
  // counting lines as the reader splits them; calls `seen(line_number,
  // piece)` for each piece of a line. Ctrl-Z bytes further on are stepped
  // over too.
  template <typename Seen>
  void ReadOn(RecordReader& reader, RecordReader::CtrlZ where, Seen seen) {
    bool same_line = where == RecordReader::CtrlZ::kInLine;
    for (;;) {
      reader.ForEachLine([&](std::string_view piece) {
        if (same_line) {
          same_line = false;
        } else {
          ++line_;
        }
        seen(piece);
        return true;
      });
      where = reader.PassCtrlZ();
      if (where == RecordReader::CtrlZ::kNone) return;
      same_line = where == RecordReader::CtrlZ::kInLine;
    }
  }

  void ReadAfterStop(RecordReader& reader) {
    std::uint64_t first = 0;
    ReadOn(reader, RecordReader::CtrlZ::kAtLineStart, [&](std::string_view piece) {
      if (first == 0 && !AllBlank(piece)) first = line_;
    });
    if (first == 0) return;
    std::string& message = Start();
    AppendCount(message, line_ - first + 1, "line from here to the end is",
                "lines from here to the end are");
    message += " never read (STOP at line ";
    AppendNumber(message, stop_line_);
    message += " ends the document)";
    Warn(first);
  }

  void ReadAfterCtrlZ(RecordReader& reader) {
    const RecordReader::CtrlZ where = reader.PassCtrlZ();
    if (where == RecordReader::CtrlZ::kNone) return;
    const std::uint64_t at = where == RecordReader::CtrlZ::kInLine ? line_ : line_ + 1;
    bool something = false;
    ReadOn(reader, where, [&](std::string_view piece) { something |= !piece.empty(); });
    if (!something) return;
    std::string& message = Start();
    message += "Ctrl-Z (0x1A) ends the input: ";
    AppendCount(message, std::max(line_, at) - at + 1, "line from here to the end is",
                "lines from here to the end are");
    message += " never read";
    Warn(at);
  }

  std::string_view name_;
  OutputWriter& out_;
  CheckResult result_;
  std::string message_;
  std::string line_text_;

  std::uint64_t line_ = 0;
  bool utf16_ = false;
  bool utf8_mark_ = false;

  std::uint64_t first_top_line_ = 0;
  std::uint64_t top_line_ = 0;
  bool in_top_body_ = false;
  std::uint64_t stop_line_ = 0;
  bool closed_at_end_ = false;

  std::uint64_t nodes_ = 0;
  std::uint64_t statements_ = 0;
  std::uint64_t depth_ = 0;
  std::uint64_t deepest_ = 0;
  std::array<std::uint64_t, kKeptOpenBodies> open_lines_{};

  bool seen_utf8_ = false;
  std::array<ForeignText, kKeptForeignTexts> foreign_{};
  std::size_t kept_foreign_ = 0;
  std::uint64_t more_foreign_ = 0;
};

}  // namespace

CheckResult CheckOutline(RecordReader& reader, std::string_view name, OutputWriter& out) {
  Checker checker(name, out);
  const WalkEnd end = WalkOutline<Checker&>(reader, checker);
  return checker.Finish(reader, end);
}

}  // namespace zeth2pas
