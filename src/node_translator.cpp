#include "node_translator.h"

#include <cstdint>
#include <cstring>

#include "byte_scan.h"
#include "console_text.h"
#include "outline_walk.h"
#include "statement_forms.h"

namespace zeth2pas {
namespace {

static_assert(kLaterPiece <= kMaxPiece, "the piece encoder takes a whole piece");

// The most that EncodeRun stores for `size` bytes of text: every byte
// doubled; a break before every piece but the first, and one in front, at
// most size / 79 + 1 in all; and the whole-word stores of the last piece,
// which reach at most kPieceStoreReach past the end. Every earlier piece's
// stores end before that, and its break is written over them.
constexpr std::size_t MaxEncodedSize(std::size_t size) {
  return 2 * size + kContinuation.size() * (size / kLaterPiece + 1) + kPieceStoreReach;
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

// The walk's consumer that writes the statements. The top-level node's text
// is dropped: its body acts on the host's Node. Each hook is forced inline,
// as the walk's loop is the converter's hot path.
struct StatementWriter {
  OutputWriter& out;

  [[gnu::always_inline]] void Line(std::string_view) {}
  [[gnu::always_inline]] void ShortLine(std::string_view) {}
  [[gnu::always_inline]] void TopNode(std::string_view) {}
  [[gnu::always_inline]] void TopStop(std::string_view) {}
  [[gnu::always_inline]] void TopOther(std::string_view, std::uint32_t) {}
  [[gnu::always_inline]] void Push(std::string_view line) { EmitAddLine(LineArgument(line), out); }
  [[gnu::always_inline]] void Pop(std::string_view) { out.Append(kPop); }
  [[gnu::always_inline]] void BodyDone(std::string_view) {}
  [[gnu::always_inline]] void Normal(std::string_view) { out.Append(kNormal); }
  [[gnu::always_inline]] void Tickable(std::string_view) { out.Append(kTickable); }
  [[gnu::always_inline]] void TypeOther(std::string_view) {}
  [[gnu::always_inline]] void Tick(std::string_view) { out.Append(kTick); }
  [[gnu::always_inline]] void Open(std::string_view) { out.Append(kOpen); }
  [[gnu::always_inline]] void BodyOther(std::string_view, std::uint32_t) {}
  [[gnu::always_inline]] void CloseAtEnd(std::uint64_t depth) {
    for (; depth > 0; --depth) out.Append(kPop);
  }
};

// A node text in the literal, as a console is to show it: the apostrophes
// doubled, the breaks where EncodeRun() puts them.
constexpr TextLayout kLiteralLayout{'\'', kContinuation, kFirstPiece, kLaterPiece};

// The statements for a console, where each node text goes to the writer as
// a text from outside rather than laid out in bytes here.
struct ConsoleStatementWriter : StatementWriter {
  // Stands in for StatementWriter's on purpose: the walk, a template over
  // its consumer, calls this type's own.
  // cppcheck-suppress duplInheritedMember
  void Push(std::string_view line) {
    out.Append(kPushAndAdd);
    out.ShowText(LineArgument(line), kLiteralLayout);
    out.Append(kEndAdd);
  }
};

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

void TranslateOutline(RecordReader& reader, OutputWriter& out) {
  // Decided once, so that the walk's loop tests nothing for it.
  if (out.ToConsole()) [[unlikely]] {
    WalkOutline(reader, ConsoleStatementWriter{{out}});
    return;
  }
  WalkOutline(reader, StatementWriter{out});
}

}  // namespace zeth2pas
