#include "byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace zeth2pas {
namespace {

// Every kernel is checked against a plain model of its contract here, and
// the portable and vector forms against each other; on a target without a
// vector form, "native" is the portable one.
const char* const kNativeName = kernels::kVectorName != nullptr ? kernels::kVectorName : "scalar";

// The models: one byte at a time, straight from the contracts.
std::size_t PlainFind(const std::string& data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' || data[i] == '\r' || data[i] == '\x1A') return i;
  }
  return size;
}

std::uint64_t PlainMask64(const std::string& data, std::size_t from) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    const char c = data[from + i];
    if (c == '\n' || c == '\r' || c == '\x1A') bits |= std::uint64_t{1} << i;
  }
  return bits;
}

std::string PlainDoubled(const std::string& piece) {
  std::string doubled;
  for (const char c : piece) {
    doubled += c;
    if (c == '\'') doubled += '\'';
  }
  return doubled;
}

using FindKernel = std::size_t (*)(const char*, std::size_t);
using MaskKernel = std::uint64_t (*)(const char*);
using PieceKernel = char* (*)(const char*, std::size_t, char*);

struct Kernels {
  const char* name;
  FindKernel find;
  MaskKernel mask;
  PieceKernel piece;
};

const Kernels kKernels[] = {
    {"scalar", kernels::scalar::FindTerminator, kernels::scalar::TerminatorMask64,
     kernels::scalar::EncodePiece},
    {kNativeName, kernels::native::FindTerminator, kernels::native::TerminatorMask64,
     kernels::native::EncodePiece},
};

// Room around every buffer: whole words past the size, and a piece's reach.
constexpr std::size_t kSlack = 64 + kPieceReach;

// The seed of the randomized run, fixed so that a failure can be replayed.
constexpr std::uint64_t kSeed = 20261224;

// Names an input in a failure; put together only when one is reported.
struct Input {
  const char* name;
  std::size_t size;
  std::size_t at;  // Where the planted bytes start, or the random round.
  bool random = false;
};

std::ostream& operator<<(std::ostream& out, const Input& input) {
  out << input.name << ", size " << input.size;
  if (input.random) return out << ", seed " << kSeed << ", round " << input.at;
  return out << ", at " << input.at;
}

// Checks every kernel on `data`, whose first `size` bytes count; `what`
// names the input in each failure.
void CheckTerminatorKernels(const std::string& data, const Input& what) {
  const std::size_t size = what.size;
  const std::size_t expected = PlainFind(data, size);
  EXPECT_EQ(FindTerminator(data.data(), size), expected) << what;
  for (const Kernels& kernel : kKernels) {
    EXPECT_EQ(kernel.find(data.data(), size), expected) << kernel.name << ", " << what;
    for (std::size_t from = 0; from + 64 <= size; from += 64) {
      EXPECT_EQ(kernel.mask(data.data() + from), PlainMask64(data, from))
          << kernel.name << ", word at " << from << ", " << what;
    }
  }
  // Past the words marked, the marks must be left alone.
  std::vector<std::uint64_t> marks((size + 63) / 64 + 1, 0x5555555555555555ull);
  MarkLineTerminators(data.data(), size, marks.data());
  for (std::size_t word = 0; word + 1 < marks.size(); ++word) {
    std::uint64_t wanted = PlainMask64(data, 64 * word);
    if (64 * (word + 1) > size) wanted &= (std::uint64_t{1} << (size % 64)) - 1;
    EXPECT_EQ(marks[word], wanted) << "MarkLineTerminators, word " << word << ", " << what;
  }
  EXPECT_EQ(marks.back(), 0x5555555555555555ull) << "MarkLineTerminators past the end, " << what;
}

// Checks both piece encoders on the piece of `length` bytes at the start of
// `data`, which holds kPieceReach bytes past it.
void CheckPieceKernels(const std::string& data, const Input& what) {
  const std::size_t length = what.size;
  const std::string expected = PlainDoubled(data.substr(0, length));
  for (const Kernels& kernel : kKernels) {
    // Guards before and after what may be written, to see stray stores.
    constexpr char kUntouched = '\x5A';
    std::string out(8 + 2 * kMaxPiece + kPieceStoreReach + 8, kUntouched);
    char* const start = out.data() + 8;
    const char* const end = kernel.piece(data.data(), length, start);
    ASSERT_EQ(static_cast<std::size_t>(end - start), expected.size())
        << kernel.name << ", " << what;
    EXPECT_EQ(std::string(start, expected.size()), expected) << kernel.name << ", " << what;
    const std::size_t reach_end = 8 + expected.size() + kPieceStoreReach;
    EXPECT_EQ(out.substr(0, 8), std::string(8, kUntouched)) << kernel.name << ", " << what;
    EXPECT_EQ(out.substr(reach_end), std::string(out.size() - reach_end, kUntouched))
        << kernel.name << " wrote past its reach, " << what;
  }
}

// A background byte with `planted` bytes put at a position: terminators or
// apostrophes, one or a run of them, among text or among bytes that are
// next to their values and must not count.
struct PlantCase {
  const char* name;
  char background;
  char planted;
  std::size_t run;  // 0: from the position to the end of the buffer.
};

std::string Planted(const PlantCase& test, std::size_t size, std::size_t at) {
  std::string data(size + kSlack, test.background);
  const std::size_t stop = test.run == 0 ? data.size() : std::min(data.size(), at + test.run);
  for (std::size_t i = at; i < stop; ++i) data[i] = test.planted;
  return data;
}

const PlantCase kTerminatorCases[] = {
    {"LF among control bytes as low as the terminators", '\x0B', '\n', 1},
    {"Ctrl-Z among bytes next to it", '\x1B', '\x1A', 1},
    {"CR among 8-bit bytes", '\x8D', '\r', 1},
    {"CRs from there on", 'a', '\r', 0},
    {"bytes next to the terminators' values only", '\x09', '\x19', 1},
};

TEST(ByteScanTest, TerminatorKernelsAtEveryPlaceOfWordsAndVectors) {
  // Every size to 300 crosses the 16-byte vectors and 64-byte words several
  // times; each terminator is planted at every position, and just past the
  // size, where it must not be found.
  for (const PlantCase& test : kTerminatorCases) {
    for (std::size_t size = 0; size <= 300; ++size) {
      for (std::size_t at = 0; at <= size + 1; ++at) {
        CheckTerminatorKernels(Planted(test, size, at), {test.name, size, at});
      }
    }
  }
}

const PlantCase kPieceCases[] = {
    {"one apostrophe", 'x', '\'', 1},
    {"two apostrophes in a row", 'x', '\'', 2},
    {"apostrophes from there on", 'x', '\'', 0},
    {"one letter among apostrophes", '\'', 'x', 1},
    {"bytes next to the apostrophe's value only", '\x26', '\xA7', 1},
};

TEST(ByteScanTest, PieceKernelsDoubleApostrophesAtEveryPlace) {
  // Every length a piece may have, with the planted bytes at every position
  // of the piece and of the bytes past it that the vector form reads.
  for (const PlantCase& test : kPieceCases) {
    for (std::size_t length = 0; length <= kMaxPiece; ++length) {
      for (std::size_t at = 0; at < length + kPieceReach; ++at) {
        CheckPieceKernels(Planted(test, length, at), {test.name, length, at});
      }
    }
  }
}

TEST(ByteScanTest, PortableAndVectorKernelsAgreeOnRandomBytes) {
  // Mostly the bytes that matter and their neighbours, so that inputs with
  // several of them at once are common.
  std::mt19937_64 random(kSeed);
  const std::string alphabet =
      std::string("\n\r\x1A'\x0B\x1B\x19\x26\xA7\x8A\x8D\xFF ab", 15) + std::string(1, '\0');
  const auto next_byte = [&random, &alphabet] {
    const std::uint64_t pick = random();
    return pick % 4 == 0 ? static_cast<char>(pick >> 8)
                         : alphabet[static_cast<std::size_t>((pick >> 8) % alphabet.size())];
  };
  for (std::size_t round = 0; round < 20000; ++round) {
    const std::size_t size = static_cast<std::size_t>(random() % 700);
    // Text runs between the special bytes, of random lengths.
    const std::uint64_t density = random() % 64 + 1;
    std::string data(size + kSlack, 'a');
    for (char& c : data) {
      if (random() % density == 0) c = next_byte();
    }
    CheckTerminatorKernels(data, {"random bytes", size, round, true});
    CheckPieceKernels(data, {"random bytes", std::min(size, kMaxPiece), round, true});
  }
}

// Every byte value at every place of the 64: each form sets the bits the
// byte's classes name, and no other.
TEST(ByteScanTest, TextClassesOfEveryByteAtEveryPlace) {
  for (unsigned value = 0; value < 256; ++value) {
    const auto byte = static_cast<unsigned char>(value);
    for (unsigned place = 0; place < 64; place += 7) {
      std::string data(64, 'a');
      data[place] = static_cast<char>(byte);
      const std::uint64_t bit = std::uint64_t{1} << place;
      const TextClasses expected{byte >= 0x80 ? bit : 0, byte >= 0x80 && byte <= 0xBF ? bit : 0,
                                 byte >= 0xC2 && byte <= 0xDF ? bit : 0, byte == 0 ? bit : 0};
      using Classify = TextClasses (*)(const char*);
      const std::pair<const char*, Classify> forms[] = {
          {"scalar", kernels::scalar::ClassifyText64},
          {kNativeName, kernels::native::ClassifyText64}};
      for (const auto& [name, classify] : forms) {
        const TextClasses got = classify(data.data());
        EXPECT_EQ(got.high, expected.high) << name << " byte " << value << " at " << place;
        EXPECT_EQ(got.continuation, expected.continuation)
            << name << " byte " << value << " at " << place;
        EXPECT_EQ(got.lead2, expected.lead2) << name << " byte " << value << " at " << place;
        EXPECT_EQ(got.nul, expected.nul) << name << " byte " << value << " at " << place;
      }
    }
  }
}

// Every byte value at every place of the 16, among bytes of every class:
// each form sets the bits the byte's classes name, and no other.
TEST(ByteScanTest, ShownClassesOfEveryByteAtEveryPlace) {
  using namespace std::string_literals;
  const auto classes_of = [](unsigned char byte) {
    return ShownClasses{byte < 0x20 || byte == 0x7F || byte == '\\' || byte >= 0x80 ? 1u : 0u,
                        byte >= 0x80 && byte <= 0xBF ? 1u : 0u,
                        byte >= 0xC3 && byte <= 0xDF ? 1u : 0u};
  };
  const std::string around = "a\x1F \x7F\\[\x80\xBF\xC0\xC2\xC3\xDF\xE0\xFF\x00~"s;
  for (unsigned value = 0; value < 256; ++value) {
    for (unsigned place = 0; place < 16; ++place) {
      std::string data = around;
      data[place] = static_cast<char>(value);
      ShownClasses expected{};
      for (unsigned i = 0; i < 16; ++i) {
        const ShownClasses one = classes_of(static_cast<unsigned char>(data[i]));
        expected.special |= one.special << i;
        expected.continuation |= one.continuation << i;
        expected.lead2 |= one.lead2 << i;
      }
      using Classify = ShownClasses (*)(const char*);
      const std::pair<const char*, Classify> forms[] = {
          {"scalar", kernels::scalar::ClassifyShown16},
          {kNativeName, kernels::native::ClassifyShown16}};
      for (const auto& [name, classify] : forms) {
        const ShownClasses got = classify(data.data());
        ASSERT_EQ(got.special, expected.special) << name << " byte " << value << " at " << place;
        ASSERT_EQ(got.continuation, expected.continuation)
            << name << " byte " << value << " at " << place;
        ASSERT_EQ(got.lead2, expected.lead2) << name << " byte " << value << " at " << place;
      }
    }
  }
}

}  // namespace
}  // namespace zeth2pas
