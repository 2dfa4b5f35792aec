#include "console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_translator.h"
#include "statement_forms.h"

namespace zeth2pas {
namespace {

// What a console was given, as UTF-8 so that a failure reads plainly, and
// each piece as the sink got it.
struct Console {
  std::u16string units;
  std::vector<std::u16string> pieces;
  std::size_t fail_after = SIZE_MAX;  // Pieces taken before writes fail.
  std::size_t refused = 0;            // Writes refused.
};

bool Take(const char16_t* units, std::size_t count, void* context) {
  auto* console = static_cast<Console*>(context);
  if (console->pieces.size() >= console->fail_after) {
    ++console->refused;
    return false;
  }
  console->pieces.emplace_back(units, count);
  console->units.append(units, count);
  return true;
}

std::string Utf8(const std::u16string& units) {
  std::string bytes;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return bytes;
}

// Windows-1252's bytes that differ from ISO-8859-1 where the tests use them.
TextEncoding Ansi() {
  TextEncoding encoding;
  for (unsigned byte = 0; byte < 256; ++byte) {
    encoding.page.single[byte] = static_cast<char16_t>(byte);
  }
  encoding.page.single[0x82] = u'\u201A';  // ‚
  return encoding;
}

// Code page 437 as typed at a console: every text is in it.
TextEncoding Typed437() {
  TextEncoding encoding;
  encoding.detect_utf8 = false;
  for (unsigned byte = 0; byte < 128; ++byte) {
    encoding.page.single[byte] = static_cast<char16_t>(byte);
  }
  for (unsigned byte = 128; byte < 256; ++byte) encoding.page.single[byte] = u'?';
  encoding.page.single[0x82] = u'é';
  encoding.page.single[0xC3] = u'├';
  encoding.page.single[0xA9] = u'⌐';
  return encoding;
}

// A double-byte page: 0x81 starts a pair, 0x81 0x40 is 亜.
char16_t Pair(const CodePage&, unsigned char lead, unsigned char trail) {
  return lead == 0x81 && trail == 0x40 ? u'亜' : u'\uFFFD';
}
TextEncoding DoubleByte() {
  TextEncoding encoding = Ansi();
  encoding.page.lead[0x81] = true;
  encoding.page.single[0x81] = u'\uFFFD';
  encoding.page.pair = Pair;
  return encoding;
}

// A system whose code page is UTF-8: a byte that is no character is U+FFFD.
TextEncoding Utf8Page() {
  TextEncoding encoding = Typed437();
  encoding.page.utf8 = true;
  for (unsigned byte = 128; byte < 256; ++byte) encoding.page.single[byte] = u'\uFFFD';
  return encoding;
}

// A node text as the translator lays it out in its literal.
constexpr TextLayout kLiteral{'\'', kContinuation, kFirstPiece, kLaterPiece};
// A file name or a message's text: as it stands.
constexpr TextLayout kPlain{};

TextEncoding Latin1Default() { return TextEncoding{}; }

// Shows `text`, alone, on `console`.
bool ShowIn(Console* console, std::string_view text, const TextEncoding& encoding,
            const TextLayout& layout) {
  return ShowText(TextPiece{{}, text, layout, {}}, encoding, Take, console);
}

// What the console shows for `text`, as UTF-8.
std::string Show(const std::string& text, const TextEncoding& encoding, const TextLayout& layout) {
  Console console;
  EXPECT_TRUE(ShowIn(&console, text, encoding, layout));
  for (const std::u16string& piece : console.pieces) {
    EXPECT_LE(piece.size(), kConsolePieceUnits);
  }
  return Utf8(console.units);
}

const std::string kBreak(kContinuation);

// ISO-8859-1 bytes as UTF-8.
std::string Latin1(const std::string& bytes) {
  std::u16string units;
  for (const char c : bytes) units += static_cast<char16_t>(static_cast<unsigned char>(c));
  return Utf8(units);
}

std::string Repeat(const std::string& piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}
const std::string kE2000 = Repeat("\xC3\xA9", 2000);
const std::string kA77(77, 'a');
const std::string kA78(78, 'a');

struct ShowCase {
  const char* name;
  TextEncoding (*encoding)();
  const TextLayout* layout;
  std::string text;
  std::string shown;  // As UTF-8.
};

const ShowCase kShowCases[] = {
    {"UTF-8 text as UTF-8", Ansi, &kLiteral, "caf\xC3\xA9", "café"},
    {"other text from the ANSI page", Ansi, &kLiteral, "caf\xE9 \x82", "café ‚"},
    {"UTF-8 but for one byte: all from the page", Ansi, &kLiteral, "\xC3\xA9t\xE9", "Ã©té"},
    {"overlong form is no UTF-8", Ansi, &kLiteral, "\xC0\xAF", "À¯"},
    {"surrogate is no UTF-8", Ansi, &kLiteral, "\xED\xA0\x80", "í\u00A0\u0080"},
    {"third byte no continuation: no UTF-8", Ansi, &kLiteral, "\xE4\xB8\x7F", "ä¸\x7F"},
    {"text ending inside a character is no UTF-8", Ansi, &kLiteral, "a\xC3", "aÃ"},
    {"character beyond 16 bits", Ansi, &kLiteral, "\xF0\x9F\x98\x80!", "😀!"},
    {"the last character there is", Ansi, &kPlain, "\xF4\x8F\xBF\xBF", "\U0010FFFF"},
    {"apostrophes doubled in a literal", Ansi, &kLiteral, "Don't ''", "Don''t ''''"},
    {"apostrophes single as they stand", Ansi, &kPlain, "Don't", "Don't"},
    {"no breaks as they stand", Ansi, &kPlain, kA78 + "bc", kA78 + "bc"},
    {"empty text", Ansi, &kLiteral, "", ""},
    {"break inside a character comes after it", Ansi, &kLiteral, kA77 + "\xC3\xA9it's on",
     kA77 + "é" + kBreak + "it''s on"},
    {"break before a character stays", Ansi, &kLiteral, kA78 + "\xC3\xA9", kA78 + kBreak + "é"},
    {"break inside the last character ends the text", Ansi, &kLiteral, kA77 + "\xC3\xA9",
     kA77 + "é" + kBreak},
    {"break inside a page's pair comes after it", DoubleByte, &kLiteral, kA77 + "\x81\x40z",
     kA77 + "亜" + kBreak + "z"},
    {"lone lead byte at the end", DoubleByte, &kLiteral, "z\x81", "z\uFFFD"},
    {"typed text in the console's page, UTF-8 or not", Typed437, &kLiteral, "caf\x82 \xC3\xA9",
     "café ├⌐"},
    {"a UTF-8 system page: other bytes are U+FFFD", Utf8Page, &kLiteral, "caf\xC3\xA9 \xE9x \xE9",
     "café \uFFFDx \uFFFD"},
    {"a UTF-8 system page: a cut character's bytes each alone", Utf8Page, &kPlain,
     "\xE4\xB8z\xE4\xB8", "\uFFFD\uFFFDz\uFFFD\uFFFD"},
    {"UTF-8 for 4000 bytes, then one byte: all from the page", Ansi, &kLiteral, kE2000 + "\xE9",
     Latin1(EncodeStringLiteral(kE2000 + "\xE9"))},
    {"before any encoding is set: ISO-8859-1", Latin1Default, &kPlain, "caf\xE9 \x80\xFF",
     "café \u0080ÿ"},
    {"before any encoding is set: UTF-8 where it is", Latin1Default, &kPlain, "caf\xC3\xA9",
     "café"},
};

TEST(ConsoleTextTest, ShowsEachTextAsItsCharacters) {
  for (const ShowCase& test : kShowCases) {
    EXPECT_EQ(Show(test.text, test.encoding(), *test.layout), test.shown) << "case: " << test.name;
  }
}

TEST(ConsoleTextTest, LaysOutAnAsciiLiteralAsTheTranslatorDoes) {
  const std::string texts[] = {"", "a", kA78, kA78 + "b", Repeat("it's ", 100), Repeat("'", 400)};
  for (const std::string& text : texts) {
    EXPECT_EQ(Show(text, Ansi(), kLiteral), EncodeStringLiteral(text)) << "text: " << text;
  }
}

TEST(ConsoleTextTest, ATextOfAMebibyteIsJudgedWhole) {
  // UTF-8 throughout but for one stray byte at its very end: every byte is
  // the page's character, the first as much as the last.
  std::string text = Repeat("\xC3\xA9", std::size_t{512} * 1024);
  text += "\xE9";
  const std::string shown = Show(text, Ansi(), kLiteral);
  EXPECT_EQ(shown.substr(0, 8), "Ã©Ã©");
  EXPECT_TRUE(shown == Latin1(EncodeStringLiteral(text))) << "not the page's characters throughout";
  // Without the stray byte, all of it is UTF-8.
  text.pop_back();
  EXPECT_TRUE(Show(text, Ansi(), kPlain) == Repeat("é", std::size_t{512} * 1024))
      << "not UTF-8 throughout";
}

TEST(ConsoleTextTest, EachTextIsDecodedAlone) {
  // Each text is judged on its own bytes, not by the one before.
  Console judged;
  for (const char* text : {"\xC3\xA9", "\xC3\xA9\xE9", "\xC3\xA9"}) {
    ASSERT_TRUE(ShowIn(&judged, text, Ansi(), kPlain));
  }
  EXPECT_EQ(Utf8(judged.units), "éÃ©éé");
  // A character cut at the end of one text is not made whole by the next,
  // nor by the bytes that follow it where it lies (a view into a line).
  Console console;
  ASSERT_TRUE(ShowIn(&console, "ab\xC3", Utf8Page(), kPlain));
  ASSERT_TRUE(ShowIn(&console, "\xA9z", Utf8Page(), kPlain));
  const std::string_view line = "ab\xC3\xA9z";
  ASSERT_TRUE(ShowIn(&console, line.substr(0, 3), Utf8Page(), kPlain));
  EXPECT_EQ(Utf8(console.units), "ab\uFFFD\uFFFDzab\uFFFD");
  Console pair;
  const std::string_view pairs = "z\x81\x40";
  ASSERT_TRUE(ShowIn(&pair, pairs.substr(0, 2), DoubleByte(), kPlain));
  EXPECT_EQ(Utf8(pair.units), "z\uFFFD");
}

TEST(ConsoleTextTest, NothingMoreGoesToTheSinkOnceItFails) {
  const std::string text = Repeat("\xC3\xA9", 3 * kConsolePieceUnits);
  for (const std::size_t fail_after : {0u, 1u, 2u}) {
    Console console;
    console.fail_after = fail_after;
    EXPECT_FALSE(ShowIn(&console, text, Ansi(), kLiteral)) << "after " << fail_after;
    EXPECT_EQ(console.pieces.size(), fail_after);
    EXPECT_EQ(console.refused, 1u) << "a refused write was tried again, after " << fail_after;
  }
  // The next text goes out whole.
  Console console;
  EXPECT_TRUE(ShowIn(&console, text, Ansi(), kPlain));
  EXPECT_TRUE(Utf8(console.units) == Repeat("é", 3 * kConsolePieceUnits));
}

TEST(ConsoleTextTest, PiecesNeverSplitASurrogatePair) {
  // An odd unit first puts each pair at an odd unit, so that one straddles
  // the end of a piece.
  std::string text = "x";
  text += Repeat("\xF0\x9F\x98\x80", kConsolePieceUnits);
  Console console;
  ASSERT_TRUE(ShowIn(&console, text, Ansi(), kPlain));
  ASSERT_GT(console.pieces.size(), 1u);
  for (const std::u16string& piece : console.pieces) {
    ASSERT_FALSE(piece.empty());
    EXPECT_FALSE(piece.back() >= 0xD800 && piece.back() < 0xDC00) << "a piece ends in half a pair";
    EXPECT_LE(piece.size(), kConsolePieceUnits);
  }
  std::string shown = "x";
  shown += Repeat("😀", kConsolePieceUnits);
  EXPECT_TRUE(Utf8(console.units) == shown);
}

TEST(ConsoleTextTest, OwnBytesAroundATextGoInOnePieceAsTheyStand) {
  const struct {
    const char* name;
    TextEncoding (*encoding)();
    TextPiece piece;
    std::string shown;
  } cases[] = {
      {"a name from the page",
       Ansi,
       {"Failed to open ", "caf\xE9", {}, " for input\r\n"},
       "Failed to open café for input\r\n"},
      {"a UTF-8 name", Ansi, {"open '", "\xD0\xB7\xD0\xB0", {}, "'\n"}, "open 'за'\n"},
      {"a lead byte at the text's end takes no byte of ours",
       DoubleByte,
       {"(", "z\x81", {}, "@)"},
       "(z\uFFFD@)"},
      {"our bytes are no part of the judgement", Ansi, {"\xC3", "\xA9", {}, "\xC3"}, "Ã©Ã"},
      {"statement bytes alone",
       Ansi,
       {"  Node.Tick:=True;\r\n", {}, {}, {}},
       "  Node.Tick:=True;\r\n"},
  };
  for (const auto& test : cases) {
    Console console;
    EXPECT_TRUE(ShowText(test.piece, test.encoding(), Take, &console));
    EXPECT_EQ(Utf8(console.units), test.shown) << "case: " << test.name;
    EXPECT_EQ(console.pieces.size(), 1u) << "case: " << test.name;
  }
}

TEST(IsUtf8Test, TakesWellFormedUtf8Only) {
  struct Utf8Case {
    std::string bytes;
    bool utf8;
  };
  const Utf8Case cases[] = {
      {"", true},
      {"ascii", true},
      {"\xC3\xA9", true},
      {"\xC3", false},
      {"\xE2\x82", false},
      {"\xF0\x9F\x98", false},
      {"\xEF\x80\x80", true},       // U+F000
      {"\xEF\xBF\xBD", true},       // U+FFFD
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xF4\x90\x80\x80", false},  // past it
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xC1\xBF", false},          // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xED\x9F\xBF", true},       // just below them
      {"\xE4\xB8\x7F", false},      // a third byte that continues nothing
      {"\xF0\x9F\x98\x7F", false},  // a fourth one
      {"\x80", false},
      {"\xC3\xA9\xE9", false},
      {"\xC3 ", false},
      {"\xF5\x80\x80\x80", false},
  };
  for (const Utf8Case& test : cases) {
    EXPECT_EQ(IsUtf8(test.bytes), test.utf8) << "bytes: " << test.bytes;
  }
}

}  // namespace
}  // namespace zeth2pas
