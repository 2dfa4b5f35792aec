// The record walk: which records act at which level, the TYPE words, the
// nesting of bodies, the end of the input closing the bodies left open, and
// STOP. The converter and the checker both walk an outline through it; what
// a record makes (statements, findings) is left to the consumer's hooks.
#pragma once

#include <cstdint>
#include <string_view>

#include "outline_reader.h"

namespace zeth2pas {

/// Every keyword the walk acts on, at one level or the other.
inline constexpr std::string_view kKeywords[] = {"NODE", "TYPE", "TICK", "OPEN", "DONE", "STOP"};
inline constexpr std::uint32_t kNodeKeyword = KeywordCode(kKeywords[0]);
inline constexpr std::uint32_t kTypeKeyword = KeywordCode(kKeywords[1]);
inline constexpr std::uint32_t kTickKeyword = KeywordCode(kKeywords[2]);
inline constexpr std::uint32_t kOpenKeyword = KeywordCode(kKeywords[3]);
inline constexpr std::uint32_t kDoneKeyword = KeywordCode(kKeywords[4]);
inline constexpr std::uint32_t kStopKeyword = KeywordCode(kKeywords[5]);

/// True if `code` is one of kKeywords. The walk acts on each at one level
/// or both; one handed to TopOther() or BodyOther() belongs at the other.
constexpr bool IsKeyword(std::uint32_t code) {
  for (const std::string_view keyword : kKeywords) {
    if (KeywordCode(keyword) == code) return true;
  }
  return false;
}

/// The two words a TYPE record's argument is matched against, exactly.
inline constexpr std::string_view kNormalWord = "NORMAL";
inline constexpr std::string_view kTickableWord = "TICKABLE";

/// How a walk ended.
enum class WalkEnd { kStop, kEndOfInput };

// A consumer is a class with these hooks, each given the whole line (its
// terminator left out) and called in the order of the lines; the walk
// inlines them, so a hook left empty costs nothing:
//   Line(line)             every line, before any other hook for it
//   ShortLine(line)        a line too short to hold a record, at either level
//   TopNode(line)          NODE at the top level: a body follows
//   TopStop(line)          STOP at the top level: the walk ends
//   TopOther(line, code)   any other keyword at the top level, passed over
//   Push(line)             NODE inside a body: a child body follows
//   Pop(line)              DONE that closes a child body
//   BodyDone(line)         DONE that closes the top-level body
//   Normal(line), Tickable(line)   TYPE with one of the two words
//   TypeOther(line)        TYPE with any other argument, passed over
//   Tick(line), Open(line)
//   BodyOther(line, code)  any other keyword inside a body, STOP included
//   CloseAtEnd(depth)      the input ended inside the top-level body with
//                          `depth` child bodies open below it
// A hook must not call the reader. The consumer is taken by value, which
// keeps a small one (a reference to a writer) in registers through the
// loop; one with state of its own is passed as a reference type, as in
// WalkOutline<Checker&>(reader, checker).

/// Walks one body from the record after its NODE up to the DONE that closes
/// it, or the end of the input, child bodies included: nesting costs a
/// counter, not a call. Returns true at that DONE, false at the end of input,
/// after CloseAtEnd(). Fails only as the reader and the hooks do.
template <typename Consumer>
[[gnu::noinline]] bool WalkBody(RecordReader& reader, Consumer consumer) {
  // Levels opened below the body walked here.
  std::uint64_t depth = 0;
  const bool done = reader.ForEachLine([&](std::string_view line) __attribute__((always_inline)) {
    consumer.Line(line);
    if (line.size() < kKeywordSize) {
      consumer.ShortLine(line);
      return true;
    }
    switch (const std::uint32_t keyword = LineKeyword(line)) {
      case kDoneKeyword:
        if (depth == 0) {
          consumer.BodyDone(line);
          return false;
        }
        --depth;
        consumer.Pop(line);
        break;
      case kTypeKeyword:
        if (ArgumentIs(line, kNormalWord)) {
          consumer.Normal(line);
        } else if (ArgumentIs(line, kTickableWord)) {
          consumer.Tickable(line);
        } else {
          consumer.TypeOther(line);
        }
        break;
      case kTickKeyword:
        consumer.Tick(line);
        break;
      case kOpenKeyword:
        consumer.Open(line);
        break;
      case kNodeKeyword:
        ++depth;
        consumer.Push(line);
        break;
      default:
        consumer.BodyOther(line, keyword);
        break;
    }
    return true;
  });
  if (done) return true;
  consumer.CloseAtEnd(depth);
  return false;
}

/// Walks a whole document: at the top level each NODE opens a body that
/// WalkBody() walks, STOP ends the walk, all else is passed over. Returns
/// how it ended; the reader then stands after the STOP line, or at the end
/// of the input. Fails only as the reader and the hooks do.
template <typename Consumer>
WalkEnd WalkOutline(RecordReader& reader, Consumer consumer) {
  for (;;) {
    std::uint32_t keyword = 0;
    const bool found = reader.ForEachLine([&](std::string_view line) {
      consumer.Line(line);
      if (line.size() < kKeywordSize) {
        consumer.ShortLine(line);
        return true;
      }
      keyword = LineKeyword(line);
      if (keyword == kStopKeyword) {
        consumer.TopStop(line);
        return false;
      }
      if (keyword == kNodeKeyword) {
        consumer.TopNode(line);
        return false;
      }
      consumer.TopOther(line, keyword);
      return true;
    });
    if (!found) return WalkEnd::kEndOfInput;
    if (keyword == kStopKeyword) return WalkEnd::kStop;
    WalkBody<Consumer>(reader, consumer);
  }
}

}  // namespace zeth2pas
