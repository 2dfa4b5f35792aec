// Turns the input stream into outline records: line terminators, Ctrl-Z and
// the split into keyword and argument. What a record means is left to callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

/// Hands out a string in chunks of at most `chunk` bytes (tests, fuzzers).
class MemorySource final : public InputSource {
 public:
  MemorySource(std::string_view data, std::size_t chunk);
  std::size_t Read(char* buffer, std::size_t size) override;

 private:
  std::string_view data_;
  std::size_t chunk_;
};

/// One record of a line of 4 or more characters: characters 1 to 4, and 6 to
/// the end. Both views stay valid until the next call on the reader.
struct OutlineRecord {
  std::string_view Keyword;
  std::string_view Argument;
};

class RecordReader {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

  /// Called before a read of the source that may wait, so that the output
  /// already produced reaches whoever waits for it.
  using WaitHook = void (*)(void* context);

  explicit RecordReader(InputSource& source, WaitHook before_wait = nullptr,
                        void* hook_context = nullptr);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  /// True at end of data or when the next character is Ctrl-Z. Fails only as
  /// the source's Read() does.
  bool AtEndOfInput();

  /// Reads one line and its terminator; yields nothing for a line shorter
  /// than 4 characters. Call only after AtEndOfInput() returned false. Fails
  /// as Read() does, or with kOutOfMemory for a line longer than memory.
  std::optional<OutlineRecord> ReadRecord();

 private:
  bool Refill();
  // Returns the position of the first terminator at or after `from`, or end_.
  std::size_t NextTerminator(std::size_t from) const;
  void ConsumeTerminator();
  void AppendToLongLine(const char* data, std::size_t size);

  InputSource& source_;
  WaitHook before_wait_;
  void* hook_context_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_of_data_ = false;
  // A CR ended the last block; an LF at the start of the next one belongs to it.
  bool skip_lf_ = false;
  // A line that straddles blocks is gathered here; realloc keeps growth cheap.
  char* long_line_ = nullptr;
  std::size_t long_size_ = 0;
  std::size_t long_capacity_ = 0;
  char block_[kBlockSize];
  // Bit i of word w is set if block_[64 * w + i] is LF, CR or Ctrl-Z; found a
  // block at a time, so that each line costs a shift and a bit scan.
  std::uint64_t terminators_[kBlockSize / 64] = {};
};

/// Sets bit i of marks[i / 64] if data[i] is LF, CR or Ctrl-Z, for every i
/// below `size`, and clears the other bits of those words. Reads whole
/// 64-byte words: `data` must be readable up to `size` rounded up to a
/// multiple of 64. Cannot fail.
void MarkLineTerminators(const char* data, std::size_t size, std::uint64_t* marks);

}  // namespace zeth2pas
