/*
 * Checks a caller's bitmap header and byte count, then describes the pixels as a top row and a
 * signed step, so that later code need not care about row order. The pixels are not copied: the
 * caller's buffer must outlive the result. The palette is copied.
 */
#include "source_picture.h"

#include <cstring>
#include <cstdlib>

namespace pellum {

std::optional<SourcePicture> ReadSourcePicture(const platform::BITMAPINFOHEADER* header, const void* pixels,
                                               int64_t bytes, int32_t maxSide) {
  if (header == nullptr || pixels == nullptr || bytes <= 0) return std::nullopt;
  if (header->biSize < sizeof(platform::BITMAPINFOHEADER) || header->biPlanes != 1 ||
      header->biCompression != platform::BI_RGB)
    return std::nullopt;
  if (header->biBitCount != 24 && header->biBitCount != 8) return std::nullopt;
  // Widened first, because the lowest 32-bit height has no positive 32-bit counterpart; here it
  // becomes a large number that maxSide refuses.
  const int64_t height = std::llabs(static_cast<int64_t>(header->biHeight));
  if (header->biWidth <= 0 || header->biWidth > maxSide || height == 0 || height > maxSide) return std::nullopt;

  SourcePicture picture;
  picture.width = header->biWidth;
  picture.height = static_cast<int32_t>(height);
  picture.bits = header->biBitCount;
  const size_t padded = PaddedRowBytes(picture.width, picture.bits);
  const size_t packed = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.bits / 8);
  const auto available = static_cast<uint64_t>(bytes);
  // Padded rows are tried first. For 5 x 2 pixels of 24 bits, 32 bytes or more mean a stride of
  // 16, 30 or 31 mean packed rows of 15, and fewer are refused.
  if (available >= padded * static_cast<uint64_t>(height)) {
    picture.stride = padded;
  } else if (available >= packed * static_cast<uint64_t>(height)) {
    picture.stride = packed;
  } else {
    return std::nullopt;
  }

  const auto* base = static_cast<const uint8_t*>(pixels);
  const bool topDown = header->biHeight < 0;
  const auto stride = static_cast<ptrdiff_t>(picture.stride);
  // A bottom-up picture has its top row last in memory: with 2 rows of 16 bytes, topRow is base +
  // 16 and rowStep is -16.
  picture.topRow = topDown ? base : base + (picture.height - 1) * stride;
  picture.rowStep = topDown ? stride : -stride;

  if (picture.bits == 8) {
    // Zero stands for a full palette. More than 256 would overrun the array; with fewer, the
    // remaining entries stay 0.
    const uint32_t entries = header->biClrUsed == 0 ? 256 : header->biClrUsed;
    if (entries > 256) return std::nullopt;
    // Stepping by biSize, not by the struct's size, also finds the palette behind a longer header.
    const auto* colours = reinterpret_cast<const uint8_t*>(header) + header->biSize;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* quad = colours + 4 * i;
      // PAL8 entries are 0xAARRGGBB words: B G R A in memory.
      picture.palette[i] = 0xFF000000u | static_cast<uint32_t>(quad[2]) << 16 | static_cast<uint32_t>(quad[1]) << 8 |
                           quad[0];
    }
  }
  return picture;
}

}  // namespace pellum
