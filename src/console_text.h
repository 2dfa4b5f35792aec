// The converter's output on its way to a console, which shows characters,
// not bytes: node texts and messages are decoded from the character set
// they came in, the statements' fixed texts are ASCII. Reads the statements
// back by their forms, in bounded memory and without allocating. Which code
// pages there are, and writing the characters, are left to the platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeth2pas {

/// A system code page as far as decoding needs it: which bytes start a
/// two-byte character, what each one-byte character is, and how to decode a
/// pair. `single` holds U+FFFD for a byte that is no character of its own.
struct CodePage {
  bool utf8 = false;  // The code page is UTF-8: nothing else here is used.
  bool lead[256] = {};
  char16_t single[256] = {};
  /// Decodes a two-byte character; U+FFFD if the pair is none. nullptr for
  /// a code page with no two-byte characters.
  char16_t (*pair)(const CodePage& page, unsigned char lead, unsigned char trail) = nullptr;
  unsigned id = 0;  // The system's number for the code page, for `pair`.
};

/// How the text from outside the program is encoded. With `detect_utf8`, a
/// text that is UTF-8 throughout is taken as UTF-8 and any other as `page`;
/// without it, every text is in `page`.
struct TextEncoding {
  bool detect_utf8 = true;
  CodePage page;
};

/// Writes `count` UTF-16 units, never half of a surrogate pair; returns
/// false if the write failed.
using ConsoleSink = bool (*)(const char16_t* units, std::size_t count, void* context);

class ConsoleText {
 public:
  /// The most bytes of one text held back to decide how it is encoded. A
  /// longer text is decided on these, and then streams: past them, a byte
  /// that is no part of a UTF-8 character is decoded alone from the page.
  static constexpr std::size_t kHeldText = std::size_t{64} * 1024;
  /// The most units handed to the sink at once.
  static constexpr std::size_t kPieceUnits = 8192;

  /// Until SetEncoding(): UTF-8 where it is, else ISO-8859-1. Cannot fail.
  ConsoleText(ConsoleSink sink, void* context);
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

  /// How the texts written from now on are encoded. Cannot fail.
  void SetEncoding(const TextEncoding& encoding);

  /// Writes statements, which may end or begin anywhere, even inside a node
  /// text: each text is shown as its characters, its apostrophes doubled
  /// again, and a break that falls inside a character after it. Returns
  /// false if the sink failed; what was held is then dropped.
  bool WriteStatements(const char* data, std::size_t size);

  /// Writes a message whose every byte is text from outside, as one text,
  /// after delivering what is held. Returns false if the sink failed.
  bool WriteMessage(const char* data, std::size_t size);

  /// Writes out what is held as far as it can be shown, for another writer
  /// to follow it: a text held back is decided on what came of it, only
  /// the bytes of a character that has not yet come whole stay held.
  /// Returns false if the sink failed; what was held is then dropped.
  bool Deliver();

  /// Drops everything held, for statements that start afresh. Cannot fail.
  void Reset();

 private:
  enum class Parse : std::uint8_t { kOutside, kText, kQuote, kBreak };
  enum class Mode : std::uint8_t { kHolding, kUtf8, kCodePage };
  static constexpr std::uint8_t kNoBreak = 0xFF;
  // Breaks come every 79 bytes; a text with more is decided early.
  static constexpr std::size_t kMaxHeldBreaks = kHeldText / 64;

  void BeginText(bool literal);
  void TextByte(unsigned char byte);
  void TextBreak();
  void EndText();
  void Decide(bool ended);
  void Decode(unsigned char byte);
  void DecodeBreak();
  void DropPending();
  void EmitUnit(char16_t unit);
  void EmitCharacter(char32_t character);
  void EmitBreak();
  void EmitFallback(unsigned char byte);
  void FlushOut();
  bool Finish();

  ConsoleSink sink_;
  void* context_;
  TextEncoding encoding_;

  Parse parse_ = Parse::kOutside;
  std::size_t opening_matched_ = 0;

  // The text being decoded.
  Mode mode_ = Mode::kHolding;
  bool literal_ = false;  // Apostrophes are doubled again.
  std::size_t held_size_ = 0;
  std::size_t held_break_count_ = 0;
  unsigned char pending_[4] = {};  // A character not yet come whole.
  std::uint8_t pending_size_ = 0;
  std::uint8_t pending_need_ = 0;
  std::uint8_t pending_break_ = kNoBreak;  // Where a break fell among them.

  bool failed_ = false;
  std::size_t out_size_ = 0;
  char16_t out_[kPieceUnits];
  std::uint32_t held_breaks_[kMaxHeldBreaks];
  unsigned char held_[kHeldText];
};

/// True if `size` bytes at `data` are well-formed UTF-8: no stray
/// continuation byte, no overlong form, no surrogate, nothing past U+10FFFF.
/// With `partial`, the bytes may end inside a character that could still
/// come whole. Cannot fail.
bool IsUtf8(const unsigned char* data, std::size_t size, bool partial);

}  // namespace zeth2pas
