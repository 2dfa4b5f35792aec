#include "node_translator.h"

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
// and a break per piece.
constexpr std::size_t MaxEncodedSize(std::size_t size) {
  return 2 * size + kContinuation.size() * (size / kLaterPiece + 1);
}

constexpr std::uint64_t kEightApostrophes = 0x2727272727272727ull;

// True if one of the eight bytes of `word` is an apostrophe.
bool HasApostrophe(std::uint64_t word) {
  const std::uint64_t zero_where_apostrophe = word ^ kEightApostrophes;
  return ((zero_where_apostrophe - 0x0101010101010101ull) & ~zero_where_apostrophe &
          0x8080808080808080ull) != 0;
}

// Copies [p, end) to `out` with every apostrophe doubled; returns the end.
// Whole 16-byte stores may run ahead of the bytes they settle, but never past
// what the rest of the input will write.
char* CopyDoublingApostrophes(const char* p, const char* const end, char* out) {
#if defined(__SSE2__)
  const __m128i apostrophes = _mm_set1_epi8('\'');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, apostrophes));
    if (mask == 0) {
      p += 16;
      out += 16;
      continue;
    }
    // Bytes before the apostrophe are in place; double it and go on after it.
    const int at = __builtin_ctz(static_cast<unsigned>(mask));
    out[at + 1] = '\'';
    out += at + 2;
    p += at + 1;
  }
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (left == 0) return out;
  // The rest, as one pair of overlapping loads that cover it, when it holds
  // no apostrophe.
  if (left >= 8) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, end - 8, 8);
    if (!HasApostrophe(head) && !HasApostrophe(tail)) {
      std::memcpy(out, &head, 8);
      std::memcpy(out + left - 8, &tail, 8);
      return out + left;
    }
  } else if (left >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, end - 4, 4);
    if (!HasApostrophe(head | std::uint64_t{head} << 32) &&
        !HasApostrophe(tail | std::uint64_t{tail} << 32)) {
      std::memcpy(out, &head, 4);
      std::memcpy(out + left - 4, &tail, 4);
      return out + left;
    }
  }
#endif
  for (; p < end; ++p) {
    *out++ = *p;
    if (*p == '\'') *out++ = '\'';
  }
  return out;
}

// Encodes `text`, whose first piece holds `first` bytes (then 79 each), with
// a break in front of every piece but the first unless `lead_break`. Needs
// room for MaxEncodedSize(text.size()) at `out`; returns the end.
char* EncodeRun(std::string_view text, std::size_t first, bool lead_break, char* out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::size_t piece = first;
  bool need_break = lead_break;
  while (p < end) {
    if (need_break) {
      std::memcpy(out, kContinuation.data(), kContinuation.size());
      out += kContinuation.size();
    }
    const std::size_t length =
        static_cast<std::size_t>(end - p) < piece ? static_cast<std::size_t>(end - p) : piece;
    out = CopyDoublingApostrophes(p, p + length, out);
    p += length;
    piece = kLaterPiece;
    need_break = true;
  }
  return out;
}

// Texts up to this size are written with one reservation for the whole line.
constexpr std::size_t kOneReservation = std::size_t{8} * 1024;
static_assert(kPushAndAdd.size() + MaxEncodedSize(kOneReservation) + kEndAdd.size() <=
              OutputWriter::kBufferSize);
// Longer texts go in runs of whole pieces that fit one reservation each.
constexpr std::size_t kRunPieces = kOneReservation / kLaterPiece;

void EmitAddLine(std::string_view text, OutputWriter& out) {
  if (text.size() <= kOneReservation) {
    char* const start =
        out.Reserve(kPushAndAdd.size() + MaxEncodedSize(text.size()) + kEndAdd.size());
    char* p = start;
    std::memcpy(p, kPushAndAdd.data(), kPushAndAdd.size());
    p = EncodeRun(text, kFirstPiece, false, p + kPushAndAdd.size());
    std::memcpy(p, kEndAdd.data(), kEndAdd.size());
    out.Commit(static_cast<std::size_t>(p + kEndAdd.size() - start));
    return;
  }
  out.Append(kPushAndAdd);
  std::size_t run = kFirstPiece + (kRunPieces - 1) * kLaterPiece;
  bool lead_break = false;
  while (!text.empty()) {
    const std::string_view part = text.substr(0, run);
    char* const start = out.Reserve(MaxEncodedSize(part.size()));
    char* const end = EncodeRun(part, lead_break ? kLaterPiece : kFirstPiece, lead_break, start);
    out.Commit(static_cast<std::size_t>(end - start));
    text.remove_prefix(part.size());
    run = kRunPieces * kLaterPiece;
    lead_break = true;
  }
  out.Append(kEndAdd);
}

}  // namespace

std::string EncodeStringLiteral(std::string_view text) {
  std::string result(MaxEncodedSize(text.size()), '\0');
  const char* const end = EncodeRun(text, kFirstPiece, false, result.data());
  result.resize(static_cast<std::size_t>(end - result.data()));
  return result;
}

void TranslateNodeBody(RecordReader& reader, OutputWriter& out) {
  // Levels opened below the body this call translates; each owes two pops.
  std::uint64_t depth = 0;
  while (!reader.AtEndOfInput()) {
    const std::optional<OutlineRecord> record = reader.ReadRecord();
    if (!record) continue;
    switch (KeywordCode(record->Keyword)) {
      case kDone:
        if (depth == 0) return;
        --depth;
        out.Append(kPop);
        break;
      case kType:
        if (record->Argument == "NORMAL") {
          out.Append(kNormal);
        } else if (record->Argument == "TICKABLE") {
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
        EmitAddLine(record->Argument, out);
        ++depth;
        break;
      default:
        break;  // "STOP" and unknown keywords are passed over inside a body.
    }
  }
  for (; depth > 0; --depth) out.Append(kPop);
}

void TranslateOutline(RecordReader& reader, OutputWriter& out) {
  while (!reader.AtEndOfInput()) {
    const std::optional<OutlineRecord> record = reader.ReadRecord();
    if (!record) continue;
    const std::uint32_t keyword = KeywordCode(record->Keyword);
    if (keyword == kStop) return;
    // The top-level node's text is dropped: its body acts on the host's Node.
    if (keyword == kNode) TranslateNodeBody(reader, out);
  }
}

}  // namespace zeth2pas
