// Packing decoded planes into the caller's picture, and the preview built
// from the records' approximations. Thread-safe for distinct buffers.
#pragma once

#include <cstdint>
#include <span>

#include "stream_decoder.h"

namespace ondrel {

// REQUIRES: output holds width * height * 2 bytes, width even, and the size
// fits the geometry.
void PackUyvy(const uint8_t* yPlane, const uint8_t* uPlane, const uint8_t* vPlane, const FrameGeometry& geometry,
              int32_t width, int32_t height, std::span<uint8_t> output);
// REQUIRES: output holds width * height bytes.
void PackGrey(const uint8_t* yPlane, const FrameGeometry& geometry, int32_t width, int32_t height,
              std::span<uint8_t> output);
// REQUIRES: level 1 to 3; output of (paddedWidth >> level) x (paddedHeight >> level) bytes.
void BuildIcon(const int16_t* records, const FrameGeometry& geometry, int level, uint8_t* output);

}  // namespace ondrel
