// An input source over a string in memory, for the tests, the fuzzer and the
// benchmarks: it hands the string out in chunks of a chosen size, so that
// terminators and lines fall across reads. Reading real streams is left to
// the reader's StreamSource.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "outline_reader.h"

namespace zeth2pas::testing {

class MemorySource final : public InputSource {
 public:
  /// Hands out `data`, which must outlive the source, at most `chunk` bytes
  /// per read (a chunk of 0 counts as 1). Cannot fail.
  MemorySource(std::string_view data, std::size_t chunk)
      : data_(data), chunk_(chunk == 0 ? 1 : chunk) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    const std::size_t count = std::min({size, chunk_, data_.size()});
    std::memcpy(buffer, data_.data(), count);
    data_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view data_;
  std::size_t chunk_;
};

}  // namespace zeth2pas::testing
