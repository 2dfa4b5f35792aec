#include "outline_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "error_report.h"

namespace zeth2pas {
namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kCtrlZ = '\x1A';

#if defined(__SSE2__)
// 0xFF in each byte of `bytes` that is LF, CR or Ctrl-Z. LF (0x0A) and Ctrl-Z
// (0x1A) differ only in bit 4, so one compare finds both.
[[gnu::always_inline]] inline __m128i TerminatorBytes(__m128i bytes) {
  const __m128i bit4 = _mm_set1_epi8(0x10);
  const __m128i lf_or_ctrl_z = _mm_set1_epi8(kCtrlZ);
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  return _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, bit4), lf_or_ctrl_z),
                      _mm_cmpeq_epi8(bytes, cr));
}

[[gnu::always_inline]] inline __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

[[gnu::always_inline]] inline std::uint32_t Mask16(const char* p) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(TerminatorBytes(Load16(p))));
}

// Bit i is set if p[i] is a terminator, for the 64 bytes from p.
[[gnu::always_inline]] inline std::uint64_t TerminatorMask64(const char* p) {
  return static_cast<std::uint64_t>(Mask16(p)) | static_cast<std::uint64_t>(Mask16(p + 16)) << 16 |
         static_cast<std::uint64_t>(Mask16(p + 32)) << 32 |
         static_cast<std::uint64_t>(Mask16(p + 48)) << 48;
}
#endif

}  // namespace

void MarkLineTerminators(const char* data, std::size_t size, std::uint64_t* marks) {
  const std::size_t words = (size + 63) / 64;
  for (std::size_t w = 0; w < words; ++w) {
#if defined(__SSE2__)
    marks[w] = TerminatorMask64(data + 64 * w);
#else
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 64; ++i) {
      const char c = data[64 * w + i];
      if (c == kLineFeed || c == kCarriageReturn || c == kCtrlZ) bits |= std::uint64_t{1} << i;
    }
    marks[w] = bits;
#endif
  }
  if (size % 64 != 0) marks[words - 1] &= (std::uint64_t{1} << (size % 64)) - 1;
}

StreamSource::StreamSource(platform::Stream stream)
    : stream_(stream), may_wait_(platform::MayWait(stream)) {}

std::size_t StreamSource::Read(char* buffer, std::size_t size) {
  const std::ptrdiff_t got = platform::ReadSome(stream_, buffer, size);
  if (got < 0) RunError(kReadError);
  return static_cast<std::size_t>(got);
}

MemorySource::MemorySource(std::string_view data, std::size_t chunk)
    : data_(data), chunk_(chunk == 0 ? 1 : chunk) {}

std::size_t MemorySource::Read(char* buffer, std::size_t size) {
  const std::size_t count = std::min({size, chunk_, data_.size()});
  std::memcpy(buffer, data_.data(), count);
  data_.remove_prefix(count);
  return count;
}

RecordReader::RecordReader(InputSource& source, WaitHook before_wait, void* hook_context)
    : source_(source), before_wait_(before_wait), hook_context_(hook_context) {
  // The terminator marks are made from whole 64-byte words, past the data
  // near its end; those bytes are ignored, but they must have been written.
  std::memset(block_, 0, kBlockSize);
}

RecordReader::~RecordReader() { std::free(long_line_); }

bool RecordReader::Refill() {
  if (at_end_of_data_) return false;
  if (before_wait_ != nullptr && source_.MayWait()) before_wait_(hook_context_);
  const std::size_t got = source_.Read(block_, kBlockSize);
  pos_ = 0;
  end_ = got;
  if (got == 0) {
    at_end_of_data_ = true;
    return false;
  }
  static_assert(kBlockSize % 64 == 0, "every word marked must lie in the block");
  MarkLineTerminators(block_, end_, terminators_);
  if (skip_lf_) {
    skip_lf_ = false;
    if (block_[0] == kLineFeed) pos_ = 1;
  }
  return true;
}

bool RecordReader::AtEndOfInput() {
  while (pos_ == end_) {
    if (!Refill()) return true;
  }
  return block_[pos_] == kCtrlZ;
}

inline void RecordReader::ConsumeTerminator() {
  const char terminator = block_[pos_];
  if (terminator == kLineFeed) {
    ++pos_;
  } else if (terminator == kCarriageReturn) {
    ++pos_;
    if (pos_ == end_) {
      skip_lf_ = true;  // Decided by the next block, read only when needed.
    } else if (block_[pos_] == kLineFeed) {
      ++pos_;
    }
  }
  // Ctrl-Z is never consumed: it stays as the next character for good.
}

// Kept out of line: it is the rare path, and its own frame lets a report of
// memory running out name it.
[[gnu::noinline]] void RecordReader::AppendToLongLine(const char* data, std::size_t size) {
  if (size == 0) return;  // Nothing to copy, and no buffer may exist yet.
  if (size > long_capacity_ - long_size_) {
    std::size_t capacity = std::max<std::size_t>(long_capacity_, 4096);
    while (capacity - long_size_ < size) {
      if (capacity > SIZE_MAX / 2) RunError(kOutOfMemory);
      capacity *= 2;
    }
    void* grown = std::realloc(long_line_, capacity);
    if (grown == nullptr) RunError(kOutOfMemory);
    long_line_ = static_cast<char*>(grown);
    long_capacity_ = capacity;
  }
  std::memcpy(long_line_ + long_size_, data, size);
  long_size_ += size;
}

std::size_t RecordReader::NextTerminator(std::size_t from) const {
  std::size_t word = from / 64;
  const std::uint64_t bits = terminators_[word] >> (from % 64);
  if (bits != 0) return from + static_cast<std::size_t>(__builtin_ctzll(bits));
  const std::size_t words = (end_ + 63) / 64;
  for (++word; word < words; ++word) {
    if (terminators_[word] != 0) {
      return 64 * word + static_cast<std::size_t>(__builtin_ctzll(terminators_[word]));
    }
  }
  return end_;
}

std::optional<OutlineRecord> RecordReader::ReadRecord() {
  const std::size_t start = pos_;
  std::size_t terminator = NextTerminator(start);
  std::string_view line;
  if (terminator != end_) {
    line = std::string_view(block_ + start, terminator - start);
    pos_ = terminator;
    ConsumeTerminator();
  } else {
    // The line runs past this block: gather it until a terminator or the end.
    long_size_ = 0;
    AppendToLongLine(block_ + start, end_ - start);
    pos_ = end_;
    while (Refill()) {
      terminator = NextTerminator(0);
      if (terminator != end_) {
        AppendToLongLine(block_, terminator);
        pos_ = terminator;
        ConsumeTerminator();
        break;
      }
      AppendToLongLine(block_, end_);
      pos_ = end_;
    }
    line = std::string_view(long_line_, long_size_);
  }
  if (line.size() < 4) return std::nullopt;
  return OutlineRecord{line.substr(0, 4), line.size() > 5 ? line.substr(5) : std::string_view()};
}

}  // namespace zeth2pas
