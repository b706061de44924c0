// Little-endian fields at byte offsets of on-disk records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane::le {

// The caller must keep at + 1 inside the span, because these functions check no bounds themselves.
inline uint16_t Read16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline uint32_t Read32(std::span<const uint8_t> bytes, size_t at) {
  // Each byte is widened before its shift; otherwise a top byte of 0x80 or more would be shifted
  // as a signed int into the sign bit.
  return uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
         (uint32_t{bytes[at + 3]} << 24);
}

inline void Write16(std::span<uint8_t> bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void Write32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace korvane::le
