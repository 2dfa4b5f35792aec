#include "outline_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

bool IsTerminator(char c) { return c == kLineFeed || c == kCarriageReturn || c == kCtrlZ; }

void* AllocateOrDie(void* old, std::size_t size) {
  void* memory = std::realloc(old, size);
  if (memory == nullptr) RunError(kOutOfMemory);
  return memory;
}

}  // namespace

const char* FindLineTerminator(const char* begin, const char* end) {
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(kLineFeed);
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)),
                     _mm_cmpeq_epi8(bytes, ctrl_z));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (IsTerminator(*p)) return p;
  }
  return nullptr;
}

FdSource::FdSource(int fd) : fd_(fd), may_wait_(true) {
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) may_wait_ = false;
}

std::size_t FdSource::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd_, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) RunError(kReadError);
  }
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
    : source_(source),
      before_wait_(before_wait),
      hook_context_(hook_context),
      block_(static_cast<char*>(AllocateOrDie(nullptr, kBlockSize))) {}

RecordReader::~RecordReader() {
  std::free(block_);
  std::free(long_line_);
}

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

void RecordReader::ConsumeTerminator() {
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

void RecordReader::AppendToLongLine(const char* data, std::size_t size) {
  if (size > long_capacity_ - long_size_) {
    std::size_t capacity = std::max<std::size_t>(long_capacity_, 4096);
    while (capacity - long_size_ < size) {
      if (capacity > SIZE_MAX / 2) RunError(kOutOfMemory);
      capacity *= 2;
    }
    long_line_ = static_cast<char*>(AllocateOrDie(long_line_, capacity));
    long_capacity_ = capacity;
  }
  std::memcpy(long_line_ + long_size_, data, size);
  long_size_ += size;
}

std::optional<OutlineRecord> RecordReader::ReadRecord() {
  const char* start = block_ + pos_;
  const char* terminator = FindLineTerminator(start, block_ + end_);
  std::string_view line;
  if (terminator != nullptr) {
    line = std::string_view(start, static_cast<std::size_t>(terminator - start));
    pos_ = static_cast<std::size_t>(terminator - block_);
    ConsumeTerminator();
  } else {
    // The line runs past this block: gather it until a terminator or the end.
    long_size_ = 0;
    AppendToLongLine(start, end_ - pos_);
    pos_ = end_;
    while (Refill()) {
      terminator = FindLineTerminator(block_, block_ + end_);
      if (terminator != nullptr) {
        AppendToLongLine(block_, static_cast<std::size_t>(terminator - block_));
        pos_ = static_cast<std::size_t>(terminator - block_);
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
