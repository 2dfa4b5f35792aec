// The outlines that the tree view's tests run, in-process and through the
// built executables: one row per shape of tree, and per place where the
// converter makes up structure, each with the exact tree shown.
#pragma once

#include <string>
#include <vector>

namespace zeth2pas::testing {

// The outline tests feed one row's input through the printer at several read sizes and compare the
// whole output with the row's tree, so a single changed space in either string fails the row.
struct TreeCase {
  const char* name;
  // Raw bytes, line ends included. A std::string because a row may hold a NUL, which would end a C
  // string early.
  std::string input;
  // Each line has the input line number right-aligned in 7 columns, a space, three flags (N or T
  // for the kind, t for ticked, o for open, a dot for unset), a space, then two spaces per level.
  // The item of a host line thus starts at column 12 and that of its child at column 14.
  // ReadTree() in the tree test relies on these columns.
  std::string tree;
};

// Returns a fresh vector by value, so a caller can append rows of its own, as the tree test does
// with DeepChain().
inline std::vector<TreeCase> TreeCases() {
  using namespace std::string_literals;
  return {
      {"the worked example",
       "NODE My outline\nTYPE NORMAL\nOPEN\nNODE Shopping\nTYPE TICKABLE\nTICK\nDONE\n"
       "NODE Don't forget\nDONE\nDONE\nSTOP\n",
       "      1 N.o Node (the host's; its text 'My outline' is not used)\n"
       "      4 Tt.   'Shopping'\n"
       "      8 ...   'Don't forget'\n"},
      {"a missing DONE: the end of the input closes the host's body",
       "NODE\nNODE Shopping\nNODE Milk\nNODE Eggs\nDONE\nDONE\nDONE\n",
       "      1 ... Node (the host's)\n"
       "      2 ...   'Shopping'\n"
       "      3 ...     'Milk'\n"
       "      4 ...       'Eggs'\n"
       "    end     ! no DONE: the end of the input closes the host Node's body\n"},
      {"bodies closed by the end of the input, the last node's flags shown",
       "NODE\r\nNODE a\r\nNODE b\r\nOPEN\r\nTICK",
       "      1 ... Node (the host's)\n"
       "      2 ...   'a'\n"
       "      3 .to     'b'\n"
       "    end     ! no DONE: the end of the input closes the host Node's body and 2 inside it\n"},
      {"flags set after a child, and the last TYPE counts",
       "NODE\nTICK\nNODE a\nTYPE NORMAL\nNODE b\nDONE\nTYPE TICKABLE\nOPEN\nNODE c\nDONE\n"
       "TYPE NORMAL\nTYPE normal\nDONE\nOPEN\nDONE\nSTOP\n",
       "      1 .t. Node (the host's)\n"
       "      3 N..   'a'\n"
       "      5 ...     'b'\n"
       "      7 T.o   ^ set later in its body\n"
       "      9 ...     'c'\n"
       "     11 N..   ^ set later in its body\n"
       "     14 ..o ^ set later in its body\n"},
      {"STOP inside a body, passed over",
       "NODE\nNODE a\nSTOP\nTICK\nDONE\nNODE b\nSTOP\nDONE\nDONE\nSTOP\n",
       "      1 ... Node (the host's)\n"
       "      2 ...   'a'\n"
       "      3         ! STOP inside a body, passed over\n"
       "      4 .t.   ^ set later in its body\n"
       "      6 ...   'b'\n"
       "      7         ! STOP inside a body, passed over\n"},
      {"later top-level bodies act on the same Node",
       "NODE Root\nTICK\nDONE\nNODE\nOPEN\nNODE a\nDONE\nDONE\nTICK\nNODE More\nDONE\nSTOP\n",
       "      1 .t. Node (the host's; its text 'Root' is not used)\n"
       "      4 ..o Node (the host's again, as at line 1)\n"
       "      6 ...   'a'\n"
       "     10 ... Node (the host's again, as at line 1; its text 'More' is not used)\n"},
      {"lines passed over make nothing; STOP ends the tree",
       "DONE\nTICK\nnode x\n  NODE y\nNODE\nab\nNODE\tc\nTYPE KIND\nNODExd\nDONE\nDONE\nDONE\n"
       "STOP\nNODE\nNODE e\n",
       "      5 ... Node (the host's)\n"
       "      7 ...   'c'\n"
       "      9 ...     'd'\n"},
      {"no NODE, no tree", "TICK\n\nSTOP\nNODE\n", ""},
      {"empty input", "", ""},
      {"a Ctrl-Z ends the input",
       "NODE\nNODE ab\x1A"
       "cd\nDONE\nDONE\n",
       "      1 ... Node (the host's)\n"
       "      2 ...   'ab'\n"
       "    end     ! no DONE: the end of the input closes the host Node's body and 1 inside it\n"},
      {"texts: empty, blanks kept, apostrophes and UTF-8 as they stand",
       "NODE\nNODE\nDONE\nNODE  two \nDONE\nNODE Don't\nDONE\nNODE Caf\xC3\xA9 \xE2\x82\xAC "
       "\xF0\x9F\x98\x80\n"
       "DONE\nDONE\n",
       "      1 ... Node (the host's)\n"
       "      2 ...   ''\n"
       "      4 ...   ' two '\n"
       "      6 ...   'Don't'\n"
       "      8 ...   'Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80'\n"},
      {"texts: control characters, DEL, C1 controls, a backslash and other bytes escaped",
       "NODE\nNODE \x1B[2J\x07\t\x7F\\x\nDONE\nNODE \xC2\x9B"
       "31m\xC2\x85\xC2\xA0\nDONE\nNODE caf\xE9 \xC3 \xED\xA0\x80 \xC0\xAF \x80\nDONE\nNODE \0z\nDONE\nDONE\n"s,
       "      1 ... Node (the host's)\n"
       "      2 ...   '\\x1B[2J\\x07\\x09\\x7F\\\\x'\n"
       "      4 ...   '\\xC2\\x9B31m\\xC2\\x85\xC2\xA0'\n"
       "      6 ...   'caf\\xE9 \\xC3 \\xED\\xA0\\x80 \\xC0\\xAF \\x80'\n"
       "      8 ...   '\\x00z'\n"},
      {"texts: cut after 64 bytes with their length, a character kept whole",
       "NODE\nNODE " + std::string(64, 'a') + "\nDONE\nNODE " + std::string(65, 'b') +
           "\nDONE\nNODE " + std::string(63, 'c') + "\xE2\x82\xAC" + "d\nDONE\nNODE " +
           std::string(63, 'e') + "\xE2\x82\nDONE\nDONE\nSTOP\n",
       "      1 ... Node (the host's)\n"
       "      2 ...   '" +
           std::string(64, 'a') +
           "'\n"
           "      4 ...   '" +
           std::string(64, 'b') +
           "'... (65 bytes)\n"
           "      6 ...   '" +
           std::string(63, 'c') +
           "\xE2\x82\xAC'... (67 bytes)\n"
           "      8 ...   '" +
           std::string(63, 'e') + "\\xE2'... (65 bytes)\n"},
  };
}

// A chain of `levels` child NODEs under a top-level one, none closed: past
// the indented levels, the depth is a number.
inline TreeCase DeepChain(long levels) {
  TreeCase test{"deeper than the indented levels", "NODE\n", "      1 ... Node (the host's)\n"};
  for (long i = 1; i <= levels; ++i) {
    test.input += "NODE x\n";
    std::string number = std::to_string(i + 1);
    // Pads to 7 columns: "2" gets six spaces, "41" five. The size check keeps the unsigned
    // subtraction from wrapping once a number has more than 7 digits.
    test.tree += std::string(number.size() < 7 ? 7 - number.size() : 0, ' ') + number + " ... ";
    // Depth 30 is the last shown by indentation alone, with 60 spaces. Depth 31 keeps those 60 and
    // adds "[depth 31] ", so the caller must pass more than 30 levels to reach the numbered form.
    if (i <= 30) {
      test.tree += std::string(2 * static_cast<std::size_t>(i), ' ');
    } else {
      test.tree += std::string(60, ' ') + "[depth " + std::to_string(i) + "] ";
    }
    test.tree += "'x'\n";
  }
  // With no DONE in the input, every child is still open at its end, so the count equals `levels`.
  // Pass at least 1: when only the host's body is open, the note has no "and ... inside it" part,
  // as the table's missing DONE row shows.
  test.tree += "    end     ! no DONE: the end of the input closes the host Node's body and " +
               std::to_string(levels) + " inside it\n";
  return test;
}

}  // namespace zeth2pas::testing
