// Scales grey and packed YCbCr 4:2:2 pictures with separable filters.
// Pure functions over caller buffers; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlet {

enum class ScaleFilter { Bilinear, Bicubic };

struct PlaneView {
  const uint8_t* bytes;
  size_t width;
  size_t height;
  size_t stride;
};

// Scales one 8-bit plane into `out` (outWidth x outHeight, no gaps). When
// shrinking, the filter widens so every source sample counts. The same size
// copies exactly.
// REQUIRES: all sizes above 0; out holds outWidth x outHeight bytes.
void ScalePlane(const PlaneView& source, uint8_t* out, size_t outWidth, size_t outHeight, ScaleFilter filter);

// Scales a packed 4:2:2 picture: luma and the two chroma planes separately.
// `out` gets outHeight rows of 2 x outWidth bytes.
// REQUIRES: all sizes above 0; source.width is in pixels, stride in bytes.
void ScalePacked422(const PlaneView& source, uint8_t* out, size_t outWidth, size_t outHeight, ScaleFilter filter);

}  // namespace quenlet
