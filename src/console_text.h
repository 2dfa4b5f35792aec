// Text from outside the program on its way to a console, which shows
// characters, not bytes: judging a whole text UTF-8 or a code page's,
// decoding it, and laying it out with its breaks kept out of characters,
// without allocating. Which texts come from outside is the caller's to say;
// which code pages there are, and writing the characters, the platform's.
#pragma once

#include <cstddef>
#include <string_view>

namespace zeth2pas {

/// A system code page as far as decoding needs it: which bytes start a
/// two-byte character, what each one-byte character is, and how to decode a
/// pair. `single` holds U+FFFD for a byte that is no character of its own.
/// As made, it is ISO-8859-1.
struct CodePage {
  constexpr CodePage() {
    for (unsigned byte = 0; byte < 256; ++byte) single[byte] = static_cast<char16_t>(byte);
  }

  bool utf8 = false;  // The code page is UTF-8: `single` is used for stray bytes only.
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

/// How a text is laid out among the bytes around it: each `doubled`
/// character (none if '\0') shown twice, and `break_text` shown before the
/// byte at `first_break`, then every `break_every` bytes (none if 0), but
/// never inside a character: one that falls inside comes after it.
struct TextLayout {
  char doubled = '\0';
  std::string_view break_text;
  std::size_t first_break = 0;
  std::size_t break_every = 0;
};

/// Writes `count` UTF-16 units, never half of a surrogate pair; returns
/// false if the write failed.
using ConsoleSink = bool (*)(const char16_t* units, std::size_t count, void* context);

/// The most units handed to the sink at once.
inline constexpr std::size_t kConsolePieceUnits = 8192;

/// A text from outside the program between bytes of the program's own,
/// which are ASCII and shown as they are, so that a message or a statement
/// goes to the console in one piece where it fits.
struct TextPiece {
  std::string_view own;
  std::string_view text;
  TextLayout layout;
  std::string_view own_after;
};

/// Shows `piece` through `sink`: its text as the characters it stands for,
/// UTF-8 if `encoding` says so of all of it, else decoded from its code
/// page, laid out as its layout says. Returns false, handing nothing more to
/// the sink, once the sink fails. Never allocates.
bool ShowText(const TextPiece& piece, const TextEncoding& encoding, ConsoleSink sink,
              void* context);

/// True if `text` is well-formed UTF-8: no stray continuation byte, no
/// overlong form, no surrogate, nothing past U+10FFFF, no character cut
/// short. Cannot fail.
bool IsUtf8(std::string_view text);

}  // namespace zeth2pas
