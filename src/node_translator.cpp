#include "node_translator.h"

#include <cstdint>
#include <cstring>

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

// Copies `piece` to `out` with every apostrophe doubled; returns the end.
// `out` must have room for twice the piece.
char* CopyDoublingApostrophes(std::string_view piece, char* out) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\'', static_cast<std::size_t>(end - p));
    const char* stop = hit != nullptr ? static_cast<const char*>(hit) : end;
    std::memcpy(out, p, static_cast<std::size_t>(stop - p));
    out += stop - p;
    if (stop == end) break;
    *out++ = '\'';
    *out++ = '\'';
    p = stop + 1;
  }
  return out;
}

// Encodes `text` piece by piece; `room(n)` must return space for n bytes and
// `done(end)` is told where the piece's bytes end.
template <typename Room, typename Done>
void EncodePieces(std::string_view text, Room room, Done done) {
  std::size_t piece = kFirstPiece;
  for (;;) {
    const std::size_t length = text.size() < piece ? text.size() : piece;
    const bool more = length < text.size();
    char* out = room(2 * length + kContinuation.size());
    out = CopyDoublingApostrophes(text.substr(0, length), out);
    if (more) {
      std::memcpy(out, kContinuation.data(), kContinuation.size());
      out += kContinuation.size();
    }
    done(out);
    if (!more) return;
    text.remove_prefix(length);
    piece = kLaterPiece;
  }
}

void EmitAddLine(std::string_view text, OutputWriter& out) {
  out.Append(kPushAndAdd);
  char* start = nullptr;
  EncodePieces(
      text, [&](std::size_t size) { return start = out.Reserve(size); },
      [&](char* end) { out.Commit(static_cast<std::size_t>(end - start)); });
  out.Append(kEndAdd);
}

}  // namespace

std::string EncodeStringLiteral(std::string_view text) {
  std::string result;
  EncodePieces(
      text,
      [&](std::size_t size) {
        const std::size_t used = result.size();
        result.resize(used + size);
        return result.data() + used;
      },
      [&](char* end) { result.resize(static_cast<std::size_t>(end - result.data())); });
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
