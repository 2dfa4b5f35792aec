#include "console_text.h"

#include <cstdint>

#include "utf8.h"

namespace zeth2pas {
namespace {

// The units of one text on their way to the sink, a piece at a time.
class Units {
 public:
  Units(ConsoleSink sink, void* context) : sink_(sink), context_(context) {}

  bool failed() const { return failed_; }

  void Character(char32_t character) {
    if (character >= 0x10000) {
      // A surrogate pair goes to the sink whole.
      if (size_ + 2 > kConsolePieceUnits) Flush();
      const char32_t offset = character - 0x10000;
      Unit(static_cast<char16_t>(0xD800 + (offset >> 10)));
      Unit(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
      return;
    }
    Unit(static_cast<char16_t>(character));
  }

  void Ascii(std::string_view text) {
    for (const char c : text) Unit(static_cast<unsigned char>(c));
  }

  bool Flush() {
    if (size_ > 0) failed_ = !sink_(units_, size_, context_);
    size_ = 0;
    return !failed_;
  }

 private:
  // Once the sink has failed, nothing more is kept for it.
  void Unit(char16_t unit) {
    if (size_ == kConsolePieceUnits) Flush();
    if (failed_) return;
    units_[size_++] = unit;
  }

  ConsoleSink sink_;
  void* context_;
  bool failed_ = false;
  std::size_t size_ = 0;
  char16_t units_[kConsolePieceUnits];
};

// The character of `text` at `at`, and how many bytes it takes.
struct Decoded {
  char32_t character;
  std::size_t size;
};

// A UTF-8 character, or a byte that starts none, shown alone from the page.
Decoded DecodeUtf8(std::string_view text, std::size_t at, const CodePage& page) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t size = Utf8LeadOf(lead).size;
  if (size == 1) return {lead, 1};
  if (size == 0 || at + size > text.size()) return {page.single[lead], 1};
  char32_t character = lead & (0x7Fu >> size);
  for (std::size_t index = 1; index < size; ++index) {
    const auto byte = static_cast<unsigned char>(text[at + index]);
    if (!Utf8Continues(lead, index, byte)) return {page.single[lead], 1};
    character = (character << 6) | (byte & 0x3Fu);
  }
  return {character, size};
}

// A character of the page: one byte, or a lead byte and the next.
Decoded DecodePage(std::string_view text, std::size_t at, const CodePage& page) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (!page.lead[lead]) return {page.single[lead], 1};
  if (at + 1 == text.size()) return {U'\uFFFD', 1};  // A lead byte with no second.
  const auto trail = static_cast<unsigned char>(text[at + 1]);
  return {page.pair != nullptr ? page.pair(page, lead, trail) : U'\uFFFD', 2};
}

}  // namespace

bool IsUtf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t size = Utf8LeadOf(lead).size;
    if (size == 0 || at + size > text.size()) return false;
    for (std::size_t index = 1; index < size; ++index) {
      if (!Utf8Continues(lead, index, static_cast<unsigned char>(text[at + index]))) return false;
    }
    at += size;
  }
  return true;
}

bool ShowText(const TextPiece& piece, const TextEncoding& encoding, ConsoleSink sink,
              void* context) {
  const std::string_view text = piece.text;
  const TextLayout& layout = piece.layout;
  const CodePage& page = encoding.page;
  // The whole text is at hand: it is judged before a byte of it is shown.
  const bool utf8 = page.utf8 || (encoding.detect_utf8 && IsUtf8(text));
  const std::size_t none = text.size();
  std::size_t next_break = layout.break_every == 0 ? none : layout.first_break;
  Units units(sink, context);
  units.Ascii(piece.own);
  for (std::size_t at = 0; at < text.size() && !units.failed();) {
    const Decoded decoded = utf8 ? DecodeUtf8(text, at, page) : DecodePage(text, at, page);
    for (; next_break <= at && next_break < none; next_break += layout.break_every) {
      units.Ascii(layout.break_text);
    }
    units.Character(decoded.character);
    if (layout.doubled != '\0' && decoded.character == static_cast<unsigned char>(layout.doubled)) {
      units.Character(decoded.character);
    }
    at += decoded.size;
    // A break that fell inside the character follows it.
    for (; next_break < at && next_break < none; next_break += layout.break_every) {
      units.Ascii(layout.break_text);
    }
  }
  units.Ascii(piece.own_after);
  return units.Flush();
}

}  // namespace zeth2pas
