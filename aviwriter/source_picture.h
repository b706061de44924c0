// A caller's picture checked against its header and byte count: 24-bit
// B G R rows or 8-bit rows with the palette that follows the header, in
// either row order, rows padded to 4 bytes (or packed when the byte count
// holds exactly the packed rows).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/gdi.h"

namespace pellum {

struct SourcePicture {
  int32_t width = 0;
  int32_t height = 0;  // always positive
  int bits = 24;       // 24 or 8
  size_t stride = 0;
  const uint8_t* topRow = nullptr;  // the top row, whichever order the rows are in
  ptrdiff_t rowStep = 0;            // from a row to the one below it
  std::array<uint32_t, 256> palette{};  // 8-bit: B G R 0xFF in memory order
};

// The picture, or nothing when the header is bad (size, planes, bits,
// compression, sides past maxSide) or bytes cannot hold its rows.
std::optional<SourcePicture> ReadSourcePicture(const platform::BITMAPINFOHEADER* header, const void* pixels,
                                               int64_t bytes, int32_t maxSide);

// Bytes of one bottom-up DIB row of width 24-bit pixels.
constexpr size_t PaddedRowBytes(int32_t width, int bits = 24) {
  return ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32) * 4;
}

}  // namespace pellum
