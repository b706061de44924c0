// Turns a grey or packed 4:2:2 picture into a top-down 24-bit DIB (BGR rows
// padded to 4 bytes), with BT.601 studio-range colour. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dravik {

enum class PictureKind { Grey, Yuv422 };

// Bytes of a DIB row of width pixels.
size_t DibStride(int32_t width);

// REQUIRES: picture holds width * height (grey) or width * height * 2 bytes;
// dib holds DibStride(width) * height bytes.
void PictureToDib(std::span<const uint8_t> picture, int32_t width, int32_t height, PictureKind kind,
                  std::span<uint8_t> dib);

}  // namespace dravik
