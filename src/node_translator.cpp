#include "node_translator.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zeth2pas {
namespace {

constexpr std::string_view kContinuation = "' + \n    '";
constexpr std::size_t kFirstPiece = 78;
constexpr std::size_t kLaterPiece = 79;

// The fixed texts, each a whole number of lines, so that one record costs
// one append.
constexpr std::string_view kNormal = "  Node.NodeType:=ntNormal;\r\n";
constexpr std::string_view kTickable = "  Node.NodeType:=ntTickable;\r\n";
constexpr std::string_view kTick = "  Node.Tick:=True;\r\n";
constexpr std::string_view kOpen = "  Node.Open:=True;\r\n  Node.WasOpen:=True;\r\n";
constexpr std::string_view kPushAndAdd =
    "  NodeStack[NSP]:=Node;\r\n  Inc(NSP);\r\n  Node:=Node.AddStr('";
constexpr std::string_view kEndAdd = "');\r\n";
constexpr std::string_view kPop = "  Dec(NSP);\r\n  Node:=NodeStack[NSP];\r\n";

constexpr std::uint32_t KeywordCode(std::string_view keyword) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(keyword[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(keyword[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(keyword[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(keyword[3])) << 24;
}

constexpr std::uint32_t kNode = KeywordCode("NODE");
constexpr std::uint32_t kType = KeywordCode("TYPE");
constexpr std::uint32_t kTickKeyword = KeywordCode("TICK");
constexpr std::uint32_t kOpenKeyword = KeywordCode("OPEN");
constexpr std::uint32_t kDone = KeywordCode("DONE");
constexpr std::uint32_t kStop = KeywordCode("STOP");

// The most that EncodeRun writes for `size` bytes of text: every byte doubled
// and a break per piece; whole-word stores may reach kStoreAhead past it.
constexpr std::size_t kStoreAhead = 96;
constexpr std::size_t MaxEncodedSize(std::size_t size) {
  return 2 * size + kContinuation.size() * (size / kLaterPiece + 1) + kStoreAhead;
}

#if !defined(__SSE2__)
constexpr std::uint64_t kEightApostrophes = 0x2727272727272727ull;

// True if one of the eight bytes of `word` is an apostrophe.
bool HasApostrophe(std::uint64_t word) {
  const std::uint64_t zero_where_apostrophe = word ^ kEightApostrophes;
  return ((zero_where_apostrophe - 0x0101010101010101ull) & ~zero_where_apostrophe &
          0x8080808080808080ull) != 0;
}

// Copies [p, end) to `out` with every apostrophe doubled; returns the end.
char* CopyDoublingApostrophes(const char* p, const char* const end, char* out) {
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
#endif

#if defined(__SSE2__)
// The rare path of EncodePiece, once the piece is copied whole to `out`
// and `hits` marks the apostrophes among its 80 bytes: copies after each
// apostrophe of the piece, each one shifting the rest by one more.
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
  // follows at once (bytes past the piece are harmless).
  std::size_t shift = 0;
  const auto double_at = [p, out, &shift](std::size_t at) {
    ++shift;
    out[at + shift] = '\'';
    for (std::size_t i = 0; i < 80; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 1 + shift + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1 + i)));
    }
  };
  for (; low != 0; low &= low - 1) double_at(static_cast<std::size_t>(__builtin_ctzll(low)));
  for (; high != 0; high &= high - 1)
    double_at(64 + static_cast<std::size_t>(__builtin_ctzll(high)));
  return out + length + shift;
}
#endif

// Encodes one piece of `length` (at most 79) bytes at `p` into `out`;
// returns the end. Reads up to kPieceReach bytes past the piece and writes
// up to kStoreAhead past what it returns.
[[gnu::always_inline]] inline char* EncodePiece(const char* p, std::size_t length, char* out) {
#if defined(__SSE2__)
  // One copy of the most a piece holds, and one test of it: most pieces
  // have no apostrophe. Most are short, too: the last 48 bytes are copied
  // only for a piece of more than 32. The test covers bytes past the piece;
  // the rare path sorts those out.
  const __m128i apostrophe = _mm_set1_epi8('\'');
  __m128i hits[5] = {};
  __m128i found = _mm_setzero_si128();
  const auto copy = [p, out, apostrophe, &hits, &found](std::size_t i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), bytes);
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
#else
  return CopyDoublingApostrophes(p, p + length, out);
#endif
}

// The most EncodePiece reads past the end of its piece.
constexpr std::size_t kPieceReach = 80;

// Encodes `text`, whose first piece holds `first` bytes (then 79 each), with
// a break in front of every piece but the first unless `lead_break`. Needs
// room for MaxEncodedSize(text.size()) at `out`, and kPieceReach readable
// bytes past the text; returns the end.
char* EncodeRun(std::string_view text, std::size_t first, bool lead_break, char* out) {
  const char* p = text.data();
  std::size_t left = text.size();
  std::size_t piece = first;
  if (lead_break && left != 0) {
    std::memcpy(out, kContinuation.data(), kContinuation.size());
    out += kContinuation.size();
  }
  for (;;) {
    const std::size_t length = left < piece ? left : piece;
    out = EncodePiece(p, length, out);
    p += length;
    left -= length;
    if (left == 0) return out;
    std::memcpy(out, kContinuation.data(), kContinuation.size());
    out += kContinuation.size();
    piece = kLaterPiece;
  }
}

static_assert(kPieceReach <= RecordReader::kReadAhead, "a piece may be read past a line's end");

// Texts up to this size are written with one reservation for the whole line.
constexpr std::size_t kOneReservation = std::size_t{8} * 1024;
static_assert(kPushAndAdd.size() + MaxEncodedSize(kOneReservation) + kEndAdd.size() <=
              OutputWriter::kBufferSize);
// Longer texts go in runs of whole pieces that fit one reservation each.
constexpr std::size_t kRunPieces = kOneReservation / kLaterPiece;

// Most texts fit the first piece: their reservation is a constant.
constexpr std::size_t kShortReservation =
    kPushAndAdd.size() + MaxEncodedSize(kFirstPiece) + kEndAdd.size();

// Writes the whole add line into one reservation of `room` bytes;
// `encode(literal)` writes the literal at `literal` and returns its end.
template <typename Encode>
[[gnu::always_inline]] inline void EmitReserved(std::size_t room, OutputWriter& out,
                                                Encode encode) {
  char* const start = out.Reserve(room);
  std::memcpy(start, kPushAndAdd.data(), kPushAndAdd.size());
  char* const end = encode(start + kPushAndAdd.size());
  std::memcpy(end, kEndAdd.data(), kEndAdd.size());
  out.Commit(static_cast<std::size_t>(end + kEndAdd.size() - start));
}

void EmitLongAddLine(std::string_view text, OutputWriter& out);

// `text` must have kPieceReach readable bytes past its end.
[[gnu::always_inline]] inline void EmitAddLine(std::string_view text, OutputWriter& out) {
  if (text.size() <= kFirstPiece) [[likely]] {
    EmitReserved(kShortReservation, out,
                 [text](char* literal) { return EncodePiece(text.data(), text.size(), literal); });
    return;
  }
  EmitLongAddLine(text, out);
}

// EmitAddLine() for a text of more than one piece.
[[gnu::noinline]] void EmitLongAddLine(std::string_view text, OutputWriter& out) {
  if (text.size() <= kOneReservation) {
    EmitReserved(kPushAndAdd.size() + MaxEncodedSize(text.size()) + kEndAdd.size(), out,
                 [text](char* literal) { return EncodeRun(text, kFirstPiece, false, literal); });
    return;
  }
  out.Append(kPushAndAdd);
  std::size_t run = kFirstPiece + (kRunPieces - 1) * kLaterPiece;
  bool lead_break = false;
  while (!text.empty()) {
    const std::string_view part = text.substr(0, run);
    char* const start = out.Reserve(MaxEncodedSize(part.size()));
    const char* const end =
        EncodeRun(part, lead_break ? kLaterPiece : kFirstPiece, lead_break, start);
    out.Commit(static_cast<std::size_t>(end - start));
    text.remove_prefix(part.size());
    run = kRunPieces * kLaterPiece;
    lead_break = true;
  }
  out.Append(kEndAdd);
}

}  // namespace

std::string EncodeStringLiteral(std::string_view text) {
  // The encoder reads whole pieces, past the text's end.
  std::string padded(text);
  padded.resize(text.size() + kPieceReach);
  std::string result(MaxEncodedSize(text.size()), '\0');
  const char* const end =
      EncodeRun(std::string_view(padded.data(), text.size()), kFirstPiece, false, result.data());
  result.resize(static_cast<std::size_t>(end - result.data()));
  return result;
}

namespace {

// The keyword of a line of at least 4 bytes, as KeywordCode() makes it.
std::uint32_t LineKeyword(std::string_view line) {
  std::uint32_t code;
  std::memcpy(&code, line.data(), sizeof code);
  if constexpr (std::endian::native == std::endian::big) code = __builtin_bswap32(code);
  return code;
}

// Empty when the line has no sixth character, but still pointing into the
// line, so that the bytes after it may be read.
std::string_view Argument(std::string_view line) {
  return line.substr(line.size() > 5 ? 5 : line.size());
}

// True if the argument of `line` is `word`: the size tells most lines apart.
bool IsArgument(std::string_view line, std::string_view word) {
  return line.size() == 5 + word.size() &&
         std::memcmp(line.data() + 5, word.data(), word.size()) == 0;
}

}  // namespace

void TranslateNodeBody(RecordReader& reader, OutputWriter& out) {
  // Levels opened below the body this call translates; each owes two pops.
  std::uint64_t depth = 0;
  const bool done = reader.ForEachLine([&](std::string_view line) __attribute__((always_inline)) {
    if (line.size() < 4) return true;
    switch (LineKeyword(line)) {
      case kDone:
        if (depth == 0) return false;
        --depth;
        out.Append(kPop);
        break;
      case kType:
        if (IsArgument(line, "NORMAL")) {
          out.Append(kNormal);
        } else if (IsArgument(line, "TICKABLE")) {
          out.Append(kTickable);
        }
        break;
      case kTickKeyword:
        out.Append(kTick);
        break;
      case kOpenKeyword:
        out.Append(kOpen);
        break;
      case kNode:
        EmitAddLine(Argument(line), out);
        ++depth;
        break;
      default:
        break;  // "STOP" and unknown keywords are passed over inside a body.
    }
    return true;
  });
  if (done) return;
  for (; depth > 0; --depth) out.Append(kPop);
}

void TranslateOutline(RecordReader& reader, OutputWriter& out) {
  for (;;) {
    std::uint32_t keyword = 0;
    const bool found = reader.ForEachLine([&keyword](std::string_view line) {
      if (line.size() < 4) return true;
      keyword = LineKeyword(line);
      return keyword != kStop && keyword != kNode;
    });
    if (!found || keyword == kStop) return;
    // The top-level node's text is dropped: its body acts on the host's Node.
    TranslateNodeBody(reader, out);
  }
}

}  // namespace zeth2pas
