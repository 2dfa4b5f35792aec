// A reader's source whose reads return the sizes a test or the fuzzer
// chooses, and which counts the reads asked of it after its data ran out.
// What to read and what to expect is left to each caller.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "outline_reader.h"

namespace zeth2pas::testing {

class ScriptedSource final : public InputSource {
 public:
  /// The size of a read that ends after the next line terminator (CR LF
  /// kept together), as a pipe from a writer of one line at a time: the
  /// reads grow and shrink with the lines.
  static constexpr std::size_t kToLineEnd = 0;

  /// Hands out `data`; the reads return at most sizes[0], sizes[1], ... in
  /// turn, starting over after the last. No sizes is one size of 1.
  ScriptedSource(std::string_view data, std::vector<std::size_t> sizes)
      : data_(data), sizes_(std::move(sizes)) {
    if (sizes_.empty()) sizes_.push_back(1);
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    if (ended_) ++reads_after_end_;
    const std::size_t limit = sizes_[next_] == kToLineEnd ? ToLineEnd() : sizes_[next_];
    next_ = (next_ + 1) % sizes_.size();
    const std::size_t count = std::min({size, limit, data_.size()});
    std::memcpy(buffer, data_.data(), count);
    data_.remove_prefix(count);
    if (count == 0) ended_ = true;
    return count;
  }

  /// Reads asked for after one returned 0, the end of data. Cannot fail.
  std::size_t ReadsAfterEnd() const { return reads_after_end_; }

 private:
  std::size_t ToLineEnd() const {
    std::size_t end = 0;
    while (end < data_.size() && data_[end] != '\n' && data_[end] != '\r') ++end;
    if (end == data_.size()) return end;
    if (data_[end] == '\r' && end + 1 < data_.size() && data_[end + 1] == '\n') ++end;
    return end + 1;
  }

  std::string_view data_;
  std::vector<std::size_t> sizes_;
  std::size_t next_ = 0;
  bool ended_ = false;
  std::size_t reads_after_end_ = 0;
};

}  // namespace zeth2pas::testing
