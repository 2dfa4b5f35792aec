#include "output_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "error_report.h"

namespace zeth2pas {

OutputWriter::OutputWriter(int fd) : fd_(fd) {}

OutputWriter::OutputWriter(std::string* capture) : capture_(capture) {}

void OutputWriter::SetFlushSize(std::size_t size) {
  flush_size_ = std::clamp<std::size_t>(size, 1, kBufferSize);
}

void OutputWriter::AppendSlow(std::string_view text) {
  while (!text.empty()) {
    // A reservation may have left more than flush_size_ bytes behind.
    if (used_ >= flush_size_) Flush();
    const std::size_t chunk = std::min(text.size(), flush_size_ - used_);
    std::memcpy(buffer_ + used_, text.data(), chunk);
    used_ += chunk;
    text.remove_prefix(chunk);
  }
}

bool OutputWriter::WriteBuffered() {
  if (capture_ != nullptr) {
    capture_->append(buffer_, used_);
    used_ = 0;
    return true;
  }
  const char* data = buffer_;
  std::size_t left = used_;
  while (left > 0) {
    const ssize_t written = write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      // Whatever did not reach the reader is lost; dropping it keeps the
      // failure path from trying again.
      used_ = 0;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  used_ = 0;
  return true;
}

void OutputWriter::Flush() {
  if (used_ == 0) return;
  if (!WriteBuffered()) RunError(kWriteError);
}

void OutputWriter::FlushQuietly() {
  if (used_ != 0) WriteBuffered();
}

}  // namespace zeth2pas
