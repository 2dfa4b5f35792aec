// The byte-scanning kernels: finding line terminators, copying a piece of
// node text with its apostrophes doubled, and classifying a text's bytes for
// the checker and for the tree view. Each has a portable form, built on every target, and a vector
// form where the target has one; this is the one file that knows the
// instruction set. The piece encoder and the classifier run once per node
// text, so the kernels are inline here; byte_scan.cpp holds the calls made
// once per block. What the bytes mean is left to the reader, the translator
// and the checker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZETH2PAS_NEON_KERNELS 1
#include <arm_neon.h>
#endif

namespace zeth2pas {

/// The widest piece EncodePiece() takes.
inline constexpr std::size_t kMaxPiece = 80;
/// The most EncodePiece() reads past the end of its piece.
inline constexpr std::size_t kPieceReach = 80;
/// The most EncodePiece() writes past the end it returns.
inline constexpr std::size_t kPieceStoreReach = 80;

/// Sets bit i of marks[i / 64] if data[i] is LF, CR or Ctrl-Z, for every i
/// below `size`, and clears the other bits of those words. Reads whole
/// 64-byte words: `data` must be readable up to `size` rounded up to a
/// multiple of 64. Cannot fail.
void MarkLineTerminators(const char* data, std::size_t size, std::uint64_t* marks);

/// The position of the first LF, CR or Ctrl-Z in [data, data + size), or
/// `size` if there is none. Reads no byte outside the range. Cannot fail.
std::size_t FindTerminator(const char* data, std::size_t size);

/// The classes of 64 bytes of node text that the checker asks about: bit i
/// of each mask stands for the byte at offset i.
struct TextClasses {
  std::uint64_t high;          // 0x80 or more
  std::uint64_t continuation;  // 0x80 to 0xBF
  std::uint64_t lead2;         // 0xC2 to 0xDF: the lead of a two-byte character
  std::uint64_t nul;           // 0x00
};

/// How many bytes ClassifyText64() reads from where it starts.
inline constexpr std::size_t kClassifyReach = 64;

/// The classes of 16 bytes of node text that the tree view asks about: bit
/// i of each mask stands for the byte at offset i.
struct ShownClasses {
  std::uint32_t special;       // not shown as it stands: 0x00 to 0x1F, 0x7F, '\\', 0x80 or more
  std::uint32_t continuation;  // 0x80 to 0xBF
  std::uint32_t lead2;         // 0xC3 to 0xDF: the lead of a two-byte character past U+00BF
};

// Each form of the kernels, in a namespace of its own, has the same five:
// TerminatorMask64(p), whose bit i is set if p[i] is a terminator, for the 64
// bytes from p; FindTerminator(), EncodePiece(), ClassifyText64() and
// ClassifyShown16(), as their contracts here say. `native` names the form this target runs, and
// kVectorName the vector form's name, for the tests' reports (nullptr where there is none).
namespace kernels {

inline bool IsTerminator(char c) { return c == '\n' || c == '\r' || c == '\x1A'; }

// The portable kernels: what targets without a vector form run, and what the
// vector forms are tested against.
namespace scalar {

inline std::uint64_t TerminatorMask64(const char* p) {
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < 64; ++i) {
    if (IsTerminator(p[i])) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

inline std::size_t FindTerminator(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (IsTerminator(data[i])) return i;
  }
  return size;
}

// True if one of the eight bytes of `word` is an apostrophe; the test holds
// on either byte order, as it asks only whether any byte is one.
inline bool HasApostrophe(std::uint64_t word) {
  const std::uint64_t zero_where_apostrophe = word ^ 0x2727272727272727ull;
  return ((zero_where_apostrophe - 0x0101010101010101ull) & ~zero_where_apostrophe &
          0x8080808080808080ull) != 0;
}

// Copies the piece to `out` with every apostrophe doubled, eight bytes at a
// time where there is none; reads and writes nothing past the piece and the
// end it returns.
inline char* EncodePiece(const char* p, std::size_t length, char* out) {
  const char* const end = p + length;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    std::memcpy(out, &word, 8);
    if (!HasApostrophe(word)) {
      p += 8;
      out += 8;
      continue;
    }
    for (const char* const stop = p + 8; p < stop; ++p) {
      *out++ = *p;
      if (*p == '\'') *out++ = '\'';
    }
  }
  for (; p < end; ++p) {
    *out++ = *p;
    if (*p == '\'') *out++ = '\'';
  }
  return out;
}

inline TextClasses ClassifyText64(const char* p) {
  TextClasses classes{};
  for (unsigned i = 0; i < 64; ++i) {
    const auto byte = static_cast<unsigned char>(p[i]);
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (byte >= 0x80) classes.high |= bit;
    if (byte >= 0x80 && byte <= 0xBF) classes.continuation |= bit;
    if (byte >= 0xC2 && byte <= 0xDF) classes.lead2 |= bit;
    if (byte == 0) classes.nul |= bit;
  }
  return classes;
}

inline ShownClasses ClassifyShown16(const char* p) {
  ShownClasses classes{};
  for (unsigned i = 0; i < 16; ++i) {
    const auto byte = static_cast<unsigned char>(p[i]);
    const std::uint32_t bit = std::uint32_t{1} << i;
    if (byte < 0x20 || byte == 0x7F || byte == '\\' || byte >= 0x80) classes.special |= bit;
    if (byte >= 0x80 && byte <= 0xBF) classes.continuation |= bit;
    if (byte >= 0xC3 && byte <= 0xDF) classes.lead2 |= bit;
  }
  return classes;
}

}  // namespace scalar

#if defined(__SSE2__)
inline constexpr const char* kVectorName = "SSE2";

namespace sse2 {

// 0xFF in each byte of `bytes` that is LF, CR or Ctrl-Z. LF (0x0A) and Ctrl-Z
// (0x1A) differ only in bit 4, so one compare finds both.
[[gnu::always_inline]] inline __m128i TerminatorBytes(__m128i bytes) {
  const __m128i bit4 = _mm_set1_epi8(0x10);
  const __m128i lf_or_ctrl_z = _mm_set1_epi8('\x1A');
  const __m128i cr = _mm_set1_epi8('\r');
  return _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, bit4), lf_or_ctrl_z),
                      _mm_cmpeq_epi8(bytes, cr));
}

[[gnu::always_inline]] inline __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

[[gnu::always_inline]] inline void Store16(char* p, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
}

[[gnu::always_inline]] inline std::uint32_t Mask16(const char* p) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(TerminatorBytes(Load16(p))));
}

[[gnu::always_inline]] inline std::uint64_t TerminatorMask64(const char* p) {
  return static_cast<std::uint64_t>(Mask16(p)) | static_cast<std::uint64_t>(Mask16(p + 16)) << 16 |
         static_cast<std::uint64_t>(Mask16(p + 32)) << 32 |
         static_cast<std::uint64_t>(Mask16(p + 48)) << 48;
}

inline std::size_t FindTerminator(const char* data, std::size_t size) {
  std::size_t i = 0;
  // 64 bytes at a time, for lines of many blocks. Bytes of text are seldom
  // as low as Ctrl-Z: one test of the least byte at each place passes over
  // most of them.
  const __m128i highest_terminator = _mm_set1_epi8('\x1A');
  for (; i + 64 <= size; i += 64) {
    const __m128i least = _mm_min_epu8(_mm_min_epu8(Load16(data + i), Load16(data + i + 16)),
                                       _mm_min_epu8(Load16(data + i + 32), Load16(data + i + 48)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(least, highest_terminator), least)) == 0) {
      continue;
    }
    const __m128i any = _mm_or_si128(
        _mm_or_si128(TerminatorBytes(Load16(data + i)), TerminatorBytes(Load16(data + i + 16))),
        _mm_or_si128(TerminatorBytes(Load16(data + i + 32)),
                     TerminatorBytes(Load16(data + i + 48))));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= size; i += 16) {
    if (const std::uint32_t mask = Mask16(data + i); mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  return i + scalar::FindTerminator(data + i, size - i);
}

// A piece is tested in five vectors: kMaxPiece bytes.
static_assert(5 * sizeof(__m128i) == kMaxPiece);

// The rare path of EncodePiece, once the piece is copied whole to `out` and
// `hits` marks the apostrophes among the bytes tested: 32 for a piece of up
// to 32 bytes, 80 for a longer one. Copies after each apostrophe of the
// piece, each copy shifting the rest by one more.
[[gnu::always_inline]] inline char* DoubleApostrophes(const char* p, std::size_t length,
                                                      const __m128i (&hits)[5], char* out) {
  std::uint64_t masks[5];
  for (int i = 0; i < 5; ++i) masks[i] = static_cast<unsigned>(_mm_movemask_epi8(hits[i]));
  // Bit i of `low` (i below 64) or of `high` (64 onward) is set if p[i] is
  // an apostrophe of the piece.
  const std::uint64_t below = (std::uint64_t{1} << (length % 64)) - 1;
  const std::uint64_t long_piece = std::uint64_t{0} - static_cast<std::uint64_t>(length >= 64);
  std::uint64_t low =
      (masks[0] | masks[1] << 16 | masks[2] << 32 | masks[3] << 48) & (below | long_piece);
  std::uint64_t high = masks[4] & below & long_piece;
  // p[at] is in place at out[at + shift]: double it, and move up all that
  // follows at once. The move takes kPieceReach bytes from past the
  // apostrophe, and so stores as far past the end returned; the bytes past
  // the piece are harmless.
  static_assert(5 * sizeof(__m128i) == kPieceReach && kPieceReach == kPieceStoreReach);
  std::size_t shift = 0;
  const auto double_at = [p, out, &shift](std::size_t at) {
    ++shift;
    out[at + shift] = '\'';
    for (std::size_t i = 0; i < kPieceReach; i += 16) {
      Store16(out + at + 1 + shift + i, Load16(p + at + 1 + i));
    }
  };
  for (; low != 0; low &= low - 1) double_at(static_cast<std::size_t>(__builtin_ctzll(low)));
  for (; high != 0; high &= high - 1)
    double_at(64 + static_cast<std::size_t>(__builtin_ctzll(high)));
  return out + length + shift;
}

[[gnu::always_inline]] inline char* EncodePiece(const char* p, std::size_t length, char* out) {
  // One copy of the most a piece holds, and one test of it: most pieces
  // have no apostrophe. Most are short, too: the last 48 bytes are copied
  // only for a piece of more than 32. The test covers bytes past the piece;
  // the rare path sorts those out.
  const __m128i apostrophe = _mm_set1_epi8('\'');
  __m128i hits[5] = {};
  __m128i found = _mm_setzero_si128();
  const auto copy = [p, out, apostrophe, &hits, &found](std::size_t i) {
    const __m128i bytes = Load16(p + 16 * i);
    Store16(out + 16 * i, bytes);
    hits[i] = _mm_cmpeq_epi8(bytes, apostrophe);
    found = _mm_or_si128(found, hits[i]);
  };
  copy(0);
  copy(1);
  if (length > 32) {
    copy(2);
    copy(3);
    copy(4);
  }
  if (_mm_movemask_epi8(found) == 0) [[likely]] {
    return out + length;
  }
  return DoubleApostrophes(p, length, hits, out);
}

// Signed compares, one to a class: 0x80 to 0xBF are the signed bytes below
// -64; 0xC2 to 0xDF, moved down by 0x42, are 0x80 to 0x9D, the signed bytes
// below -98.
[[gnu::always_inline]] inline TextClasses ClassifyText64(const char* p) {
  TextClasses classes{};
  for (std::size_t i = 0; i < 4; ++i) {
    const __m128i bytes = Load16(p + 16 * i);
    const auto shift = static_cast<unsigned>(16 * i);
    const auto mask = [shift](__m128i hits) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << shift;
    };
    classes.high |= mask(bytes);
    classes.continuation |= mask(_mm_cmpgt_epi8(_mm_set1_epi8(-64), bytes));
    classes.lead2 |=
        mask(_mm_cmpgt_epi8(_mm_set1_epi8(-98), _mm_sub_epi8(bytes, _mm_set1_epi8(0x42))));
    classes.nul |= mask(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
  }
  return classes;
}

// Signed compares again: below 0x20 are the control characters and every
// byte of 0x80 or more; 0xC3 to 0xDF, moved down by 0x43, are 0x80 to 0x9C,
// the signed bytes below -99.
[[gnu::always_inline]] inline ShownClasses ClassifyShown16(const char* p) {
  const __m128i bytes = Load16(p);
  const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi8(_mm_set1_epi8(0x20), bytes),
                                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F))),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
  const auto mask = [](__m128i hits) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
  };
  return {mask(special), mask(_mm_cmpgt_epi8(_mm_set1_epi8(-64), bytes)),
          mask(_mm_cmpgt_epi8(_mm_set1_epi8(-99), _mm_sub_epi8(bytes, _mm_set1_epi8(0x43))))};
}

}  // namespace sse2

namespace native = sse2;
#elif defined(ZETH2PAS_NEON_KERNELS)
inline constexpr const char* kVectorName = "NEON";

// The vector forms for 64-bit ARM, little-endian. NEON has no byte mask
// instruction: the mask is folded from the compare results, and a test for
// any byte at all takes the greatest one.
namespace neon {

[[gnu::always_inline]] inline uint8x16_t Load16(const char* p) {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
}

[[gnu::always_inline]] inline void Store16(char* p, uint8x16_t bytes) {
  vst1q_u8(reinterpret_cast<std::uint8_t*>(p), bytes);
}

// 0xFF in each byte of `bytes` that is LF, CR or Ctrl-Z; LF (0x0A) and
// Ctrl-Z (0x1A) differ only in bit 4, so one compare finds both.
[[gnu::always_inline]] inline uint8x16_t TerminatorBytes(uint8x16_t bytes) {
  return vorrq_u8(vceqq_u8(vorrq_u8(bytes, vdupq_n_u8(0x10)), vdupq_n_u8(0x1A)),
                  vceqq_u8(bytes, vdupq_n_u8('\r')));
}

[[gnu::always_inline]] inline std::uint64_t TerminatorMask64(const char* p) {
  // Byte i of each compare keeps bit i % 8; three pairwise additions gather
  // the 64 bits in order, byte 0 lowest.
  const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t b0 = vandq_u8(TerminatorBytes(Load16(p)), bit);
  const uint8x16_t b1 = vandq_u8(TerminatorBytes(Load16(p + 16)), bit);
  const uint8x16_t b2 = vandq_u8(TerminatorBytes(Load16(p + 32)), bit);
  const uint8x16_t b3 = vandq_u8(TerminatorBytes(Load16(p + 48)), bit);
  const uint8x16_t sum = vpaddq_u8(vpaddq_u8(b0, b1), vpaddq_u8(b2, b3));
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sum, sum)), 0);
}

inline std::size_t FindTerminator(const char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    if (vmaxvq_u8(TerminatorBytes(Load16(data + i))) != 0) break;
  }
  return i + scalar::FindTerminator(data + i, size - i);
}

[[gnu::always_inline]] inline char* EncodePiece(const char* p, std::size_t length, char* out) {
  // As the SSE2 form: one copy of the most a piece holds and one test of it,
  // the last 48 bytes only for a piece of more than 32. When the test finds
  // an apostrophe, in the piece or past it, the portable form copies the
  // piece again over the first copy.
  const uint8x16_t apostrophe = vdupq_n_u8('\'');
  uint8x16_t found = vdupq_n_u8(0);
  const std::size_t vectors = length > 32 ? 5 : 2;
  // The five vectors read and store the most a piece holds, and no further
  // past the piece or past the end returned than a piece may.
  static_assert(5 * sizeof(uint8x16_t) == kMaxPiece);
  static_assert(5 * sizeof(uint8x16_t) == kPieceReach && kPieceReach == kPieceStoreReach);
  for (std::size_t i = 0; i < vectors; ++i) {
    const uint8x16_t bytes = Load16(p + 16 * i);
    Store16(out + 16 * i, bytes);
    found = vorrq_u8(found, vceqq_u8(bytes, apostrophe));
  }
  if (vmaxvq_u8(found) == 0) [[likely]] {
    return out + length;
  }
  return scalar::EncodePiece(p, length, out);
}

// No vector form: the checker's text scan and the tree's are not on the
// converter's path.
using scalar::ClassifyShown16;
using scalar::ClassifyText64;

}  // namespace neon

namespace native = neon;
#else
inline constexpr const char* kVectorName = nullptr;
namespace native = scalar;
#endif

}  // namespace kernels

/// Copies the piece of `length` bytes at `p`, at most kMaxPiece, to `out`
/// with every apostrophe doubled, and returns the end of what it wrote.
/// Reads up to kPieceReach bytes past the piece, which must be readable, and
/// may write up to kPieceStoreReach bytes past the end it returns. Cannot
/// fail.
[[gnu::always_inline]] inline char* EncodePiece(const char* p, std::size_t length, char* out) {
  return kernels::native::EncodePiece(p, length, out);
}

/// Classifies the 64 bytes from `p`, which must all be readable; bytes past
/// the text the caller means are classified too, for it to mask off.
/// Cannot fail.
[[gnu::always_inline]] inline TextClasses ClassifyText64(const char* p) {
  return kernels::native::ClassifyText64(p);
}

/// Classifies the 16 bytes from `p`, which must all be readable; bytes past
/// the text the caller means are classified too, for it to mask off.
/// Cannot fail.
[[gnu::always_inline]] inline ShownClasses ClassifyShown16(const char* p) {
  return kernels::native::ClassifyShown16(p);
}

}  // namespace zeth2pas
