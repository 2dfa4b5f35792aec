// What well-formed UTF-8 is, byte by byte: how each lead byte starts a
// character and what its second byte may be. The checker and the console's
// re-encoding both judge texts by it; what they do with a verdict is theirs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeth2pas {

/// How a UTF-8 character starts: its size (0 for a byte that starts none)
/// and the range its second byte must lie in, which rules out overlong
/// forms, surrogates and anything past U+10FFFF. Every later byte is a
/// continuation, 0x80 to 0xBF.
struct Utf8Lead {
  std::uint8_t size;
  unsigned char low;
  unsigned char high;
};

/// The start that `lead` makes. Cannot fail.
constexpr Utf8Lead Utf8LeadOf(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead >= 0xE0 && lead <= 0xEF) {
    return {3, static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return {4, static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
  }
  return {0, 0, 0};
}

/// True if `byte` may stand at `index` (1 to 3) of the character that
/// `lead` starts. Cannot fail.
constexpr bool Utf8Continues(unsigned char lead, std::size_t index, unsigned char byte) {
  if (index == 1) {
    const Utf8Lead start = Utf8LeadOf(lead);
    return byte >= start.low && byte <= start.high;
  }
  return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace zeth2pas
