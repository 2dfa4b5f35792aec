#include "outline_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "byte_scan.h"
#include "error_report.h"

namespace zeth2pas {
StreamSource::StreamSource(platform::Stream stream)
    : stream_(stream), may_wait_(platform::MayWait(stream)) {}

std::size_t StreamSource::Read(char* buffer, std::size_t size) {
  const std::ptrdiff_t got = platform::ReadSome(stream_, buffer, size);
  if (got < 0) RunError(kReadError);
  return static_cast<std::size_t>(got);
}

RecordReader::RecordReader(InputSource& source, WaitHook before_wait, void* hook_context)
    : source_(source), before_wait_(before_wait), hook_context_(hook_context) {
  // The terminator marks are made from whole 64-byte words, past the data
  // near its end, and callers read past a line's end; those bytes are
  // ignored, but they must have been written.
  std::memset(block_, 0, sizeof block_);
  terminators_[0] = 1;  // The mark at end_ of the empty block.
}

RecordReader::~RecordReader() { platform::FreeLineBuffer(long_line_, long_capacity_); }

std::size_t RecordReader::ReadSource(char* buffer, std::size_t size) {
  if (before_wait_ != nullptr && source_.MayWait()) before_wait_(hook_context_);
  return source_.Read(buffer, size);
}

void RecordReader::MarkBlock() {
  char* const block = block_;
  static_assert(kBlockSize % 64 == 0, "every word marked must lie in the block");
  MarkLineTerminators(block, end_, terminators_);
  // The byte and the mark at end_ stop every search without a bound check.
  block[end_] = '\0';
  const std::uint64_t bit = std::uint64_t{1} << (end_ % 64);
  terminators_[end_ / 64] = end_ % 64 == 0 ? bit : terminators_[end_ / 64] | bit;
}

bool RecordReader::Refill() {
  char* const block = block_;
  // A CR that ended the block may have its LF first in the next one. The
  // last byte is a terminator only if the block was used up to its end.
  const bool skip_lf = end_ != 0 && block[end_ - 1] == kCarriageReturn;
  pos_ = 0;
  end_ = 0;
  if (!at_end_of_data_) end_ = ReadSource(block, kBlockSize);
  MarkBlock();
  if (end_ == 0) {
    at_end_of_data_ = true;
    return false;
  }
  if (skip_lf && block[0] == kLineFeed) pos_ = 1;
  return true;
}

std::size_t RecordReader::After(std::size_t at) {
  const char* const block = block_;
  if (block[at] == kLineFeed) return at + 1;
  if (block[at] == kCarriageReturn)
    return at + 1 + static_cast<std::size_t>(block[at + 1] == kLineFeed);
  return at;
}

RecordReader::CtrlZ RecordReader::PassCtrlZ() {
  while (pos_ == end_) {
    if (!Refill()) return CtrlZ::kNone;
  }
  if (block_[pos_] != kCtrlZ) return CtrlZ::kNone;
  ++pos_;
  const bool in_line = ctrl_z_in_line_;
  ctrl_z_in_line_ = false;
  return in_line ? CtrlZ::kInLine : CtrlZ::kAtLineStart;
}

RecordReader::Step RecordReader::NextBlock(std::string_view* line) {
  if (pos_ == end_) return Refill() ? Step::kRefilled : Step::kEnd;
  // The start of a line that runs past the block: gathered with the rest.
  return GatherLongLine(block_ + pos_, end_ - pos_, line);
}

// The line's start is [start, start + size) and the block holds no more of
// it; it is gathered in the long-line buffer.
RecordReader::Step RecordReader::GatherLongLine(const char* start, std::size_t size,
                                                std::string_view* line) {
  long_size_ = 0;
  AppendToLongLine(start, size, 0);
  char* const block = block_;
  for (;;) {
    std::size_t at = 0;
    if (long_size_ < kBlockSize) {
      // Short yet: read a block as usual and take the line's end from it.
      if (!Refill()) break;
      at = NextMark(0);
      AppendToLongLine(block, at, 0);
      if (at == end_) {
        pos_ = end_;
        continue;
      }
    } else {
      // Longer than a block: read straight into the line, and move back to
      // the block only what follows its end.
      AppendToLongLine(nullptr, 0, kBlockSize + kReadAhead);
      char* const into = long_line_ + long_size_;
      const std::size_t got = at_end_of_data_ ? 0 : ReadSource(into, kBlockSize);
      if (got == 0) {
        at_end_of_data_ = true;
        pos_ = end_ = 0;
        MarkBlock();
        break;
      }
      const std::size_t found = FindTerminator(into, got);
      long_size_ += found;
      if (found == got) continue;
      end_ = got - found;
      std::memcpy(block, into + found, end_);
      MarkBlock();
    }
    pos_ = After(at);
    if (block[at] == kCtrlZ) ctrl_z_in_line_ = true;
    break;
  }
  // Callers may read past the line's end; those bytes must be written.
  std::memset(long_line_ + long_size_, 0, kReadAhead);
  *line = std::string_view(long_line_, long_size_);
  return Step::kLine;
}

// Kept out of line: it is the rare path, and its own frame lets a report of
// memory running out name it.
[[gnu::noinline]] void RecordReader::AppendToLongLine(const char* data, std::size_t size,
                                                      std::size_t room) {
  const std::size_t needed = size + room + kReadAhead;
  if (needed > long_capacity_ - long_size_) {
    std::size_t capacity = std::max<std::size_t>(long_capacity_, 4096);
    while (capacity - long_size_ < needed) {
      if (capacity > SIZE_MAX / 2) RunError(kOutOfMemory);
      capacity *= 2;
    }
    char* const grown = platform::GrowLineBuffer(long_line_, long_capacity_, capacity);
    if (grown == nullptr) RunError(kOutOfMemory);
    long_line_ = grown;
    long_capacity_ = capacity;
  }
  if (size != 0) std::memcpy(long_line_ + long_size_, data, size);
  long_size_ += size;
}

}  // namespace zeth2pas
