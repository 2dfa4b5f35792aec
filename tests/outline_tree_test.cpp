// The tree view in-process: each outline of the table gives its exact tree,
// however the input arrives; texts are shown as a plain reading of UTF-8
// shows them; and for generated outlines the tree shown is the tree that the
// converter's statements build, run by a small interpreter of them.
#include "outline_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "node_translator.h"
#include "outline_reader.h"
#include "outline_tree_cases.h"
#include "support/captured_output.h"
#include "support/memory_source.h"

namespace zeth2pas {
namespace {

using testing::CapturedOutput;
using testing::DeepChain;
using testing::MemorySource;
using testing::TreeCase;
using testing::TreeCases;

std::string Tree(const std::string& input, std::size_t chunk) {
  MemorySource source(input, chunk);
  auto reader = std::make_unique<RecordReader>(source);
  CapturedOutput out;
  PrintTree(*reader, out.writer());
  return out.Text();
}

std::string Convert(const std::string& input) {
  MemorySource source(input, input.size());
  auto reader = std::make_unique<RecordReader>(source);
  CapturedOutput out;
  TranslateOutline(*reader, out.writer());
  return out.Text();
}

TEST(OutlineTreeTest, EachOutlineGivesItsTreeHoweverTheInputArrives) {
  std::vector<TreeCase> cases = TreeCases();
  cases.push_back(DeepChain(40));
  // Whole, a byte per read (every line gathered across reads), and in
  // pieces of three (CR LF and Ctrl-Z across reads).
  for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3}}) {
    for (const TreeCase& test : cases) {
      EXPECT_EQ(Tree(test.input, chunk), test.tree)
          << "case: " << test.name << ", reads of " << chunk;
    }
  }
}

// The size of the UTF-8 character that starts at `at`, by the definition's
// table of ranges, one byte at a time; 0 if none does.
std::size_t Utf8CharacterAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t size = 0;
  unsigned low = 0x80, high = 0xBF;
  if (lead < 0x80)
    return 1;
  else if (lead >= 0xC2 && lead <= 0xDF)
    size = 2;
  else if (lead == 0xE0)
    size = 3, low = 0xA0;
  else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
    size = 3;
  else if (lead == 0xED)
    size = 3, high = 0x9F;
  else if (lead == 0xF0)
    size = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3)
    size = 4;
  else if (lead == 0xF4)
    size = 4, high = 0x8F;
  else
    return 0;
  if (at + size > text.size()) return 0;
  for (std::size_t i = 1; i < size; ++i) {
    const unsigned next = byte(at + i);
    if (i == 1 ? next < low || next > high : next < 0x80 || next > 0xBF) return 0;
  }
  return size;
}

// What the tree shows for `text`, a character at a time.
std::string PlainShownText(const std::string& text) {
  std::string shown = "'";
  std::size_t at = 0;
  const auto escape = [&shown](unsigned char byte) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    shown += hex;
  };
  while (at < text.size() && at < 64) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t size = Utf8CharacterAt(text, at);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (size == 0 || byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else if (size == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      escape(byte);
      escape(static_cast<unsigned char>(text[at + 1]));
    } else {
      shown += text.substr(at, size);
    }
    at += size == 0 ? 1 : size;
  }
  shown += "'";
  if (at < text.size()) shown += "... (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

// True if `shown` is UTF-8 with no control character but LF: nothing a
// terminal acts on.
bool SafeForATerminal(const std::string& shown) {
  for (std::size_t at = 0; at < shown.size();) {
    const auto byte = static_cast<unsigned char>(shown[at]);
    const std::size_t size = Utf8CharacterAt(shown, at);
    if (size == 0 || (byte < 0x20 && byte != '\n') || byte == 0x7F) return false;
    if (byte == 0xC2 && static_cast<unsigned char>(shown[at + 1]) < 0xA0) return false;
    at += size;
  }
  return true;
}

// Pieces of text a writer may put in a node: ASCII, a backslash, control
// characters, DEL, C1 controls, UTF-8 of every size, and misfits.
const std::string kPieces[] = {"a",
                               "Milk ",
                               "'",
                               "\\",
                               "\x1B[1m",
                               "\t",
                               "\x7F",
                               std::string(1, '\0'),
                               "\xC2\x9B",
                               "\xC2\xA0",
                               "\xC3\xA9",
                               "\xE2\x82\xAC",
                               "\xF0\x9F\x98\x80",
                               "\xE9",
                               "\xC3",
                               "\x80",
                               "\xE0\x80\x80",
                               "\xED\xA0\x80",
                               "\xF4\x90\x80\x80",
                               "\xC1\xBF"};

// A text of about `want` bytes, mostly of printable pieces, so that the
// special ones fall at every place of a word.
std::string GeneratedText(std::size_t want, std::uint32_t* seed) {
  const auto next = [seed](std::uint32_t bound) {
    *seed = *seed * 1103515245u + 12345u;
    return (*seed >> 8) % bound;
  };
  std::string text;
  while (text.size() < want) {
    text += kPieces[next(100) < 80 ? next(3) : next(std::size(kPieces))];
  }
  return text;
}

TEST(OutlineTreeTest, TextsAreShownAsAPlainReadingShowsThem) {
  std::uint32_t seed = 2027;
  std::vector<std::string> texts = {"", "a", std::string(64, 'x'), std::string(65, 'x')};
  // A special byte at each place of the first two words and around the cut.
  for (const std::size_t at :
       std::initializer_list<std::size_t>{0, 1, 6, 7, 8, 9, 15, 16, 56, 62, 63, 64}) {
    for (const std::string& piece : kPieces) {
      texts.push_back(std::string(at, 'a') + piece + std::string(at % 3, 'b'));
    }
  }
  for (std::size_t round = 0; round < 3000; ++round) {
    texts.push_back(GeneratedText(1 + round % 90, &seed));
  }
  for (const std::string& text : texts) {
    const std::string shown = ShownText(text);
    ASSERT_EQ(shown, PlainShownText(text)) << "text of " << text.size() << " bytes";
    ASSERT_TRUE(SafeForATerminal(shown)) << shown;
  }
}

// A node of the tree that the host ends up with.
struct Node {
  std::string text;
  char kind = '.';
  char tick = '.';
  char open = '.';
  std::vector<Node> children;
};

// Runs the converter's statements on a host's Node, as the host would.
Node RunStatements(const std::string& statements) {
  Node host;
  std::vector<Node*> stack;
  Node* node = &host;
  const std::string add = "  Node:=Node.AddStr('";
  for (std::size_t at = 0; at < statements.size();) {
    const std::size_t end = statements.find("\r\n", at);
    const std::string line = statements.substr(at, end - at);
    at = end + 2;
    if (line == "  Node.NodeType:=ntNormal;") {
      node->kind = 'N';
    } else if (line == "  Node.NodeType:=ntTickable;") {
      node->kind = 'T';
    } else if (line == "  Node.Tick:=True;") {
      node->tick = 't';
    } else if (line == "  Node.Open:=True;") {
      node->open = 'o';
    } else if (line == "  NodeStack[NSP]:=Node;") {
      stack.push_back(node);
    } else if (line == "  Node:=NodeStack[NSP];") {
      node = stack.back();
      stack.pop_back();
    } else if (line.rfind(add, 0) == 0) {
      // The literal: its breaks taken out, its apostrophes undoubled.
      std::string literal = line.substr(add.size(), line.size() - add.size() - 3);
      for (std::size_t b; (b = literal.find("' + \n    '")) != std::string::npos;) {
        literal.erase(b, 10);
      }
      std::string text;
      for (std::size_t i = 0; i < literal.size(); ++i) {
        text += literal[i];
        if (literal[i] == '\'') ++i;
      }
      node->children.push_back(Node{text, '.', '.', '.', {}});
      node = &node->children.back();
    }
  }
  return host;
}

// Reads the tree back from its lines: each node under the last one shown a
// level up, flags of later lines added to the node they act on.
Node ReadTree(const std::string& tree) {
  Node host;
  std::vector<Node*> path = {&host};
  const auto merge = [](Node& node, const std::string& flags) {
    if (flags[0] != '.') node.kind = flags[0];
    if (flags[1] != '.') node.tick = flags[1];
    if (flags[2] != '.') node.open = flags[2];
  };
  for (std::size_t at = 0; at < tree.size();) {
    const std::size_t end = tree.find('\n', at);
    const std::string line = tree.substr(at, end - at);
    at = end + 1;
    const std::string flags = line.substr(8, 3);
    std::size_t item = line.find_first_not_of(' ', 12);
    std::size_t depth = (item - 12) / 2;
    if (line.compare(item, 7, "[depth ") == 0) {
      depth = std::stoul(line.substr(item + 7));
      item = line.find("] ", item) + 2;
    }
    const std::string text = line.substr(item);
    if (text[0] == '!') continue;
    if (text.rfind("Node (the host's", 0) == 0) {
      merge(host, flags);
      path.assign(1, &host);
    } else if (text.rfind("^ ", 0) == 0) {
      merge(*path.at(depth), flags);
    } else {
      Node* const parent = path.at(depth - 1);
      parent->children.push_back(Node{text, '.', '.', '.', {}});
      merge(parent->children.back(), flags);
      path.resize(depth);
      path.push_back(&parent->children.back());
    }
  }
  return host;
}

// Where two trees first differ, or "" if they are the same; texts of the
// built tree are compared as the tree shows them.
std::string Difference(const Node& built, const Node& shown, const std::string& where) {
  if (where != "the host's Node" && ShownText(built.text) != shown.text) {
    return where + ": text " + ShownText(built.text) + ", shown " + shown.text;
  }
  if (built.kind != shown.kind || built.tick != shown.tick || built.open != shown.open) {
    return where + ": flags " + built.kind + built.tick + built.open + ", shown " + shown.kind +
           shown.tick + shown.open;
  }
  if (built.children.size() != shown.children.size()) {
    return where + ": " + std::to_string(built.children.size()) + " children, shown " +
           std::to_string(shown.children.size());
  }
  for (std::size_t i = 0; i < built.children.size(); ++i) {
    const std::string difference =
        Difference(built.children[i], shown.children[i], where + ", child " + std::to_string(i));
    if (!difference.empty()) return difference;
  }
  return "";
}

TEST(OutlineTreeTest, TreeShownIsTheTreeTheConvertersStatementsBuild) {
  std::uint32_t seed = 32;
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  const char* const records[] = {"DONE",          "DONE", "TYPE NORMAL", "TYPE TICKABLE",
                                 "TYPE tickable", "TICK", "OPEN",        "STOP",
                                 "node x",        "",     "ab",          "TICK!"};
  for (int round = 0; round < 2000; ++round) {
    const std::string end_of_line = next(4) == 0 ? "\r\n" : "\n";
    std::string input;
    const std::uint32_t lines = next(80);
    for (std::uint32_t i = 0; i < lines; ++i) {
      const std::uint32_t roll = next(100);
      if (roll < 35) {
        input += "NODE " + GeneratedText(next(3) == 0 ? next(100) : next(12), &seed);
      } else if (roll < 37) {
        // A chain deeper than the indented levels.
        for (std::uint32_t level = 0; level < 35; ++level) input += "NODE deep" + end_of_line;
        input += "TICK";
      } else {
        input += records[next(std::size(records))];
      }
      input += end_of_line;
    }
    const std::string tree = Tree(input, input.size());
    const std::string difference =
        Difference(RunStatements(Convert(input)), ReadTree(tree), "the host's Node");
    ASSERT_EQ(difference, "") << "round " << round << ", outline:\n"
                              << input << "\ntree:\n"
                              << tree;
    ASSERT_TRUE(SafeForATerminal(tree)) << "round " << round << ", tree:\n" << tree;
  }
}

}  // namespace
}  // namespace zeth2pas
