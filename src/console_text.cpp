#include "console_text.h"

#include <array>

#include "statement_forms.h"
#include "utf8.h"

namespace zeth2pas {
namespace {

// For each length of a match of the add line's opening, the length it falls
// back to when the next byte does not continue it, as in Knuth-Morris-Pratt:
// the opening starts with two spaces, which its text repeats.
constexpr std::array<std::size_t, kAddOpening.size()> OpeningFallbacks() {
  std::array<std::size_t, kAddOpening.size()> fallback{};
  std::size_t k = 0;
  for (std::size_t i = 1; i < kAddOpening.size(); ++i) {
    while (k > 0 && kAddOpening[i] != kAddOpening[k]) k = fallback[k - 1];
    if (kAddOpening[i] == kAddOpening[k]) ++k;
    fallback[i] = k;
  }
  return fallback;
}
constexpr auto kOpeningFallbacks = OpeningFallbacks();

std::size_t AdvanceOpening(std::size_t matched, char byte) {
  for (;;) {
    if (kAddOpening[matched] == byte) return matched + 1;
    if (matched == 0) return 0;
    matched = kOpeningFallbacks[matched - 1];
  }
}

CodePage Latin1() {
  CodePage page;
  for (unsigned byte = 0; byte < 256; ++byte) page.single[byte] = static_cast<char16_t>(byte);
  return page;
}

}  // namespace

bool IsUtf8(const unsigned char* data, std::size_t size, bool partial) {
  std::size_t at = 0;
  while (at < size) {
    const unsigned char lead = data[at];
    const std::size_t length = Utf8LeadOf(lead).size;
    if (length == 0) return false;
    std::size_t index = 1;
    for (; index < length && at + index < size; ++index) {
      if (!Utf8Continues(lead, index, data[at + index])) return false;
    }
    if (index < length) return partial;  // The bytes end inside it.
    at += length;
  }
  return true;
}

ConsoleText::ConsoleText(ConsoleSink sink, void* context) : sink_(sink), context_(context) {
  encoding_.page = Latin1();
}

void ConsoleText::SetEncoding(const TextEncoding& encoding) { encoding_ = encoding; }

void ConsoleText::Reset() {
  parse_ = Parse::kOutside;
  opening_matched_ = 0;
  mode_ = Mode::kHolding;
  held_size_ = 0;
  held_break_count_ = 0;
  pending_size_ = 0;
  pending_break_ = kNoBreak;
  out_size_ = 0;
  failed_ = false;
}

bool ConsoleText::WriteStatements(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size && !failed_; ++i) {
    const char c = data[i];
    switch (parse_) {
      case Parse::kOutside:
        EmitUnit(static_cast<unsigned char>(c));
        opening_matched_ = AdvanceOpening(opening_matched_, c);
        if (opening_matched_ == kAddOpening.size()) {
          opening_matched_ = 0;
          parse_ = Parse::kText;
          BeginText(true);
        }
        break;
      case Parse::kText:
        if (c == '\'') {
          parse_ = Parse::kQuote;
        } else {
          TextByte(static_cast<unsigned char>(c));
        }
        break;
      case Parse::kQuote:
        if (c == '\'') {  // Doubled: an apostrophe of the text.
          TextByte('\'');
          parse_ = Parse::kText;
        } else if (c == kContinuation[1]) {
          TextBreak();
          parse_ = Parse::kBreak;
        } else {  // The literal's end: the rest is the line's.
          EndText();
          EmitUnit(u'\'');
          parse_ = Parse::kOutside;
          --i;
        }
        break;
      case Parse::kBreak:
        // The text goes on after the break's last apostrophe.
        if (c == kContinuation.back()) parse_ = Parse::kText;
        break;
    }
  }
  return Finish();
}

bool ConsoleText::WriteMessage(const char* data, std::size_t size) {
  if (!Deliver()) return false;
  // A message may come between two writes of one text: that text's state
  // waits for it.
  const Parse parse = parse_;
  const Mode mode = mode_;
  const bool literal = literal_;
  const std::uint8_t pending_size = pending_size_;
  const std::uint8_t pending_need = pending_need_;
  const std::uint8_t pending_break = pending_break_;
  unsigned char pending[4];
  for (std::size_t i = 0; i < pending_size; ++i) pending[i] = pending_[i];

  pending_size_ = 0;
  pending_break_ = kNoBreak;
  BeginText(false);
  for (std::size_t i = 0; i < size; ++i) TextByte(static_cast<unsigned char>(data[i]));
  EndText();
  const bool written = Finish();

  if (written) {
    parse_ = parse;
    mode_ = mode;
    literal_ = literal;
    pending_size_ = pending_size;
    pending_need_ = pending_need;
    pending_break_ = pending_break;
    for (std::size_t i = 0; i < pending_size; ++i) pending_[i] = pending[i];
  }
  return written;
}

bool ConsoleText::Deliver() {
  if (parse_ != Parse::kOutside && mode_ == Mode::kHolding) Decide(false);
  return Finish();
}

void ConsoleText::FlushOut() {
  if (!failed_ && out_size_ > 0) failed_ = !sink_(out_, out_size_, context_);
  out_size_ = 0;
}

bool ConsoleText::Finish() {
  FlushOut();
  if (!failed_) return true;
  Reset();
  return false;
}

// ---------------------------------------------------------------------------
// The text

void ConsoleText::BeginText(bool literal) {
  literal_ = literal;
  held_size_ = 0;
  held_break_count_ = 0;
  if (encoding_.page.utf8) {
    mode_ = Mode::kUtf8;
  } else {
    mode_ = encoding_.detect_utf8 ? Mode::kHolding : Mode::kCodePage;
  }
}

void ConsoleText::TextByte(unsigned char byte) {
  if (mode_ == Mode::kHolding) {
    if (held_size_ < kHeldText) {
      held_[held_size_++] = byte;
      return;
    }
    Decide(false);
  }
  Decode(byte);
}

void ConsoleText::TextBreak() {
  if (mode_ == Mode::kHolding) {
    if (held_break_count_ < kMaxHeldBreaks) {
      held_breaks_[held_break_count_++] = static_cast<std::uint32_t>(held_size_);
      return;
    }
    Decide(false);
  }
  DecodeBreak();
}

void ConsoleText::EndText() {
  if (mode_ == Mode::kHolding) Decide(true);
  DropPending();
}

// Takes the held bytes as UTF-8 if they are (with `ended`, all of the
// text; else as far as it came), else as the page, and decodes them.
void ConsoleText::Decide(bool ended) {
  mode_ = IsUtf8(held_, held_size_, !ended) ? Mode::kUtf8 : Mode::kCodePage;
  std::size_t next_break = 0;
  for (std::size_t at = 0; at < held_size_; ++at) {
    for (; next_break < held_break_count_ && held_breaks_[next_break] <= at; ++next_break) {
      DecodeBreak();
    }
    Decode(held_[at]);
  }
  for (; next_break < held_break_count_; ++next_break) DecodeBreak();
  held_size_ = 0;
  held_break_count_ = 0;
}

void ConsoleText::Decode(unsigned char byte) {
  if (mode_ == Mode::kCodePage) {
    if (pending_size_ == 1) {
      const unsigned char lead = pending_[0];
      pending_size_ = 0;
      const CodePage& page = encoding_.page;
      EmitUnit(page.pair != nullptr ? page.pair(page, lead, byte) : u'\uFFFD');
    } else if (encoding_.page.lead[byte]) {
      pending_[0] = byte;
      pending_size_ = 1;
      return;
    } else {
      EmitCharacter(encoding_.page.single[byte]);
    }
  } else if (pending_size_ == 0) {
    const std::uint8_t size = Utf8LeadOf(byte).size;
    if (size == 1) {
      EmitCharacter(byte);
    } else if (size == 0) {
      EmitFallback(byte);
    } else {
      pending_[0] = byte;
      pending_size_ = 1;
      pending_need_ = size;
    }
    return;
  } else if (!Utf8Continues(pending_[0], pending_size_, byte)) {
    // Not a character after all: its bytes go alone, then this one anew.
    DropPending();
    Decode(byte);
    return;
  } else {
    pending_[pending_size_++] = byte;
    if (pending_size_ < pending_need_) return;
    char32_t character = pending_[0] & (0x7Fu >> pending_need_);
    for (std::size_t i = 1; i < pending_need_; ++i) {
      character = (character << 6) | (pending_[i] & 0x3Fu);
    }
    pending_size_ = 0;
    EmitCharacter(character);
  }
  // A character has come whole: a break that fell inside it follows.
  if (pending_break_ != kNoBreak) {
    pending_break_ = kNoBreak;
    EmitBreak();
  }
}

void ConsoleText::DecodeBreak() {
  if (pending_size_ == 0) {
    EmitBreak();
  } else {
    pending_break_ = pending_size_;
  }
}

// Shows the bytes of a character that will not come whole, each alone, and
// a break that fell among them where it fell.
void ConsoleText::DropPending() {
  const std::uint8_t size = pending_size_;
  pending_size_ = 0;
  for (std::uint8_t i = 0; i < size; ++i) {
    if (pending_break_ == i) EmitBreak();
    if (mode_ == Mode::kCodePage) {
      EmitUnit(u'\uFFFD');  // A lead byte with no second.
    } else {
      EmitFallback(pending_[i]);
    }
  }
  if (pending_break_ != kNoBreak) EmitBreak();
  pending_break_ = kNoBreak;
}

// ---------------------------------------------------------------------------
// The characters

void ConsoleText::EmitUnit(char16_t unit) {
  if (out_size_ == kPieceUnits) FlushOut();
  if (failed_) return;
  out_[out_size_++] = unit;
}

void ConsoleText::EmitCharacter(char32_t character) {
  if (character >= 0x10000) {
    // A surrogate pair goes to the sink whole.
    if (out_size_ + 2 > kPieceUnits) FlushOut();
    const char32_t offset = character - 0x10000;
    EmitUnit(static_cast<char16_t>(0xD800 + (offset >> 10)));
    EmitUnit(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    return;
  }
  EmitUnit(static_cast<char16_t>(character));
  if (literal_ && character == U'\'') EmitUnit(u'\'');
}

void ConsoleText::EmitBreak() {
  for (const char c : kContinuation) EmitUnit(static_cast<unsigned char>(c));
}

// A byte that is no part of a UTF-8 character, as the page has it.
void ConsoleText::EmitFallback(unsigned char byte) { EmitCharacter(encoding_.page.single[byte]); }

}  // namespace zeth2pas
