// How the program writes a number: in decimal, or in a fixed count of
// uppercase hexadecimal digits, into memory the caller holds, without
// allocating. What stands around the number is the caller's.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>

namespace zeth2pas {

/// The most digits a 64-bit number takes in decimal.
inline constexpr std::size_t kMaxDecimalDigits = 20;

/// Writes `value` in decimal at `out`, which has room for kMaxDecimalDigits
/// bytes; returns the end. Cannot fail.
inline char* PutDecimal(char* out, std::uint64_t value) {
  return std::to_chars(out, out + kMaxDecimalDigits, value).ptr;
}

/// Writes the low `digits` hexadecimal digits of `value` at `out`, leading
/// zeros kept; returns the end. Cannot fail.
inline char* PutHex(char* out, std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    *out++ = kDigits[(value >> shift) & 0xF];
  return out;
}

}  // namespace zeth2pas
