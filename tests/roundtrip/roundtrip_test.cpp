// Round trip through Free Pascal: seeded trees are written as outline files,
// converted by zeth2pas, compiled into the example host with fpc and run. The
// host's dump must equal the dump computed here from the tree itself, so a
// node text that turned into code, or any changed byte, fails the case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using zeth2pas::testing::FindTool;
using zeth2pas::testing::InCi;
using zeth2pas::testing::NotInstalled;
using zeth2pas::testing::Out;
using zeth2pas::testing::ProgramCommand;
using zeth2pas::testing::Result;
using zeth2pas::testing::RunChild;
using zeth2pas::testing::ShellCommandLine;
using zeth2pas::testing::Streams;
using zeth2pas::testing::WriteFile;

enum class Kind { kNormal, kTickable };

struct TreeNode {
  std::string text;
  Kind kind = Kind::kNormal;
  bool tick = false;
  bool open = false;
  std::vector<size_t> children;
};

// Node 0 is the host's root: its text is the host's (empty) and only its
// body goes into the outline.
using Tree = std::vector<TreeNode>;

size_t AddChild(Tree& tree, size_t parent, std::string text) {
  tree.push_back(TreeNode{std::move(text), Kind::kNormal, false, false, {}});
  tree[parent].children.push_back(tree.size() - 1);
  return tree.size() - 1;
}

// The host's text form: printable ASCII but the backslash as is, every other
// byte as \xHH.
std::string Escaped(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// What the host prints for `tree`: parents first, one line per node.
std::string CanonicalDump(const Tree& tree) {
  std::string out;
  std::vector<std::pair<size_t, size_t>> pending = {{0, 0}};  // node, depth
  while (!pending.empty()) {
    const auto [index, depth] = pending.back();
    pending.pop_back();
    const TreeNode& node = tree[index];
    out += std::to_string(depth) + (node.kind == Kind::kTickable ? " tickable " : " normal ") +
           (node.tick ? "1 " : "0 ") + (node.open ? "1 1 " : "0 0 ") + Escaped(node.text) + "\n";
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
      pending.emplace_back(*child, depth + 1);
  }
  return out;
}

// Records with no effect on the tree, wherever a body may hold them.
const char* const kBodyNoise[] = {
    "STOP",           "XXXX noise",  "node lower case", "ab",   "",
    "  NODE shifted", "TYPE normal", "TYPE NORMAL ",    "TYPE", "DON",
};
// Records with no effect at the top level.
const char* const kTopNoise[] = {"TICK", "OPEN", "DONE", "TYPE TICKABLE", "XXXX", "", "node x"};

using Item = std::variant<size_t, std::string>;  // a child, or a record line

// The records of `node`'s own body, in an order that gives the node its
// kind and flags: the last valid TYPE wins, flags may come after children.
std::vector<Item> BodyItems(const TreeNode& node, std::mt19937& rng) {
  std::vector<std::string> records;
  const auto coin = [&rng](unsigned percent) { return rng() % 100 < percent; };
  if (node.kind == Kind::kTickable) {
    if (coin(30)) records.push_back("TYPE NORMAL");
    records.push_back("TYPE TICKABLE");
  } else if (coin(50)) {
    if (coin(30)) records.push_back("TYPE TICKABLE");
    records.push_back("TYPE NORMAL");
  }
  if (node.tick) records.push_back(coin(30) ? "TICK yes" : "TICK");
  if (node.tick && coin(20)) records.push_back("TICK");
  if (node.open) records.push_back("OPEN");
  if (node.open && coin(20)) records.push_back("OPEN twice");
  std::shuffle(records.begin(), records.end(), rng);
  // Reordering may have put a valid TYPE after the one that must win.
  const std::string winner = node.kind == Kind::kTickable ? "TYPE TICKABLE" : "TYPE NORMAL";
  if (node.kind == Kind::kTickable ||
      std::find(records.begin(), records.end(), winner) != records.end()) {
    std::erase(records, winner);
    records.push_back(winner);
  }
  if (coin(10))
    records.insert(records.begin() + static_cast<long>(rng() % (records.size() + 1)),
                   kBodyNoise[rng() % std::size(kBodyNoise)]);

  // Merge the records into the children, keeping the order of each.
  std::vector<Item> items;
  size_t r = 0;
  size_t c = 0;
  while (r < records.size() || c < node.children.size()) {
    const bool take_record = c == node.children.size() ||
                             (r < records.size() && rng() % (node.children.size() + 1) == 0);
    if (take_record) {
      items.emplace_back(records[r++]);
    } else {
      items.emplace_back(node.children[c++]);
    }
  }
  return items;
}

// The outline file for `tree`, every line ended with one of `ends` chosen at
// random. The root's body is split over two top-level bodies, with top-level
// noise around them and a node after STOP that must never be read.
std::string OutlineFile(const Tree& tree, const std::vector<std::string_view>& ends,
                        uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  const auto line = [&](std::string_view text) {
    out += text;
    out += ends[rng() % ends.size()];
  };
  line(kTopNoise[rng() % std::size(kTopNoise)]);

  std::vector<Item> root = BodyItems(tree[0], rng);
  const size_t cut = rng() % (root.size() + 1);
  struct Frame {
    std::vector<Item> items;
    size_t next;
  };
  std::vector<Frame> frames;
  frames.push_back({{root.begin(), root.begin() + static_cast<long>(cut)}, 0});
  frames.push_back({{root.begin() + static_cast<long>(cut), root.end()}, 0});
  for (size_t body = 0; body < frames.size(); ++body) {
    line(body == 0 ? "NODE the root text is dropped" : "NODE");
    std::vector<Frame> stack = {std::move(frames[body])};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.items.size()) {
        line("DONE");
        stack.pop_back();
      } else if (const auto* record = std::get_if<std::string>(&frame.items[frame.next++])) {
        line(*record);
      } else {
        const size_t child = std::get<size_t>(frame.items[frame.next - 1]);
        line("NODE " + tree[child].text);
        stack.push_back({BodyItems(tree[child], rng), 0});
      }
    }
    line(kTopNoise[rng() % std::size(kTopNoise)]);
  }
  line("STOP");
  line("NODE read after STOP");
  line("DONE");
  return out;
}

// Repeats a pattern of quotes, comment and directive openers, a tab and a
// high byte up to `length` bytes.
std::string Patterned(size_t length) {
  static const std::string kPattern = "a'b{$I x}(* ' *)'); Halt(3); //\t\xE9}''";
  std::string out;
  while (out.size() < length) out += kPattern;
  out.resize(length);
  return out;
}

// Texts chosen to break a careless literal encoder, or a host that lets a
// literal become code.
std::vector<std::string> HostileTexts() {
  std::vector<std::string> texts = {
      "",
      "'",
      "''",
      std::string(78, '\''),
      std::string(79, '\''),
      std::string(80, '\''),
      std::string(158, '\''),
      std::string(2000, '\''),
      "'); Halt(3); //",
      "');end;begin Halt(4);//",
      "'+'",
      "{$I x}",
      "{$mode delphi}{$H-}",
      "(* *)",
      "*)",
      "}",
      "{",
      "// line comment",
      "#0#13#10'#65",
      "Node:=nil; Dec(NSP);",
      "  leading and trailing  ",
      "\t",
      "back\\slash\\",
  };
  // Apostrophes on both sides of the breaks in front of 79 and 158.
  for (const size_t before : {76u, 77u, 78u, 79u, 155u, 156u, 157u, 158u})
    texts.push_back(std::string(before, 'a') + "''" + std::string(10, 'b'));
  std::string controls;
  for (int c = 1; c < 0x20; ++c)
    if (c != '\n' && c != '\r' && c != 0x1A) controls += static_cast<char>(c);
  texts.push_back(controls + "\x7F");
  std::string high;  // 128 bytes: the first break falls among them
  for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
  texts.push_back(high);
  for (const size_t length : {78u, 79u, 158u, 2000u}) texts.push_back(Patterned(length));
  return texts;
}

// Any bytes a line can hold, heavy in quotes and comment characters. NUL is
// left out: fpc reads it as a space inside a literal.
std::string RandomText(std::mt19937& rng) {
  static const std::string kSpice = "''''{}()*$/;\\\t #";
  static const size_t kLengths[][2] = {{0, 12}, {0, 12}, {70, 90}, {150, 170}, {230, 245}};
  std::string out;
  size_t length = 2000;
  if (rng() % 40 != 0) {
    const auto& range = kLengths[rng() % std::size(kLengths)];
    length = range[0] + rng() % (range[1] - range[0] + 1);
  }
  while (out.size() < length) {
    const auto roll = rng() % 10;
    char c;
    if (roll < 4) {
      c = kSpice[rng() % kSpice.size()];
    } else if (roll < 7) {
      c = static_cast<char>('a' + rng() % 26);
    } else {
      c = static_cast<char>(1 + rng() % 255);
      if (c == '\n' || c == '\r' || c == '\x1A') continue;
    }
    out += c;
  }
  return out;
}

void SetRandomFlags(TreeNode& node, std::mt19937& rng) {
  node.kind = rng() % 2 == 0 ? Kind::kNormal : Kind::kTickable;
  node.tick = rng() % 3 == 0;
  node.open = rng() % 3 == 0;
}

// `count` nodes under the root: every hostile text once, then random texts.
// Each new node goes under the previous one or under any earlier node.
Tree RandomTree(uint32_t seed, size_t count) {
  std::mt19937 rng(seed);
  const std::vector<std::string> hostile = HostileTexts();
  Tree tree(1);
  SetRandomFlags(tree[0], rng);
  for (size_t i = 0; i < count; ++i) {
    const size_t parent = rng() % 3 == 0 ? tree.size() - 1 : rng() % tree.size();
    const size_t node = AddChild(tree, parent, i < hostile.size() ? hostile[i] : RandomText(rng));
    SetRandomFlags(tree[node], rng);
  }
  return tree;
}

// Runs `argv` in the case's directory `cwd` without a shell, standard input
// from /dev/null and standard output into `out`; its standard error is kept.
Result RunInto(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& out) {
  Streams streams;
  streams.cwd = cwd.string();
  streams.out = Out::kFile;
  streams.out_path = out.string();
  return RunChild(argv, streams);
}

// Names the first line where the host's dump differs from the expected one.
::testing::AssertionResult SameDump(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::istringstream want(expected);
  std::istringstream got(actual);
  std::string want_line;
  std::string got_line;
  for (size_t number = 1;; ++number) {
    const bool more_wanted = static_cast<bool>(std::getline(want, want_line));
    const bool more_got = static_cast<bool>(std::getline(got, got_line));
    if (!more_wanted && !more_got) break;
    if (!more_wanted || !more_got || want_line != got_line) {
      return ::testing::AssertionFailure()
             << "dumps differ at line " << number
             << "\n  expected: " << (more_wanted ? want_line.substr(0, 300) : "<end>")
             << "\n  host printed: " << (more_got ? got_line.substr(0, 300) : "<end>");
    }
  }
  return ::testing::AssertionFailure() << "dumps differ in their line ends";
}

// Each case works in a fresh directory: src/ holds the host sources, inc/
// the statements (found through fpc's -Fi), bin/ what fpc makes. fpc runs
// in that directory, as it looks for include files in the source's
// directory and in the current one before the -Fi paths. A failed
// case leaves its directory behind for a look.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    fpc_ = FindTool("fpc");
    if (fpc_.empty()) {
      if (InCi()) FAIL() << NotInstalled("fpc", "fp-compiler") << "; CI runs every test";
      GTEST_SKIP() << NotInstalled("fpc", "fp-compiler");
    }
    std::string pattern = (fs::temp_directory_path() / "zeth2pas-roundtrip-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "mkdtemp: " << errno;
    dir_ = pattern;
    for (const char* sub : {"src", "inc", "bin"}) fs::create_directory(dir_ / sub);
    for (const char* source : {"host.pas", "nodetree.pas"})
      fs::copy_file(fs::path(HOST_SOURCE_DIR) / source, dir_ / "src" / source);
  }

  void TearDown() override {
    if (dir_.empty()) return;
    if (HasFailure()) {
      std::cerr << "kept " << dir_ << "\n";
    } else {
      fs::remove_all(dir_);
    }
  }

  // Converts `outline` into inc/tree.inc; returns the statements.
  std::string Convert(std::string_view outline) {
    WriteFile(dir_ / "case.zeth", std::string(outline));
    const Result converted =
        RunInto({ZETH2PAS_EXE, (dir_ / "case.zeth").string()}, dir_, dir_ / "inc" / "tree.inc");
    EXPECT_EQ(converted.status, 0) << converted.err;
    return converted.out;
  }

  // Compiles src/`program` with fpc and runs it; returns what it printed.
  std::string CompileAndRun(const std::string& program) {
    const fs::path source = dir_ / "src" / (program + ".pas");
    const Result compiled =
        RunInto({fpc_, "-Fi" + (dir_ / "inc").string(), "-Fu" + (dir_ / "src").string(),
                 "-FU" + (dir_ / "bin").string(), "-FE" + (dir_ / "bin").string(), source.string()},
                dir_, dir_ / "fpc.out");
    if (compiled.status != 0) {
      ADD_FAILURE() << "fpc exited with " << compiled.status << ":\n"
                    << compiled.out << compiled.err;
      return "";
    }
    const Result ran = RunInto({(dir_ / "bin" / program).string()}, dir_, dir_ / "dump.txt");
    EXPECT_EQ(ran.status, 0) << "the host exited with " << ran.status << ": " << ran.err;
    EXPECT_EQ(ran.err, "");
    return ran.out;
  }

  // The whole trip for one tree through the example host.
  void ExpectRebuilt(const Tree& tree, const std::vector<std::string_view>& ends, uint32_t seed) {
    Convert(OutlineFile(tree, ends, seed));
    if (HasFailure()) return;
    EXPECT_TRUE(SameDump(CanonicalDump(tree), CompileAndRun("host")));
  }

  std::string fpc_;
  fs::path dir_;
};

TEST_F(RoundTrip, RandomTreeWithLfLineEnds) { ExpectRebuilt(RandomTree(1, 400), {"\n"}, 101); }

TEST_F(RoundTrip, RandomTreeWithCrLfLineEnds) { ExpectRebuilt(RandomTree(2, 400), {"\r\n"}, 102); }

TEST_F(RoundTrip, RandomTreeWithLoneCrLineEnds) { ExpectRebuilt(RandomTree(3, 400), {"\r"}, 103); }

TEST_F(RoundTrip, RandomTreeWithMixedLineEnds) {
  ExpectRebuilt(RandomTree(4, 400), {"\n", "\r\n", "\r"}, 104);
}

// A chain 3,000 levels deep: NodeStack must grow, and flags written after a
// child's body must land on the parent again.
TEST_F(RoundTrip, ChainThreeThousandLevelsDeep) {
  std::mt19937 rng(5);
  const std::vector<std::string> hostile = HostileTexts();
  Tree tree(1);
  for (size_t depth = 0; depth < 3000; ++depth) {
    const size_t node =
        AddChild(tree, tree.size() - 1,
                 depth % 3 == 0 ? hostile[depth / 3 % hostile.size()] : RandomText(rng));
    SetRandomFlags(tree[node], rng);
  }
  AddChild(tree, 1500, "a second child half way down");
  ExpectRebuilt(tree, {"\r\n"}, 105);
}

// An output too large for one fpc procedure, cut at CR LF (literal breaks are
// bare LFs) into parts that a host includes into procedures of their own,
// with Node, NodeStack and NSP global.
TEST_F(RoundTrip, LargeOutputSplitIntoProceduresAtCrLf) {
  const Tree tree = RandomTree(6, 8000);
  const std::string statements = Convert(OutlineFile(tree, {"\n"}, 106));
  ASSERT_FALSE(HasFailure());

  constexpr size_t kStatementsPerPart = 15000;
  std::vector<std::string> parts(1);
  size_t in_part = 0;
  size_t total = 0;
  for (size_t start = 0; start < statements.size();) {
    const size_t end = statements.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "the output must end with CR LF";
    parts.back().append(statements, start, end + 2 - start);
    start = end + 2;
    ++total;
    if (++in_part == kStatementsPerPart && start < statements.size()) {
      parts.emplace_back();
      in_part = 0;
    }
  }
  // fpc 3.2.2 rejects one procedure of about 32,760 add-node statements.
  ASSERT_GT(total, 40000u) << "the case must stay well beyond one procedure's limit";

  std::string program = "program SplitHost;\n{$mode objfpc}{$H+}\nuses NodeTree;\n";
  std::string calls;
  for (size_t i = 1; i <= parts.size(); ++i) {
    const std::string n = std::to_string(i);
    WriteFile(dir_ / "inc" / ("part" + n + ".inc"), parts[i - 1]);
    program += "procedure BuildPart" + n + ";\nbegin\n  {$I part" + n + ".inc}\nend;\n";
    calls += "  BuildPart" + n + ";\n";
  }
  program += "var\n  Root: TNode;\nbegin\n  Root := TNode.Create('');\n  Node := Root;\n" + calls +
             "  if (NSP <> 0) or (Node <> Root) then\n    Halt(1);\n"
             "  PrintTree(Root);\n  FreeTree(Root);\nend.\n";
  WriteFile(dir_ / "src" / "splithost.pas", program);
  EXPECT_TRUE(SameDump(CanonicalDump(tree), CompileAndRun("splithost")));
}

// Builds the host the way the README tells users to, with examples/Makefile:
// checked, converted, cut into procedures by split_tree.sh, the unit of
// statements compiled on its own. ZETH2PAS and ZETHCHECK are command lines
// that the recipes paste into their shell, each word quoted, so that the
// programs' paths stay whole. `variables` are further make variables.
// Returns what the host printed, or "" after a failure.
std::string MakeAndRun(const fs::path& dir, const std::string& make,
                       const std::vector<std::string>& variables) {
  std::vector<std::string> argv = {make,
                                   "-C",
                                   EXAMPLES_DIR,
                                   "--no-print-directory",
                                   "ZETH2PAS=" + ShellCommandLine(ProgramCommand(ZETH2PAS_EXE)),
                                   "ZETHCHECK=" + ShellCommandLine(ProgramCommand(ZETHCHECK_EXE)),
                                   "OUTLINE=" + (dir / "case.zeth").string(),
                                   "O=" + (dir / "made").string()};
  argv.insert(argv.end(), variables.begin(), variables.end());
  const Result made = RunInto(argv, dir, dir / "make.out");
  if (made.status != 0) {
    ADD_FAILURE() << "make exited with " << made.status << ":\n" << made.out << made.err;
    return "";
  }
  const Result ran = RunInto({(dir / "made" / "partshost").string()}, dir, dir / "dump.txt");
  EXPECT_EQ(ran.status, 0) << "the host exited with " << ran.status << ": " << ran.err;
  EXPECT_EQ(ran.err, "");
  return ran.out;
}

class MadeRoundTrip : public RoundTrip {
 protected:
  void SetUp() override {
    RoundTrip::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_ = FindTool("make");
    if (make_.empty()) {
      if (InCi()) FAIL() << NotInstalled("make", "make") << "; CI runs every test";
      GTEST_SKIP() << NotInstalled("make", "make");
    }
  }

  std::string make_;
};

// 100,000 nodes give some 20 times what one fpc procedure takes: the split
// script must cut only between statements, and its procedures must run in
// order on the one global Node, NodeStack and NSP. The outline's NUL bytes
// and passed-over records draw zethcheck's warnings: built with CHECK=no.
TEST_F(MadeRoundTrip, HundredThousandNodesSplitByTheScript) {
  const Tree tree = RandomTree(7, 100000);
  WriteFile(dir_ / "case.zeth", OutlineFile(tree, {"\n", "\r\n"}, 107));
  EXPECT_TRUE(SameDump(CanonicalDump(tree), MakeAndRun(dir_, make_, {"CHECK=no"})));
  EXPECT_TRUE(fs::exists(dir_ / "made" / "outlinetree_20.inc"))
      << "the case must need many parts of the default size";
}

// UTF-8 texts whose 79-byte breaks fall inside 2-, 3- and 4-byte characters,
// at every offset in them, and long runs of each.
Tree Utf8Tree() {
  const std::string kCharacters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  Tree tree(1);
  for (const std::string& character : kCharacters) {
    for (size_t before = 74; before <= 78; ++before) {
      const size_t node = AddChild(tree, 0, std::string(before, 'a') + character + "z");
      AddChild(tree, node, std::string(before + 79, '\'') + character + character);
    }
    std::string run;
    while (run.size() < 400) run += character;
    AddChild(tree, tree.size() - 1, run);
  }
  return tree;
}

// Node texts in UTF-8 whose 79-byte breaks fall inside a character. fpc
// rejects such a literal under -FcUTF8; the Makefile compiles the unit of
// statements without it, and every byte must come back as it was. The
// outline's passed-over records draw zethcheck's warnings: built with
// CHECK=no.
TEST_F(MadeRoundTrip, Utf8HostKeepsCharactersSplitByBreaks) {
  const Tree tree = Utf8Tree();
  WriteFile(dir_ / "case.zeth", OutlineFile(tree, {"\n"}, 108));
  EXPECT_TRUE(
      SameDump(CanonicalDump(tree), MakeAndRun(dir_, make_, {"FPCFLAGS=-FcUTF8", "CHECK=no"})));
  // On that route the note about such breaks does not apply, and the
  // Makefile's check leaves it out; zethcheck alone gives it for this
  // outline.
  const std::string kBreakNote = "note: the literal breaks inside a UTF-8 character";
  EXPECT_EQ(zeth2pas::testing::ReadFile(dir_ / "make.out").find(kBreakNote), std::string::npos);
  const Result checked =
      RunInto({"/bin/sh", "-c", ShellCommandLine(ProgramCommand(ZETHCHECK_EXE)) + " case.zeth"},
              dir_, dir_ / "check.out");
  EXPECT_NE(zeth2pas::testing::ReadFile(dir_ / "check.out").find(kBreakNote), std::string::npos)
      << checked.err;

  // The same statements in the plain host, compiled whole under -FcUTF8:
  // the fault the Makefile's order avoids is really in this case.
  fs::copy_file(dir_ / "made" / "tree.inc", dir_ / "inc" / "tree.inc");
  const Result compiled =
      RunInto({fpc_, "-FcUTF8", "-Fi" + (dir_ / "inc").string(), "-FU" + (dir_ / "bin").string(),
               "-FE" + (dir_ / "bin").string(), (dir_ / "src" / "host.pas").string()},
              dir_, dir_ / "fpc.out");
  EXPECT_NE(compiled.status, 0) << "fpc took the broken characters under -FcUTF8";
  EXPECT_NE(compiled.out.find("Malformed UTF-8 string"), std::string::npos) << compiled.out;
}

// The Unicode host (string is UnicodeString) from `sources`, built by hand
// as its header says: the statements in inc/tree.inc split into units by
// split_tree.sh and compiled in a run of their own, the host and its node
// unit with `flags`, after `directive` is put below their mode line.
// Returns what the host printed, or "" after a failure.
std::string UnicodeHostPrints(const fs::path& dir, const std::string& fpc, const fs::path& sources,
                              const std::vector<std::string>& flags, const std::string& directive) {
  const fs::path src = dir / "usrc";
  const fs::path bin = dir / "ubin";
  fs::remove_all(src);
  fs::remove_all(bin);
  fs::create_directories(src);
  fs::create_directories(bin);
  for (const char* name : {"unicodetree.pas", "unicodehost.pas"}) {
    std::string source = zeth2pas::testing::ReadFile(sources / name);
    const std::string mode = "{$mode delphiunicode}\n";
    const size_t at = source.find(mode);
    if (at == std::string::npos) {
      ADD_FAILURE() << name << " has no " << mode;
      return "";
    }
    source.insert(at + mode.size(), directive);
    WriteFile(src / name, source);
  }
  const auto run = [&](std::vector<std::string> argv, const char* log) {
    const Result result = RunInto(argv, dir, dir / log);
    if (result.status != 0)
      ADD_FAILURE() << argv[0] << " exited with " << result.status << ":\n"
                    << result.out << result.err;
    return result.status == 0;
  };
  std::vector<std::string> unit = {fpc};
  unit.insert(unit.end(), flags.begin(), flags.end());
  std::vector<std::string> host = unit;
  unit.insert(unit.end(), {"-FU" + bin.string(), (src / "unicodetree.pas").string()});
  host.insert(host.end(), {"-Fu" + bin.string(), "-FU" + bin.string(), "-FE" + bin.string(),
                           (src / "unicodehost.pas").string()});
  if (!run({"/bin/sh", std::string(EXAMPLES_DIR) + "/split_tree.sh", "-u", "UnicodeTree",
            (dir / "inc" / "tree.inc").string(), (bin / "outlinetree.pas").string()},
           "split.out") ||
      !run(unit, "fpc.out") ||
      !run({fpc, "-Fu" + bin.string(), "-FU" + bin.string(), (bin / "outlinetree.pas").string()},
           "fpc.out") ||
      !run(host, "fpc.out"))
    return "";
  const Result ran = RunInto({(bin / "unicodehost").string()}, dir, dir / "dump.txt");
  EXPECT_EQ(ran.status, 0) << "the host exited with " << ran.status << ": " << ran.err;
  EXPECT_EQ(ran.err, "");
  return ran.out;
}

// Every way a Unicode host is compiled gets every byte back, breaks inside
// characters included, with AddStr taking the literal as RawByteString.
TEST_F(RoundTrip, UnicodeHostKeepsEveryByteEachWayItIsCompiled) {
  const Tree tree = Utf8Tree();
  Convert(OutlineFile(tree, {"\n"}, 109));
  ASSERT_FALSE(HasFailure());
  const struct {
    const char* way;
    std::vector<std::string> flags;
    const char* directive;
  } kWays[] = {
      {"-Mdelphiunicode", {"-Mdelphiunicode"}, ""},
      {"{$codepage utf8}", {}, "{$codepage utf8}\n"},
      {"-FcUTF8", {"-FcUTF8"}, ""},
  };
  const std::string expected = CanonicalDump(tree);
  for (const auto& way : kWays)
    EXPECT_TRUE(SameDump(expected,
                         UnicodeHostPrints(dir_, fpc_, HOST_SOURCE_DIR, way.flags, way.directive)))
        << "compiled with " << way.way;

  // With a string parameter fpc converts each literal before AddStr sees it,
  // and e acute arrives as four bytes: the fault that the RawByteString
  // parameter avoids is really in this case.
  const fs::path plain = dir_ / "plain";
  fs::create_directory(plain);
  std::string source = zeth2pas::testing::ReadFile(fs::path(HOST_SOURCE_DIR) / "unicodetree.pas");
  const std::pair<std::string_view, std::string_view> kEdits[] = {
      {"AddStr(const S: RawByteString)", "AddStr(const S: string)"},
      {"TNode.Create(UTF8Decode(S))", "TNode.Create(S)"}};
  for (const auto& [from, to] : kEdits) {
    size_t at = source.find(from);
    ASSERT_NE(at, std::string::npos) << "unicodetree.pas has no " << from;
    for (; at != std::string::npos; at = source.find(from, at + to.size()))
      source.replace(at, from.size(), to);
  }
  WriteFile(plain / "unicodetree.pas", source);
  fs::copy_file(fs::path(HOST_SOURCE_DIR) / "unicodehost.pas", plain / "unicodehost.pas");
  const std::string converted = UnicodeHostPrints(dir_, fpc_, plain, {"-Mdelphiunicode"}, "");
  EXPECT_NE(converted.find("\\xC3\\x83\\xC2\\xA9"), std::string::npos)
      << "a string parameter kept e acute:\n"
      << converted.substr(0, 600);
}

// The small host that the manual page shows, taken from the page itself:
// a user who copies it must get a program that holds any depth.
std::string ManPageHost() {
  const std::string page = zeth2pas::testing::ReadFile(MAN_PAGE);
  const std::size_t start = page.find(".EX\nprogram host;\n");
  const std::size_t end = page.find("end.\n.EE", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  std::string source = page.substr(start + 4, end + 5 - (start + 4));
  // The page's escapes, back to the characters they stand for.
  const std::pair<std::string_view, std::string_view> kEscapes[] = {
      {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\-", "-"}, {"\\e", "\\"}};
  for (const auto& [escape, character] : kEscapes) {
    for (std::size_t at = 0; (at = source.find(escape, at)) != std::string::npos;) {
      source.replace(at, escape.size(), character);
      at += character.size();
    }
  }
  return source;
}

TEST_F(RoundTrip, ManualPageHostTakesFiveThousandLevels) {
  std::string host = ManPageHost();
  ASSERT_NE(host.find("{$I outline.inc}"), std::string::npos)
      << "no host that includes outline.inc in " << MAN_PAGE;
  // Every push must have been popped again when the statements end.
  host.insert(host.rfind("end."), "  if NSP <> 0 then\n    Halt(3);\n");
  WriteFile(dir_ / "src" / "manhost.pas", host);

  std::string outline = "NODE root\n";
  for (int depth = 1; depth <= 5000; ++depth)
    outline += "NODE level " + std::to_string(depth) + "\n";
  Convert(outline);
  ASSERT_FALSE(HasFailure());
  fs::rename(dir_ / "inc" / "tree.inc", dir_ / "inc" / "outline.inc");
  CompileAndRun("manhost");
}

}  // namespace
