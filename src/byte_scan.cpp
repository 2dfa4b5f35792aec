/*
 * Applies the target's native kernels to buffers of any length.
 */
#include "byte_scan.h"

namespace zeth2pas {

void MarkLineTerminators(const char* data, std::size_t size, std::uint64_t* marks) {
  const std::size_t words = (size + 63) / 64;
  for (std::size_t w = 0; w < words; ++w)
    marks[w] = kernels::native::TerminatorMask64(data + 64 * w);
  // Bytes past the end may match too: for size 70, only the low 6 bits of marks[1] are kept.
  if (size % 64 != 0) marks[words - 1] &= (std::uint64_t{1} << (size % 64)) - 1;
}

std::size_t FindTerminator(const char* data, std::size_t size) {
  return kernels::native::FindTerminator(data, size);
}

}  // namespace zeth2pas
