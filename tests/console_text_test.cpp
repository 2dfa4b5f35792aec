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
};

bool Take(const char16_t* units, std::size_t count, void* context) {
  auto* console = static_cast<Console*>(context);
  if (console->pieces.size() >= console->fail_after) return false;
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

std::string AddLine(const std::string& text) {
  return std::string(kPushAndAdd) + EncodeStringLiteral(text) + std::string(kEndAdd);
}

// The add line as the console shows it: the characters, then the line.
std::string Shown(const std::string& literal) {
  return "  NodeStack[NSP]:=Node;\r\n  Inc(NSP);\r\n  Node:=Node.AddStr('" + literal + "');\r\n";
}

const std::string kBreak = "' + \n    '";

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

struct ConsoleCase {
  const char* name;
  TextEncoding (*encoding)();
  std::string statements;
  std::string shown;  // As UTF-8.
};

const ConsoleCase kConsoleCases[] = {
    {"fixed texts as they are", Ansi,
     std::string(kNormal) + std::string(kTickable) + std::string(kTick) + std::string(kOpen) +
         std::string(kPop),
     "  Node.NodeType:=ntNormal;\r\n  Node.NodeType:=ntTickable;\r\n  Node.Tick:=True;\r\n"
     "  Node.Open:=True;\r\n  Node.WasOpen:=True;\r\n  Dec(NSP);\r\n  Node:=NodeStack[NSP];\r\n"},
    {"UTF-8 text as UTF-8", Ansi, AddLine("caf\xC3\xA9"), Shown("café")},
    {"other text from the ANSI page", Ansi, AddLine("caf\xE9 \x82"), Shown("café ‚")},
    {"UTF-8 but for one byte: all from the page", Ansi, AddLine("\xC3\xA9t\xE9"), Shown("Ã©té")},
    {"overlong form is no UTF-8", Ansi, AddLine("\xC0\xAF"), Shown("À¯")},
    {"surrogate is no UTF-8", Ansi, AddLine("\xED\xA0\x80"), Shown("í\u00A0\u0080")},
    {"text ending inside a character is no UTF-8", Ansi, AddLine("a\xC3"), Shown("aÃ")},
    {"character beyond 16 bits", Ansi, AddLine("\xF0\x9F\x98\x80!"), Shown("😀!")},
    {"apostrophes doubled again", Ansi, AddLine("Don't ''"), Shown("Don''t ''''")},
    {"empty text", Ansi, AddLine(""), Shown("")},
    {"break inside a character comes after it", Ansi, AddLine(kA77 + "\xC3\xA9it's on"),
     Shown(kA77 + "é" + kBreak + "it''s on")},
    {"break before a character stays", Ansi, AddLine(kA78 + "\xC3\xA9"),
     Shown(kA78 + kBreak + "é")},
    {"break inside a page's pair comes after it", DoubleByte, AddLine(kA77 + "\x81\x40z"),
     Shown(kA77 + "亜" + kBreak + "z")},
    {"lone lead byte at the end", DoubleByte, AddLine("z\x81"), Shown("z\uFFFD")},
    {"typed text in the console's page, UTF-8 or not", Typed437, AddLine("caf\x82 \xC3\xA9"),
     Shown("café ├⌐")},
    {"a UTF-8 system page: other bytes are U+FFFD", Utf8Page, AddLine("caf\xC3\xA9 \xE9x \xE9"),
     Shown("café \uFFFDx \uFFFD")},
    {"UTF-8 for 4000 bytes, then one byte: all from the page", Ansi, AddLine(kE2000 + "\xE9"),
     Shown(Latin1(EncodeStringLiteral(kE2000 + "\xE9")))},
    {"opening found after a longer run of spaces", Ansi, "   Node:=Node.AddStr('caf\xC3\xA9');\r\n",
     "   Node:=Node.AddStr('café');\r\n"},
    {"two texts, each decided alone", Ansi, AddLine("\xC3\xA9") + AddLine("\xC3\xA9\xE9"),
     Shown("é") + Shown("Ã©é")},
};

TEST(ConsoleTextTest, ShowsEachTextAsItsCharactersHoweverTheWritesFall) {
  for (const ConsoleCase& test : kConsoleCases) {
    Console whole;
    ConsoleText text(Take, &whole);
    text.SetEncoding(test.encoding());
    EXPECT_TRUE(text.WriteStatements(test.statements.data(), test.statements.size()));
    EXPECT_EQ(Utf8(whole.units), test.shown) << "case: " << test.name;

    // One byte a write: the same characters.
    Console bytewise;
    ConsoleText split(Take, &bytewise);
    split.SetEncoding(test.encoding());
    for (const char c : test.statements) EXPECT_TRUE(split.WriteStatements(&c, 1));
    EXPECT_EQ(bytewise.units, whole.units) << "case, a byte a write: " << test.name;
  }
}

TEST(ConsoleTextTest, LongTextStreamsPastTheHeldBytes) {
  // UTF-8 throughout the held bytes, and one byte of the page far past them.
  std::string long_text;
  while (long_text.size() < 3 * ConsoleText::kHeldText) long_text += "\xC3\xA9";
  long_text += "\xE9";
  // The translator breaks before every 79th byte: before an é's first byte
  // the break stays, before its second it comes after the é.
  std::string literal;
  for (std::size_t at = 0; at < long_text.size(); at += 2) {
    const bool before = at % 79 == 78;
    const bool inside = at + 1 < long_text.size() && (at + 1) % 79 == 78;
    if (before) literal += kBreak;
    literal += "é";
    if (inside) literal += kBreak;
  }
  Console console;
  ConsoleText text(Take, &console);
  text.SetEncoding(Ansi());
  const std::string statements = AddLine(long_text);
  // In writes that end inside the text, as the writer's flushes do.
  constexpr std::size_t kWrite = 100000;
  for (std::size_t at = 0; at < statements.size(); at += kWrite) {
    const std::size_t size = std::min(kWrite, statements.size() - at);
    ASSERT_TRUE(text.WriteStatements(statements.data() + at, size));
    // Each é and each break shows as the bytes it came in: all but the
    // held bytes and a character are shown already.
    EXPECT_GE(Utf8(console.units).size() + ConsoleText::kHeldText + 4, at + size)
        << "after a write up to " << at + size;
  }
  EXPECT_EQ(Utf8(console.units), Shown(literal));
  for (const std::u16string& piece : console.pieces) {
    EXPECT_LE(piece.size(), ConsoleText::kPieceUnits);
  }
}

TEST(ConsoleTextTest, PiecesNeverSplitASurrogatePair) {
  std::string emoji;
  for (std::size_t i = 0; i < ConsoleText::kPieceUnits; ++i) emoji += "\xF0\x9F\x98\x80";
  Console console;
  ConsoleText text(Take, &console);
  // The add line's 59 units put each pair at an odd unit, so that one
  // straddles the end of a piece.
  static_assert(kPushAndAdd.size() % 2 == 1);
  const std::string statements = AddLine(emoji);
  ASSERT_TRUE(text.WriteStatements(statements.data(), statements.size()));
  ASSERT_GT(console.pieces.size(), 1u);
  for (const std::u16string& piece : console.pieces) {
    ASSERT_FALSE(piece.empty());
    EXPECT_FALSE(piece.back() >= 0xD800 && piece.back() < 0xDC00) << "a piece ends in half a pair";
    EXPECT_LE(piece.size(), ConsoleText::kPieceUnits);
  }
}

TEST(ConsoleTextTest, FailedWriteDropsTheHeldText) {
  Console console;
  ConsoleText text(Take, &console);
  console.fail_after = 0;
  const std::string start = std::string(kPushAndAdd) + "held \xC3";
  EXPECT_FALSE(text.WriteStatements(start.data(), start.size()));
  // Nothing of it is left to go out before what comes next.
  console.fail_after = SIZE_MAX;
  EXPECT_TRUE(text.Deliver());
  EXPECT_TRUE(console.units.empty());
  EXPECT_TRUE(text.WriteStatements(kTick.data(), kTick.size()));
  EXPECT_EQ(Utf8(console.units), kTick);
}

TEST(ConsoleTextTest, DeliverShowsAHeldTextAsFarAsItCame) {
  Console console;
  ConsoleText text(Take, &console);
  text.SetEncoding(Ansi());
  const std::string start = std::string(kAddOpening) + "caf\xC3";
  ASSERT_TRUE(text.WriteStatements(start.data(), start.size()));
  EXPECT_EQ(Utf8(console.units), std::string(kAddOpening)) << "the text is held";
  ASSERT_TRUE(text.Deliver());
  // Decided on what came, which is UTF-8 so far; the é waits for its end.
  EXPECT_EQ(Utf8(console.units), std::string(kAddOpening) + "caf");
  const std::string message = "Runtime error 101 at $00001234\n\n";
  ASSERT_TRUE(text.WriteMessage(message.data(), message.size()));
  const std::string rest = "\xA9 \xE9');\r\n";
  ASSERT_TRUE(text.WriteStatements(rest.data(), rest.size()));
  EXPECT_EQ(Utf8(console.units), std::string(kAddOpening) + "caf" + message + "é \u00E9');\r\n");
}

TEST(ConsoleTextTest, MessageIsOneTextFromOutside) {
  struct MessageCase {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  const MessageCase cases[] = {
      {"UTF-8 name", "Failed to open \xD0\xB7\xD0\xB0 \xE7\xAC\x94 for input\r\n",
       "Failed to open за 笔 for input\r\n"},
      {"name from the page", "Failed to open caf\xE9 for input\r\n",
       "Failed to open café for input\r\n"},
      {"apostrophe stays single", "Failed to open it's for input\r\n",
       "Failed to open it's for input\r\n"},
      {"statement forms are no statements here", std::string(kAddOpening) + "\xE9",
       std::string(kAddOpening) + "é"},
  };
  for (const MessageCase& test : cases) {
    Console console;
    ConsoleText text(Take, &console);
    text.SetEncoding(Ansi());
    EXPECT_TRUE(text.WriteMessage(test.bytes.data(), test.bytes.size()));
    EXPECT_EQ(Utf8(console.units), test.shown) << "case: " << test.name;
  }
}

TEST(IsUtf8Test, TakesWellFormedUtf8Only) {
  struct Utf8Case {
    std::string bytes;
    bool whole;    // As all of a text.
    bool partial;  // As the start of one.
  };
  const Utf8Case cases[] = {
      {"", true, true},
      {"ascii", true, true},
      {"\xC3\xA9", true, true},
      {"\xC3", false, true},
      {"\xE2\x82", false, true},
      {"\xF0\x9F\x98", false, true},
      {"\xF4\x8F\xBF\xBF", true, true},    // U+10FFFF
      {"\xF4\x90\x80\x80", false, false},  // past it
      {"\xF0\x8F\xBF\xBF", false, false},  // overlong
      {"\xE0\x9F\xBF", false, false},      // overlong
      {"\xC1\xBF", false, false},          // overlong
      {"\xED\xA0\x80", false, false},      // a surrogate
      {"\xED\x9F\xBF", true, true},        // just below them
      {"\x80", false, false},
      {"\xC3\xA9\xE9", false, true},  // its last byte may start a character
      {"\xC3 ", false, false},
      {"\xF5\x80\x80\x80", false, false},
  };
  for (const Utf8Case& test : cases) {
    const auto* data = reinterpret_cast<const unsigned char*>(test.bytes.data());
    EXPECT_EQ(IsUtf8(data, test.bytes.size(), false), test.whole) << "whole: " << test.bytes;
    EXPECT_EQ(IsUtf8(data, test.bytes.size(), true), test.partial) << "partial: " << test.bytes;
  }
}

}  // namespace
}  // namespace zeth2pas
