#include "node_translator.h"

#include <cstdint>
#include <cstring>

#include "byte_scan.h"
#include "statement_forms.h"

namespace zeth2pas {
namespace {

constexpr std::size_t kFirstPiece = 78;
constexpr std::size_t kLaterPiece = 79;
static_assert(kLaterPiece <= kMaxPiece, "the piece encoder takes a whole piece");

constexpr std::uint32_t kNode = KeywordCode("NODE");
constexpr std::uint32_t kType = KeywordCode("TYPE");
constexpr std::uint32_t kTickKeyword = KeywordCode("TICK");
constexpr std::uint32_t kOpenKeyword = KeywordCode("OPEN");
constexpr std::uint32_t kDone = KeywordCode("DONE");
constexpr std::uint32_t kStop = KeywordCode("STOP");

// The most that EncodeRun writes for `size` bytes of text: every byte doubled
// and a break per piece, and kStoreAhead for the whole-word stores of a piece.
constexpr std::size_t kStoreAhead = 96;
static_assert(kStoreAhead >= kPieceStoreReach, "a piece's stores must stay in the reservation");
constexpr std::size_t MaxEncodedSize(std::size_t size) {
  return 2 * size + kContinuation.size() * (size / kLaterPiece + 1) + kStoreAhead;
}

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

void TranslateNodeBody(RecordReader& reader, OutputWriter& out) {
  // Levels opened below the body this call translates; each owes two pops.
  std::uint64_t depth = 0;
  const bool done = reader.ForEachLine([&](std::string_view line) __attribute__((always_inline)) {
    if (line.size() < kKeywordSize) return true;
    switch (LineKeyword(line)) {
      case kDone:
        if (depth == 0) return false;
        --depth;
        out.Append(kPop);
        break;
      case kType:
        if (ArgumentIs(line, "NORMAL")) {
          out.Append(kNormal);
        } else if (ArgumentIs(line, "TICKABLE")) {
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
        EmitAddLine(LineArgument(line), out);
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
      if (line.size() < kKeywordSize) return true;
      keyword = LineKeyword(line);
      return keyword != kStop && keyword != kNode;
    });
    if (!found || keyword == kStop) return;
    // The top-level node's text is dropped: its body acts on the host's Node.
    TranslateNodeBody(reader, out);
  }
}

}  // namespace zeth2pas
