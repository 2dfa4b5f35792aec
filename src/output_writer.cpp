#include "output_writer.h"

#include <algorithm>

#include "error_report.h"

namespace zeth2pas {

OutputWriter::OutputWriter(platform::Stream stream)
    : stream_(stream), console_(platform::IsConsole(stream)) {}

void OutputWriter::SetFlushSize(std::size_t size) {
  flush_size_ = std::clamp<std::size_t>(size, 1, kBufferSize);
}

void OutputWriter::FitToPipe() {
  if (const std::size_t capacity = platform::WidenPipe(stream_, kWantedPipeCapacity);
      capacity != 0) {
    SetFlushSize(capacity);
  }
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
  // Whatever did not reach the reader is lost if the write fails; dropping
  // it keeps the failure path from trying again.
  const bool written = platform::WriteAll(stream_, buffer_, used_);
  used_ = 0;
  return written;
}

void OutputWriter::ShowText(std::string_view text, const TextLayout& layout) {
  // What is buffered goes in front, so that a statement and its text reach
  // the console together; it is dropped as a failed flush drops it.
  const TextPiece piece{std::string_view(buffer_, used_), text, layout, {}};
  used_ = 0;
  if (!platform::WriteText(stream_, piece)) RunError(kWriteError);
}

void OutputWriter::Flush() {
  if (used_ == 0) return;
  if (!WriteBuffered()) RunError(kWriteError);
}

void OutputWriter::FlushQuietly() {
  if (used_ != 0) WriteBuffered();
}

}  // namespace zeth2pas
