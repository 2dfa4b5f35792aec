#include "node_translator.h"

#include <gtest/gtest.h>

#include <string>

#include "support/captured_output.h"
#include "support/memory_source.h"
#include "support/plain_outline.h"
#include "support/scripted_source.h"

namespace zeth2pas {
namespace {

using testing::PlainLiteral;

const std::string kBreak = "' + \n    '";

// Digits in a repeating pattern, so that a piece cut one place off shows.
std::string Digits(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('0' + (i + 1) % 10);
  return text;
}

struct LiteralCase {
  const char* name;
  std::string text;
  std::string expected;
};

const LiteralCase kLiteralCases[] = {
    {"empty", "", ""},
    {"one apostrophe", "'", "''"},
    {"inner apostrophe", "Don't forget", "Don''t forget"},
    {"78 characters, no break", Digits(78), Digits(78)},
    {"79 characters, break before the last", Digits(79), Digits(78) + kBreak + "9"},
    {"157 characters, one break", Digits(157), Digits(78) + kBreak + Digits(157).substr(78)},
    {"158 characters, last piece of one", Digits(158),
     Digits(78) + kBreak + Digits(157).substr(78) + kBreak + "8"},
    {"200 characters, pieces of 78, 79, 43", Digits(200),
     Digits(200).substr(0, 78) + kBreak + Digits(200).substr(78, 79) + kBreak +
         Digits(200).substr(157)},
    {"79 apostrophes, break before the 79th", std::string(79, '\''),
     std::string(156, '\'') + kBreak + "''"},
    {"apostrophe on both sides of a break", std::string(77, 'a') + "''" + "b",
     std::string(77, 'a') + "''" + kBreak + "''" + "b"},
    {"control and 8-bit bytes copied", std::string("\t\x01\x7f\x80\xff\0z", 7),
     std::string("\t\x01\x7f\x80\xff\0z", 7)},
};

TEST(EncodeStringLiteralTest, DoublesApostrophesAndBreaksEvery79thCharacter) {
  for (const LiteralCase& test : kLiteralCases) {
    EXPECT_EQ(EncodeStringLiteral(test.text), test.expected) << "case: " << test.name;
  }
}

TEST(EncodeStringLiteralTest, ApostrophesAtEveryPlaceOfThePieces) {
  // Pieces are copied whole and searched for apostrophes; put them first,
  // last, on both sides of a break and in runs, for every length of one to
  // three pieces and a bit.
  for (std::size_t size = 1; size <= 250; ++size) {
    for (std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
      std::string text = Digits(size);
      text[at] = '\'';
      EXPECT_EQ(EncodeStringLiteral(text), PlainLiteral(text)) << "size " << size << ", at " << at;
      std::string run = text;
      for (std::size_t i = at; i < size && i < at + 20; ++i) run[i] = '\'';
      EXPECT_EQ(EncodeStringLiteral(run), PlainLiteral(run))
          << "size " << size << ", run at " << at;
    }
  }
}

// Runs a whole document through the top-level loop; its lines end CR LF.
std::string Translate(const std::string& document, std::size_t chunk = 4096) {
  testing::MemorySource source(document, chunk);
  RecordReader reader(source);
  testing::CapturedOutput output;
  TranslateOutline(reader, output.writer());
  return output.Text();
}

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

const char kPush[] = "  NodeStack[NSP]:=Node;";
const char kInc[] = "  Inc(NSP);";
const char kDec[] = "  Dec(NSP);";
const char kLoad[] = "  Node:=NodeStack[NSP];";

struct BodyCase {
  const char* name;
  std::string document;
  std::string expected;
};

const BodyCase kBodyCases[] = {
    {"TYPE NORMAL", "NODE\nTYPE NORMAL\nDONE\n", Lines({"  Node.NodeType:=ntNormal;"})},
    {"TYPE TICKABLE", "NODE\nTYPE TICKABLE\nDONE\n", Lines({"  Node.NodeType:=ntTickable;"})},
    {"TYPE matched exactly", "NODE\nTYPE normal\nTYPE\nTYPE NORMAL \nTYPE  NORMAL\nTYPEXNORMAL\n",
     Lines({"  Node.NodeType:=ntNormal;"})},
    {"TICK argument ignored", "NODE\nTICK yes\n", Lines({"  Node.Tick:=True;"})},
    {"OPEN writes Open then WasOpen", "NODE\nOPEN\n",
     Lines({"  Node.Open:=True;", "  Node.WasOpen:=True;"})},
    {"repeats are not merged", "NODE\nTICK\nTICK\n",
     Lines({"  Node.Tick:=True;", "  Node.Tick:=True;"})},
    {"STOP and unknown keywords inside a body are passed over",
     "NODE\nSTOP\nnode x\nFROB\nTICK\nDONE\nSTOP\n", Lines({"  Node.Tick:=True;"})},
    {"top-level text is dropped", "NODE Root\nTICK\nDONE\n", Lines({"  Node.Tick:=True;"})},
    {"two top-level bodies act on Node in order", "NODE\nTICK\nDONE\nNODE\nOPEN\nDONE\n",
     Lines({"  Node.Tick:=True;", "  Node.Open:=True;", "  Node.WasOpen:=True;"})},
    {"records before the first NODE are ignored", "TYPE NORMAL\nTICK\nDONE\nOPEN\n", ""},
    {"records after STOP are never read", "STOP\nNODE\nTICK\n", ""},
    {"only STOP", "STOP\n", ""},
    {"empty child text", "NODE\nNODE\nDONE\n",
     Lines({kPush, kInc, "  Node:=Node.AddStr('');", kDec, kLoad})},
    {"apostrophe child text", "NODE\nNODE '\nDONE\n",
     Lines({kPush, kInc, "  Node:=Node.AddStr('''');", kDec, kLoad})},
    {"child body statements stand between push and pop", "NODE\nNODE a\nTICK\nDONE\nOPEN\nDONE\n",
     Lines({kPush, kInc, "  Node:=Node.AddStr('a');", "  Node.Tick:=True;", kDec, kLoad,
            "  Node.Open:=True;", "  Node.WasOpen:=True;"})},
    {"end of input inside three nested bodies pops every level",
     "NODE\nNODE a\nNODE b\nNODE c\nTICK",
     Lines({kPush, kInc, "  Node:=Node.AddStr('a');", kPush, kInc, "  Node:=Node.AddStr('b');",
            kPush, kInc, "  Node:=Node.AddStr('c');", "  Node.Tick:=True;", kDec, kLoad, kDec,
            kLoad, kDec, kLoad})},
    {"missing DONE: STOP is read inside the body", "NODE\nNODE a\nDONE\nSTOP\nNODE b\n",
     Lines({kPush, kInc, "  Node:=Node.AddStr('a');", kDec, kLoad, kPush, kInc,
            "  Node:=Node.AddStr('b');", kDec, kLoad})},
};

TEST(TranslateTest, BodyRecordsWriteTheirStatements) {
  for (const BodyCase& test : kBodyCases) {
    for (std::size_t chunk : {1u, 2u, 3u, 5u, 4096u}) {
      EXPECT_EQ(Translate(test.document, chunk), test.expected)
          << "case: " << test.name << ", chunk " << chunk;
    }
  }
}

TEST(TranslateTest, ChildTextsAtTheEndOfTheBlockOrTheInput) {
  // The encoder reads whole pieces past a text's end: texts that end at the
  // end of a block, of the input or of a line longer than a block, with
  // apostrophes up to their last byte.
  const std::string texts[] = {"it's", std::string(78, '\''), std::string("x").append(79, '\''),
                               Digits(150) + "''"};
  for (const std::string& text : texts) {
    const std::string add = Lines({kPush, kInc}) + "  Node:=Node.AddStr('" + PlainLiteral(text) +
                            "');\r\n" + Lines({kDec, kLoad});
    const std::string line = "NODE " + text;
    // The line ends with the first block, one byte before it, or in a line
    // gathered over several blocks.
    for (const std::string& filler : {std::string(RecordReader::kBlockSize - 10 - line.size(), 'x'),
                                      std::string(RecordReader::kBlockSize - 11 - line.size(), 'x'),
                                      std::string(3 * RecordReader::kBlockSize, 'x')}) {
      for (const std::string_view end : {"", "\n", "\r\n"}) {
        const std::string document = "NODE\nFILL" + filler + "\n" + line + std::string(end);
        EXPECT_EQ(Translate(document, RecordReader::kBlockSize), add)
            << "text " << text.size() << " bytes, filler " << filler.size() << ", end "
            << end.size();
      }
    }
  }
}

TEST(TranslateTest, LongChildTextBreaksWithBareLineFeeds) {
  const std::string text(158, 'x');
  EXPECT_EQ(Translate("NODE\nNODE " + text + "\n"),
            Lines({kPush, kInc}) + "  Node:=Node.AddStr('" + std::string(78, 'x') + kBreak +
                std::string(79, 'x') + kBreak + "x');\r\n" + Lines({kDec, kLoad}));
}

// Digits with apostrophes among them: one every 13 characters, and a run
// on both sides of every 79th character, where pieces and breaks meet.
std::string MixedText(std::size_t size) {
  std::string text = Digits(size);
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 13 == 5 || (i + 2) % 79 < 3) text[i] = '\'';
  }
  return text;
}

TEST(TranslateTest, ChildTextsOfEverySizeClassAreWrittenWhole) {
  // An add line of up to 8,192 characters is written with one reservation;
  // a longer one in runs, the first of 8,136 characters, then 8,137 each:
  // 16,274 leaves a last run of one character. The longest here fills the
  // output buffer several times over.
  const std::size_t sizes[] = {8136,  8137,  8192,  8193,
                               16273, 16274, 16275, 3 * OutputWriter::kBufferSize + 17};
  for (const std::size_t size : sizes) {
    const struct {
      const char* name;
      std::string text;
    } texts[] = {{"mixed", MixedText(size)}, {"all apostrophes", std::string(size, '\'')}};
    for (const auto& [name, text] : texts) {
      const std::string output = Translate("NODE\nNODE " + text + "\n", 1 << 16);
      EXPECT_EQ(output, Lines({kPush, kInc}) + "  Node:=Node.AddStr('" + PlainLiteral(text) +
                            "');\r\n" + Lines({kDec, kLoad}))
          << name << " text of " << size << " bytes";
    }
  }
}

TEST(TranslateTest, InputIsNotReadAgainAfterItsEnd) {
  // At a terminal every read after the end of data waits for another
  // Ctrl-D: an input that ends inside a body is read to its end once.
  const struct {
    const char* name;
    std::string document;
  } cases[] = {
      {"ends at the top level", "NODE\nTICK\nDONE\n"},
      {"ends inside a body", "NODE\nTICK"},
      {"ends inside a child's body after a line end", "NODE\nNODE a\nOPEN\n"},
      {"ends inside a line longer than a block",
       "NODE\nNODE " + std::string(RecordReader::kBlockSize + 1000, 'x')},
      {"empty", ""},
  };
  for (const auto& test : cases) {
    for (const std::size_t read_size : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
      testing::ScriptedSource source(test.document, {read_size});
      RecordReader reader(source);
      testing::CapturedOutput output;
      TranslateOutline(reader, output.writer());
      EXPECT_EQ(source.ReadsAfterEnd(), 0u) << "case: " << test.name << ", reads of " << read_size;
      EXPECT_EQ(output.Text(), testing::PlainTranslation(test.document)) << "case: " << test.name;
    }
  }
}

TEST(TranslateTest, DeepNestingNeedsNoCallStack) {
  // Far deeper than any call stack would take with one frame per level.
  constexpr std::size_t kDepth = 200'000;
  std::string document = "NODE\n";
  for (std::size_t i = 0; i < kDepth; ++i) document += "NODE x\n";
  const std::string output = Translate(document);
  const std::string open = Lines({kPush, kInc, "  Node:=Node.AddStr('x');"});
  const std::string close = Lines({kDec, kLoad});
  ASSERT_EQ(output.size(), kDepth * (open.size() + close.size()));
  EXPECT_EQ(output.substr(0, open.size()), open);
  EXPECT_EQ(output.substr((kDepth - 1) * open.size(), open.size() + close.size()), open + close);
  EXPECT_EQ(output.substr(output.size() - close.size()), close);
}

}  // namespace
}  // namespace zeth2pas
