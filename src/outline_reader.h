// Turns the input stream into outline records: line terminators, Ctrl-Z and
// the split into keyword and argument. What a record means is left to callers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform.h"

namespace zeth2pas {

/// Where the reader's bytes come from.
class InputSource {
 public:
  virtual ~InputSource() = default;
  /// Reads up to `size` bytes into `buffer`; returns 0 only at end of data.
  /// A failure ends the run with kReadError.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  /// True if Read() may block waiting for a writer (pipe, terminal).
  virtual bool MayWait() const { return true; }
};

/// Reads a stream of the system's through the platform layer.
class StreamSource final : public InputSource {
 public:
  /// Treats `stream` as one that may wait unless it is a regular file.
  explicit StreamSource(platform::Stream stream);
  std::size_t Read(char* buffer, std::size_t size) override;
  bool MayWait() const override { return may_wait_; }

 private:
  platform::Stream stream_;
  bool may_wait_;
};

/// A line of fewer characters holds no record.
inline constexpr std::size_t kKeywordSize = 4;
/// Where a record's argument starts: the character between it and the
/// keyword is dropped unexamined.
inline constexpr std::size_t kArgumentStart = kKeywordSize + 1;

/// The keyword as one number, its first byte lowest on every byte order, so
/// that it is matched in one compare. `keyword` holds at least kKeywordSize
/// bytes; only those count. Cannot fail.
constexpr std::uint32_t KeywordCode(std::string_view keyword) {
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < kKeywordSize; ++i) {
    code |= static_cast<std::uint32_t>(static_cast<unsigned char>(keyword[i])) << (8 * i);
  }
  return code;
}

/// The keyword of a line of at least kKeywordSize characters, as
/// KeywordCode() makes it, in one load. Cannot fail.
inline std::uint32_t LineKeyword(std::string_view line) {
  static_assert(sizeof(std::uint32_t) == kKeywordSize);
  std::uint32_t code;
  std::memcpy(&code, line.data(), sizeof code);
  if constexpr (std::endian::native == std::endian::big) code = __builtin_bswap32(code);
  return code;
}

/// The argument of a line: from its sixth character to its end. Empty when
/// the line has no sixth character, but still pointing into the line, so
/// that the bytes after it may be read. Cannot fail.
inline std::string_view LineArgument(std::string_view line) {
  return line.substr(line.size() > kArgumentStart ? kArgumentStart : line.size());
}

/// True if LineArgument(line) is `word`: the size tells most lines apart.
inline bool ArgumentIs(std::string_view line, std::string_view word) {
  return line.size() == kArgumentStart + word.size() &&
         std::memcmp(line.data() + kArgumentStart, word.data(), word.size()) == 0;
}

class RecordReader {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{256} * 1024;
  /// Every line handed out is followed by at least this many readable bytes,
  /// so that callers may load whole words past its end.
  static constexpr std::size_t kReadAhead = 128;

  /// The line terminators, and the end-of-file mark that ends the input.
  static constexpr char kLineFeed = '\n';
  static constexpr char kCarriageReturn = '\r';
  static constexpr char kCtrlZ = '\x1A';

  /// Called before a read of the source that may wait, so that the output
  /// already produced reaches whoever waits for it.
  using WaitHook = void (*)(void* context);

  explicit RecordReader(InputSource& source, WaitHook before_wait = nullptr,
                        void* hook_context = nullptr);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  /// Calls `visit(line)`, a bool(std::string_view) that must not call the
  /// reader, for each line in turn, its terminator left out, until it returns
  /// false or the input ends; a Ctrl-Z ends the input. The view stays valid
  /// until the next call on the reader. Returns true if `visit` stopped,
  /// false at the end of input. Fails as the source's Read() does, or with
  /// kOutOfMemory for a line longer than memory.
  template <typename Visit>
  bool ForEachLine(Visit&& visit);

  /// Where a Ctrl-Z that PassCtrlZ() stepped over stood.
  enum class CtrlZ { kNone, kAtLineStart, kInLine };

  /// Only for a caller that must see what lies beyond the end of the input
  /// (the checker counts the lines never read): when the next character is a
  /// Ctrl-Z, steps over it, so that the reader reads on after it, and says
  /// whether it ended a line that had characters before it (kInLine: the
  /// bytes after it stand on the same line) or stood where a line starts.
  /// Returns kNone, and moves nothing, at the end of data or before any other
  /// character. Fails only as the source's Read() does.
  CtrlZ PassCtrlZ();

  /// Only for a caller that counts the lines never read: reads the rest of
  /// the input without holding any line, in constant memory however long a
  /// line is, splitting it at LF, CR LF and lone CR, a Ctrl-Z being a byte
  /// of its line like any other. Calls `visit(piece, ends)` for each piece
  /// of a line in turn: a line that runs past a block comes in several
  /// pieces, and `ends` is true for the one that a terminator ends. No piece
  /// is empty but one that a terminator ends. The view stays valid until the
  /// next call on the reader; `visit` must not call the reader. Fails only as
  /// the source's Read() does.
  template <typename Visit>
  void ForEachPieceToEnd(Visit&& visit);

 private:
  enum class Step { kRefilled, kLine, kEnd };

  // The first terminator at or after `from`; end_ if none, as the mark at
  // end_ is always set.
  std::size_t NextMark(std::size_t from) const;
  // Past the terminator at `at`; a Ctrl-Z is never passed.
  std::size_t After(std::size_t at);
  // Called when [pos_, end_) holds no terminator: reads on, and yields in
  // `*line` the line that ran past the block, if any.
  Step NextBlock(std::string_view* line);
  Step GatherLongLine(const char* start, std::size_t size, std::string_view* line);
  bool Refill();
  std::size_t ReadSource(char* buffer, std::size_t size);
  void MarkBlock();
  // Appends `size` bytes to the long line and leaves room for `room` more.
  void AppendToLongLine(const char* data, std::size_t size, std::size_t room);

  // The block, and room for the reads past its end.
  char block_[kBlockSize + kReadAhead];
  InputSource& source_;
  WaitHook before_wait_;
  void* hook_context_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // A line that runs past the block's end is gathered here; the platform
  // grows it, moving its pages where the system can (mremap) and copying
  // them elsewhere.
  char* long_line_ = nullptr;
  std::size_t long_size_ = 0;
  std::size_t long_capacity_ = 0;
  // Bit i of word w is set if block_[64 * w + i] is LF, CR or Ctrl-Z, and
  // bit end_ is set; found a block at a time, so that each line costs a bit
  // scan, and the search needs no bound.
  std::uint64_t terminators_[kBlockSize / 64 + 1] = {};
  bool at_end_of_data_ = false;
  // Set when a Ctrl-Z ended a line that had characters before it; cleared
  // by PassCtrlZ().
  bool ctrl_z_in_line_ = false;
};

inline std::size_t RecordReader::NextMark(std::size_t from) const {
  std::size_t word = from / 64;
  std::uint64_t bits = terminators_[word] >> (from % 64);
  if (bits != 0) return from + static_cast<std::size_t>(__builtin_ctzll(bits));
  do {
    bits = terminators_[++word];
  } while (bits == 0);
  return 64 * word + static_cast<std::size_t>(__builtin_ctzll(bits));
}

template <typename Visit>
[[gnu::always_inline]] inline bool RecordReader::ForEachLine(Visit&& visit) {
  for (;;) {
    const char* const block = block_;
    const std::size_t end = end_;
    std::size_t pos = pos_;
    // The marks not yet passed, a word at a time; the mark at end_ ends the
    // search. Each mark found is cleared, so that finding the next line end
    // waits on one bit operation, not on the loads and shifts of a search
    // from where the line starts.
    std::size_t base = pos & ~std::size_t{63};
    std::uint64_t bits = terminators_[base / 64] & (~std::uint64_t{0} << (pos % 64));
    for (;;) {
      while (bits == 0) {
        base += 64;
        bits = terminators_[base / 64];
        // A CR LF across two words: the LF's mark, bit 0, is passed already.
        if (pos > base) bits &= bits - 1;
      }
      const std::size_t at = base + static_cast<std::size_t>(__builtin_ctzll(bits));
      bits &= bits - 1;
      if (at == end) break;
      const std::string_view line(block + pos, at - pos);
      const char terminator = block[at];
      if (terminator == '\n') {
        pos = at + 1;
      } else if (terminator == '\r') {
        // The byte at end_ is never LF, so a CR LF split by the block is
        // left to Refill().
        if (block[at + 1] == '\n') {
          pos = at + 2;
          bits &= bits - 1;  // In this word, the LF's mark is the lowest left.
        } else {
          pos = at + 1;
        }
      } else {
        pos_ = at;  // Ctrl-Z stays the next character for good.
        if (at != pos) ctrl_z_in_line_ = true;
        return at != pos && !visit(line);
      }
      if (!visit(line)) {
        pos_ = pos;
        return true;
      }
    }
    pos_ = pos;
    std::string_view line;
    const Step step = NextBlock(&line);
    if (step == Step::kEnd) return false;
    if (step == Step::kLine && !visit(line)) return true;
  }
}

template <typename Visit>
void RecordReader::ForEachPieceToEnd(Visit&& visit) {
  const char* const block = block_;
  for (;;) {
    std::size_t pos = pos_;
    while (pos < end_) {
      // The marks hold Ctrl-Z too, which is passed over here as a byte.
      std::size_t at = NextMark(pos);
      while (at != end_ && block[at] == kCtrlZ) at = NextMark(at + 1);
      if (at == end_) {
        visit(std::string_view(block + pos, end_ - pos), false);
        break;
      }
      visit(std::string_view(block + pos, at - pos), true);
      // The byte at end_ is never LF, so a CR LF split by the block is left
      // to Refill().
      pos = at + 1 +
            static_cast<std::size_t>(block[at] == kCarriageReturn && block[at + 1] == kLineFeed);
    }
    pos_ = end_;
    if (!Refill()) return;
  }
}

}  // namespace zeth2pas
