// Standard output through one large buffer: every statement and message the
// converter writes goes through here, the program's own bytes apart from
// the text that came from outside it, which a console shows as characters.
// What the lines say is left to callers.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "console_text.h"
#include "platform.h"

namespace zeth2pas {

class OutputWriter {
 public:
  // Half of the 1 MiB pipe the driver asks for: the reader drains one half
  // while the next is filled, and the pipe's lock and wake-ups are taken
  // half as often as with 256 KiB writes.
  static constexpr std::size_t kBufferSize = std::size_t{512} * 1024;
  // A pipe this large lets the writer run ahead of a slow reader; writes
  // stay no larger than the buffer.
  static constexpr std::size_t kWantedPipeCapacity = 2 * kBufferSize;

  /// Writes to `stream`, asking once whether it is a console. A failed
  /// write ends the run with kWriteError; the platform's StartUp() makes a
  /// closed pipe count as one.
  explicit OutputWriter(platform::Stream stream);
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  /// Writes out once `size` bytes (1 to kBufferSize) are buffered; a pipe's
  /// capacity is a good choice, so that a write never waits for its reader
  /// while the next buffer could be filled. Cannot fail.
  void SetFlushSize(std::size_t size);

  /// Where the stream is a pipe, widens it towards kWantedPipeCapacity and
  /// sizes flushes to what it then holds, so that a flush returns at once
  /// and the writer goes on while the reader drains it. Else leaves all as
  /// it is. Cannot fail.
  void FitToPipe();

  /// True if the stream is a console (Windows only): text from outside the
  /// program is then shown as its characters, and a caller that lays out
  /// such a text in bytes of its own gives it to ShowText() instead.
  bool ToConsole() const { return console_; }

  /// Writes `text` followed by CR LF. Fails only as Flush() does.
  void EmitLine(std::string_view text) {
    Append(text);
    Append("\r\n");
  }

  /// Appends raw bytes; the caller supplies any line ends. Fails as Flush().
  void Append(std::string_view text) {
    // The first test is implied by the second, as flush_size_ is at most
    // kBufferSize, but only the first shows the compiler that the copy
    // stays in the buffer: without it GCC 12's -O3 warns that it overflows.
    if (text.size() > kBufferSize || used_ + text.size() > flush_size_) [[unlikely]] {
      AppendSlow(text);
      return;
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }

  /// Appends `text`, which came from outside the program (a file name), as
  /// it stands: Append() but on a console, where it is shown as the
  /// characters its bytes stand for. Fails as Flush().
  void AppendText(std::string_view text) {
    if (console_) [[unlikely]] {
      ShowText(text, TextLayout{});
      return;
    }
    Append(text);
  }

  /// On a console only (ToConsole()): writes out what is buffered, then
  /// shows `text`, which came from outside the program, as its characters,
  /// laid out as `layout` says. A failure ends the run with kWriteError.
  void ShowText(std::string_view text, const TextLayout& layout);

  /// Returns room for at least `size` bytes (at most kBufferSize), flushing
  /// first if needed; Commit() then says how many were filled.
  char* Reserve(std::size_t size) {
    // Flush() of an empty buffer does nothing, so no test of used_ first.
    if (used_ + size > flush_size_) Flush();
    return buffer_ + used_;
  }
  void Commit(std::size_t size) { used_ += size; }

  /// Writes out everything buffered, however many writes it takes. A failure
  /// ends the run with kWriteError.
  void Flush();

  /// Flush() for use on a failure path: reports nothing if the write fails.
  void FlushQuietly();

  /// Flush() and FlushQuietly() of the writer at `writer`, in the form the
  /// reader's wait hook and the run-time error report's pending-output hook
  /// take. Fail as those do.
  static void FlushWriter(void* writer) { static_cast<OutputWriter*>(writer)->Flush(); }
  static void FlushWriterQuietly(void* writer) {
    static_cast<OutputWriter*>(writer)->FlushQuietly();
  }

 private:
  void AppendSlow(std::string_view text);
  bool WriteBuffered();

  platform::Stream stream_ = -1;
  std::size_t used_ = 0;
  std::size_t flush_size_ = kBufferSize;
  bool console_;
  char buffer_[kBufferSize];
};

}  // namespace zeth2pas
