#include "outline_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "byte_scan.h"
#include "number_text.h"
#include "outline_walk.h"
#include "utf8.h"

namespace zeth2pas {
namespace {

constexpr std::size_t kLineNumberWidth = 7;
constexpr std::size_t kIndentPerLevel = 2;
constexpr std::size_t kMaxIndent = kIndentPerLevel * kIndentedLevels;
constexpr char kSpaces[] =
    "                                                                "
    "                                                                ";
static_assert(sizeof kSpaces - 1 >= kMaxIndent + 8 && sizeof kSpaces - 1 > kMaxDecimalDigits);
// A text is read a block at a time from each place, past its end.
static_assert(2 * kShownTextBytes <= RecordReader::kReadAhead + kShownTextBytes);

// The most that PutShownText() writes, and may store past its end: every
// byte shown escaped, four for one, the quotes, the cut's words and length,
// and a block stored whole past the end.
constexpr std::string_view kCutBefore = "... (";
constexpr std::string_view kCutAfter = " bytes)";
constexpr std::size_t kMaxShownText = 2 + 4 * (kShownTextBytes + 3) + kCutBefore.size() +
                                      kMaxDecimalDigits + kCutAfter.size() + kShownTextBytes;

constexpr char kHexDigits[] = "0123456789ABCDEF";

char* PutEscape(char* out, unsigned char byte) {
  out[0] = '\\';
  out[1] = 'x';
  out[2] = kHexDigits[byte >> 4];
  out[3] = kHexDigits[byte & 0xF];
  return out + 4;
}

// Shows the character at `text[at]`, whose first byte is special, and
// returns where the next one starts.
std::size_t PutSpecial(std::string_view text, std::size_t at, char** out) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte == '\\') {
    (*out)[0] = '\\';
    (*out)[1] = '\\';
    *out += 2;
    return at + 1;
  }
  const Utf8Lead lead = Utf8LeadOf(byte);
  if (lead.size < 2 || text.size() - at < lead.size) {
    *out = PutEscape(*out, byte);
    return at + 1;
  }
  for (std::size_t i = 1; i < lead.size; ++i) {
    if (!Utf8Continues(byte, i, static_cast<unsigned char>(text[at + i]))) {
      *out = PutEscape(*out, byte);
      return at + 1;
    }
  }
  // U+0080 to U+009F are control characters too: some terminals act on them.
  if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
    *out = PutEscape(*out, byte);
    *out = PutEscape(*out, static_cast<unsigned char>(text[at + 1]));
    return at + 2;
  }
  std::memcpy(*out, text.data() + at, lead.size);
  *out += lead.size;
  return at + lead.size;
}

// ShownText() at `out`, which has room for kMaxShownText bytes; reads a
// block of kShownTextBytes from each place up to the text's end, which must
// be readable. Most texts are printable ASCII with, at most, two-byte UTF-8
// characters: those are copied whole, after one test of 16 bytes at a time.
[[gnu::always_inline]] inline char* PutShownText(std::string_view text, char* out) {
  *out++ = '\'';
  const std::size_t shown = std::min(text.size(), kShownTextBytes);
  std::uint64_t special = 0;
  std::uint64_t continuation = 0;
  std::uint64_t lead = 0;
  // Unrolled, so that each shift is a constant: most texts take one or two.
  const auto classify = [&](std::size_t i) __attribute__((always_inline)) {
    const ShownClasses classes = ClassifyShown16(text.data() + 16 * i);
    special |= std::uint64_t{classes.special} << (16 * i);
    continuation |= std::uint64_t{classes.continuation} << (16 * i);
    lead |= std::uint64_t{classes.lead2} << (16 * i);
  };
  classify(0);
  if (shown > 16) {
    classify(1);
    if (shown > 32) {
      classify(2);
      if (shown > 48) classify(3);
    }
  }
  const std::uint64_t keep = shown == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << shown) - 1;
  // A continuation where a lead expects one, and only there; a lead as the
  // last byte shown is taken for a misfit, so that PutSpecial() finds where
  // its character ends.
  const std::uint64_t expected = lead << 1 | (lead & ~(keep >> 1));
  std::uint64_t bad = ((special & ~(continuation | lead)) | (continuation ^ expected)) & keep;
  static_assert(kShownTextBytes == 64, "the text shown is one block's copy");
  std::memcpy(out, text.data(), kShownTextBytes);
  // The bytes between misfits are copied already, a block from each misfit
  // on, at the place it then has; the reader keeps a block readable past
  // the text's end.
  std::size_t at = 0;
  if (bad != 0) [[unlikely]] {
    do {
      auto misfit = static_cast<std::size_t>(std::countr_zero(bad));
      if (misfit > at && (lead >> (misfit - 1) & 1) != 0) {
        // The byte after a lead is not its continuation: the lead is a misfit.
        --misfit;
      } else if ((special >> misfit & 1) == 0) {
        // Marked only for the lead before it, shown already.
        bad &= bad - 1;
        continue;
      }
      out += misfit - at;
      at = PutSpecial(text, misfit, &out);
      if (at >= shown) break;
      bad &= ~std::uint64_t{0} << at;
      std::memcpy(out, text.data() + at, kShownTextBytes);
    } while (bad != 0);
  }
  if (at < shown) {
    out += shown - at;
    at = shown;
  }
  *out++ = '\'';
  if (at < text.size()) {
    std::memcpy(out, kCutBefore.data(), kCutBefore.size());
    out = PutDecimal(out + kCutBefore.size(), text.size());
    std::memcpy(out, kCutAfter.data(), kCutAfter.size());
    out += kCutAfter.size();
  }
  return out;
}

// What a node's records set, as its line shows it: kind, tick, open.
struct Flags {
  char kind = '.';
  char tick = '.';
  char open = '.';
};

constexpr std::string_view kHostNode = "Node (the host's";
constexpr std::string_view kAgain = " again, as at line ";
constexpr std::string_view kTextBefore = "; its text ";
constexpr std::string_view kTextAfter = " is not used";
constexpr std::string_view kLater = "^ set later in its body";
constexpr std::string_view kStopInBody = "! STOP inside a body, passed over";
constexpr std::string_view kClosedAtEnd =
    "! no DONE: the end of the input closes the host Node's body";
constexpr std::string_view kAndInside = " and ";
constexpr std::string_view kInsideIt = " inside it";
constexpr std::string_view kEnd = "end";

// The longest item: the host's Node again, with a text.
constexpr std::size_t kMaxItem = kHostNode.size() + kAgain.size() + kMaxDecimalDigits +
                                 kTextBefore.size() + kMaxShownText + kTextAfter.size() + 1;
// An item copied whole, as most are this long or shorter.
constexpr std::size_t kShortItem = 96;
static_assert(kShortItem <= kMaxItem);
// The depth of a node deeper than kIndentedLevels.
constexpr std::string_view kDepthBefore = "[depth ";
constexpr std::string_view kDepthAfter = "] ";
constexpr std::size_t kMaxLine = kMaxDecimalDigits + 5 + kMaxIndent + kDepthBefore.size() +
                                 kMaxDecimalDigits + kDepthAfter.size() + kMaxItem + 1;
static_assert(kMaxLine <= OutputWriter::kBufferSize);

// The walk's consumer that writes the tree. A node's line waits until its
// flags are known: its first child, a STOP in its body, its DONE or the end
// of the input; the records after that are shown as they come.
class TreeWriter {
 public:
  explicit TreeWriter(OutputWriter& out) : out_(out) {
    std::memcpy(number_text_, kSpaces, sizeof number_text_);
    number_text_[sizeof number_text_ - 1] = '0';
  }

  [[gnu::always_inline]] void Line(std::string_view) { ++line_; }
  void ShortLine(std::string_view) {}
  void TopNode(std::string_view line) {
    char* p = item_;
    p = Put(p, kHostNode);
    if (first_top_line_ == 0) {
      first_top_line_ = line_;
    } else {
      p = Put(p, kAgain);
      p = PutDecimal(p, first_top_line_);
    }
    const std::string_view text = LineArgument(line);
    if (!text.empty()) {
      p = Put(p, kTextBefore);
      p = PutShownText(text, p);
      p = Put(p, kTextAfter);
    }
    *p++ = ')';
    Wait(p);
  }
  void TopStop(std::string_view) {}
  void TopOther(std::string_view, std::uint32_t) {}
  [[gnu::always_inline]] void Push(std::string_view line) {
    Settle();
    ++depth_;
    Wait(PutShownText(LineArgument(line), item_));
  }
  [[gnu::always_inline]] void Pop(std::string_view) {
    Settle();
    --depth_;
  }
  [[gnu::always_inline]] void BodyDone(std::string_view) { Settle(); }
  [[gnu::always_inline]] void Normal(std::string_view) { Set().kind = 'N'; }
  [[gnu::always_inline]] void Tickable(std::string_view) { Set().kind = 'T'; }
  void TypeOther(std::string_view) {}
  [[gnu::always_inline]] void Tick(std::string_view) { Set().tick = 't'; }
  [[gnu::always_inline]] void Open(std::string_view) { Set().open = 'o'; }
  void BodyOther(std::string_view, std::uint32_t keyword) {
    if (keyword != kStopKeyword) return;
    Settle();
    WriteLine(line_, depth_ + 1, {}, " ", Put(item_, kStopInBody));
  }
  void CloseAtEnd(std::uint64_t depth) {
    Settle();
    char* p = Put(item_, kClosedAtEnd);
    if (depth != 0) {
      p = Put(p, kAndInside);
      p = PutDecimal(p, depth);
      p = Put(p, kInsideIt);
    }
    WriteLine(0, 0, {}, " ", p);
  }

 private:
  static char* Put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }

  // The item of the node just read is at item_, up to `end`: its line
  // waits for its flags.
  [[gnu::always_inline]] void Wait(char* end) {
    waiting_ = true;
    wait_line_ = line_;
    item_end_ = end;
    flags_ = {};
  }

  // Where a record that sets a flag sets it: on the waiting line, or on a
  // line of its own after the node's line.
  [[gnu::always_inline]] Flags& Set() {
    if (!waiting_ && !later_) {
      later_ = true;
      later_line_ = line_;
      flags_ = {};
    }
    return flags_;
  }

  // Writes the waiting line, or the one of flags set later, if any.
  [[gnu::always_inline]] void Settle() {
    if (waiting_) {
      waiting_ = false;
      WriteLine(wait_line_, depth_, flags_, "", item_end_);
    } else if (later_) [[unlikely]] {
      later_ = false;
      WriteLine(later_line_, depth_, flags_, "", Put(item_, kLater));
    }
  }

  // One line: the number (0: the end of the input), the flags, the indent
  // for `depth`, and the item at item_ up to `end`; `blank` is " " for a
  // line that shows no flags.
  [[gnu::always_inline]] void WriteLine(std::uint64_t number, std::uint64_t depth, Flags flags,
                                        std::string_view blank, const char* end) {
    char* const start = out_.Reserve(kMaxLine);
    char* p = start;
    if (number == 0) [[unlikely]] {
      std::memcpy(p, kSpaces, kLineNumberWidth);
      p = Put(p + kLineNumberWidth - kEnd.size(), kEnd);
    } else {
      p = PutLineNumber(p, number);
    }
    if (blank.empty()) {
      p[0] = ' ';
      p[1] = flags.kind;
      p[2] = flags.tick;
      p[3] = flags.open;
      p[4] = ' ';
    } else {
      std::memcpy(p, kSpaces, 5);
    }
    p += 5;
    std::memcpy(p, kSpaces, kMaxIndent + 8);
    if (depth <= kIndentedLevels) [[likely]] {
      p += kIndentPerLevel * depth;
    } else {
      p = Put(p + kMaxIndent, kDepthBefore);
      p = Put(PutDecimal(p, depth), kDepthAfter);
    }
    // Most items are one text of a few words: a copy of a fixed size, which
    // the reservation has room for, takes no call.
    const auto size = static_cast<std::size_t>(end - item_);
    if (size <= kShortItem) [[likely]] {
      std::memcpy(p, item_, kShortItem);
    } else {
      std::memcpy(p, item_, size);
    }
    p += size;
    *p++ = '\n';
    if (out_.ToConsole()) [[unlikely]] {
      // Every byte of the line that is not UTF-8 is escaped, so on a console
      // the line goes whole as text, to show its texts as their characters.
      const std::string line(start, p);
      out_.AppendText(line);
      return;
    }
    out_.Commit(static_cast<std::size_t>(p - start));
  }

  // Writes `number` right-aligned in kLineNumberWidth columns, or wider if
  // it needs more; returns the end. Numbers come in order, a few lines
  // apart, so the digits of the one before are counted on.
  [[gnu::always_inline]] char* PutLineNumber(char* p, std::uint64_t number) {
    char* const last = number_text_ + sizeof number_text_ - 1;
    const std::uint64_t step = number - number_;
    if (step < 10) [[likely]] {
      const auto digit = static_cast<char>(*last + static_cast<char>(step));
      if (digit <= '9') {
        *last = digit;
      } else {
        *last = static_cast<char>(digit - 10);
        char* carry = last - 1;
        while (*carry == '9') *carry-- = '0';
        if (*carry == ' ') {
          *carry = '1';
          ++number_digits_;
        } else {
          ++*carry;
        }
      }
    } else {
      number_digits_ = DecimalDigits(number);
      std::memcpy(number_text_, kSpaces, sizeof number_text_);
      PutDecimal(last + 1 - number_digits_, number);
    }
    number_ = number;
    if (number_digits_ <= kLineNumberWidth) [[likely]] {
      std::memcpy(p, last + 1 - kLineNumberWidth, kLineNumberWidth);
      return p + kLineNumberWidth;
    }
    return Put(p, std::string_view(last + 1 - number_digits_, number_digits_));
  }

  OutputWriter& out_;
  // The line number last written, and its digits, right-aligned at the end
  // of number_text_ with blanks before them.
  std::uint64_t number_ = 0;
  std::size_t number_digits_ = 1;
  char number_text_[kMaxDecimalDigits + 1];
  std::uint64_t line_ = 0;
  std::uint64_t first_top_line_ = 0;
  // The depth of the body being read: 0 for the top-level one.
  std::uint64_t depth_ = 0;
  bool waiting_ = false;
  std::uint64_t wait_line_ = 0;
  bool later_ = false;
  std::uint64_t later_line_ = 0;
  Flags flags_;
  char* item_end_ = item_;
  char item_[kMaxItem] = {};
};

}  // namespace

std::string ShownText(std::string_view text) {
  // The text is read a block at a time, past its end.
  std::string padded(text);
  padded.resize(text.size() + 2 * kShownTextBytes);
  std::string shown(kMaxShownText, '\0');
  const char* const end = PutShownText(std::string_view(padded.data(), text.size()), shown.data());
  shown.resize(static_cast<std::size_t>(end - shown.data()));
  return shown;
}

void PrintTree(RecordReader& reader, OutputWriter& out) {
  TreeWriter tree(out);
  WalkOutline<TreeWriter&>(reader, tree);
}

}  // namespace zeth2pas
