// Writes seeded benchmark outlines to standard output: forests of realistic
// trees, a deep chain with no "DONE", and a node with one huge text. How they
// are timed is left to bench/run.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: the same stream on every platform and library, unlike the
// standard distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound).
  std::uint32_t Below(std::uint32_t bound) {
    return static_cast<std::uint32_t>((Next() >> 32) * bound >> 32);
  }
  bool Percent(std::uint32_t percent) { return Below(100) < percent; }

 private:
  std::uint64_t state_;
};

// Buffered standard output that counts what it wrote.
class Output {
 public:
  ~Output() { Flush(); }
  void Put(std::string_view text) {
    if (text.size() > sizeof(buffer_) - used_) Flush();
    if (text.size() > sizeof(buffer_)) {
      WriteAll(text.data(), text.size());
    } else {
      std::memcpy(buffer_ + used_, text.data(), text.size());
      used_ += text.size();
    }
    written_ += text.size();
  }
  void Flush() {
    WriteAll(buffer_, used_);
    used_ = 0;
  }
  std::uint64_t written() const { return written_; }

 private:
  static void WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t done = write(STDOUT_FILENO, data, size);
      if (done < 0) {
        if (errno == EINTR) continue;
        std::perror("gen_outline: write");
        std::exit(1);
      }
      data += done;
      size -= static_cast<std::size_t>(done);
    }
  }

  char buffer_[1 << 16];
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
};

constexpr std::string_view kWords[] = {
    "buy",     "milk",     "call",    "meeting", "project", "review",  "draft",  "plan",
    "notes",   "garden",   "invoice", "budget",  "trip",    "tickets", "report", "fix",
    "the",     "a",        "for",     "and",     "with",    "before",  "after",  "next",
    "week",    "Monday",   "Friday",  "ideas",   "list",    "chapter", "read",   "write",
    "O'Brien", "don't",    "it's",    "today's", "Café",    "naïve",   "Müller", "Zoë",
    "Señor",   "Øresund",  "résumé",  "déjà",    "vu",      "über",    "Straße", "Ærø",
    "TODO",    "(urgent)", "#42",     "v2.1",    "x",       "--",      "&",      "?"};

// The words above are UTF-8; these bytes stand in for single-byte code pages.
constexpr char kLatin1[] = {'\xE9', '\xE8', '\xFC', '\xF6', '\xE4', '\xDF', '\xF1', '\xC6',
                            '\xD8', '\xA9', '\xB0', '\xBF', '\x80', '\xFF', '\x92', '\xA0'};

// A node text of 5 to 160 bytes: mostly short, some long enough to be broken.
void AppendNodeText(Random& random, std::string& line) {
  const std::uint32_t roll = random.Below(100);
  std::size_t length;
  if (roll < 70) {
    length = 5 + random.Below(36);  // 5..40
  } else if (roll < 92) {
    length = 41 + random.Below(60);  // 41..100
  } else {
    length = 101 + random.Below(60);  // 101..160
  }
  const std::size_t start = line.size();
  while (line.size() - start < length) {
    if (line.size() > start) line += ' ';
    if (random.Percent(4)) {
      line += kLatin1[random.Below(sizeof(kLatin1))];
      line += kWords[random.Below(std::size(kWords))];
    } else if (random.Percent(3)) {
      line += '\'';
      line += kWords[random.Below(std::size(kWords))];
      line += '\'';
    } else {
      line += kWords[random.Below(std::size(kWords))];
    }
  }
  line.resize(start + length);
  // A cut may end the text in a space; the generator never writes trailing
  // blanks, as editors do not.
  if (line.back() == ' ') line.back() = '.';
}

// The records of one node body other than its children.
void AppendProperties(Random& random, std::string_view eol, Output& out) {
  if (random.Percent(60)) {
    const std::uint32_t kind = random.Below(100);
    if (kind < 55) {
      out.Put("TYPE NORMAL");
    } else if (kind < 97) {
      out.Put("TYPE TICKABLE");
    } else {
      out.Put("TYPE normal");  // Matched exactly, so this one does nothing.
    }
    out.Put(eol);
  }
  if (random.Percent(25)) {
    out.Put("TICK");
    out.Put(eol);
  }
  if (random.Percent(30)) {
    out.Put("OPEN");
    out.Put(eol);
  }
}

// Trees of random depth 1..8, one after another at the top level, until the
// output reaches `target` bytes; every open level then gets its "DONE".
void WriteForest(std::uint64_t target, std::uint64_t seed, std::string_view eol) {
  Random random(seed);
  Output out;
  std::string line;
  // Children still to write, per open level of the current tree.
  std::vector<std::uint32_t> pending;
  std::uint32_t tree = 0;
  while (out.written() < target) {
    ++tree;
    const std::uint32_t depth = 1 + random.Below(8);
    line = "NODE Outline ";
    line += std::to_string(tree);
    out.Put(line);
    out.Put(eol);
    AppendProperties(random, eol, out);
    pending.assign(1, 1 + random.Below(6));
    while (!pending.empty()) {
      if (pending.back() == 0 || out.written() >= target) {
        pending.pop_back();
        out.Put("DONE");
        out.Put(eol);
        continue;
      }
      --pending.back();
      line = "NODE ";
      AppendNodeText(random, line);
      out.Put(line);
      out.Put(eol);
      AppendProperties(random, eol, out);
      // Wide near the root, thinning out below, so that deep trees stay a
      // few thousand nodes at most.
      const std::uint32_t level = static_cast<std::uint32_t>(pending.size());
      std::uint32_t children = 0;
      if (level < depth) children = random.Below(level < 3 ? 7 : 4);
      pending.push_back(children);
    }
  }
  out.Put("STOP");
  out.Put(eol);
}

// One top-level node with `levels` children nested in one another, no "DONE"
// and no "STOP": every level is closed by the end of the input.
void WriteChain(std::uint64_t levels, std::string_view eol) {
  Output out;
  out.Put("NODE Chain");
  out.Put(eol);
  for (std::uint64_t i = 0; i < levels; ++i) {
    out.Put("NODE x");
    out.Put(eol);
  }
}

// One child whose text is `size` bytes on a single line.
void WriteLongLine(std::uint64_t size, std::uint64_t seed, std::string_view eol) {
  Random random(seed);
  Output out;
  out.Put("NODE Long line");
  out.Put(eol);
  out.Put("NODE ");
  std::string chunk;
  std::uint64_t left = size;
  while (left > 0) {
    chunk.clear();
    while (chunk.size() < 60000) {
      AppendNodeText(random, chunk);
      chunk += ' ';
    }
    if (chunk.size() > left) chunk.resize(static_cast<std::size_t>(left));
    if (chunk.back() == ' ') chunk.back() = '.';
    out.Put(chunk);
    left -= chunk.size();
  }
  out.Put(eol);
  out.Put("DONE");
  out.Put(eol);
  out.Put("DONE");
  out.Put(eol);
  out.Put("STOP");
  out.Put(eol);
}

// Accepts a count with an optional K, M or G (binary) suffix.
bool ParseSize(std::string_view text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop == text.data()) return false;
  std::string_view suffix(stop, static_cast<std::size_t>(end - stop));
  if (suffix.empty()) return true;
  if (suffix.size() != 1) return false;
  switch (suffix[0]) {
    case 'K':
      value <<= 10;
      return true;
    case 'M':
      value <<= 20;
      return true;
    case 'G':
      value <<= 30;
      return true;
    default:
      return false;
  }
}

int Usage() {
  std::fputs(
      "usage: gen_outline forest SIZE [SEED] [lf|crlf|cr]\n"
      "       gen_outline chain LEVELS [lf|crlf|cr]\n"
      "       gen_outline longline SIZE [SEED] [lf|crlf|cr]\n"
      "SIZE and LEVELS take a K, M or G suffix (powers of 1024).\n",
      stderr);
  return 2;
}

bool ParseEol(std::string_view name, std::string_view& eol) {
  if (name == "lf") {
    eol = "\n";
  } else if (name == "crlf") {
    eol = "\r\n";
  } else if (name == "cr") {
    eol = "\r";
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view kind = argv[1];
  std::uint64_t amount = 0;
  if (!ParseSize(argv[2], amount)) return Usage();
  std::uint64_t seed = 1;
  std::string_view eol = "\r\n";
  int next = 3;
  if (kind != "chain" && next < argc && ParseSize(argv[next], seed)) ++next;
  if (next < argc && !ParseEol(argv[next++], eol)) return Usage();
  if (next != argc) return Usage();
  if (kind == "forest") {
    WriteForest(amount, seed, eol);
  } else if (kind == "chain") {
    WriteChain(amount, eol);
  } else if (kind == "longline") {
    WriteLongLine(amount, seed, eol);
  } else {
    return Usage();
  }
  return 0;
}
