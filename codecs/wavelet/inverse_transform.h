// The inverse Haar steps of the block records, in 16-bit wrap-around
// arithmetic, and the last steps into byte planes. Work only on the caller's
// records and planes; thread-safe for distinct buffers.
#pragma once

#include <cstdint>

#include "stream_decoder.h"

namespace ondrel {

// Records are one per block of the geometry, in raster order.
void Stage4(int16_t* records, const FrameGeometry& geometry);
void Stage3(int16_t* records, const FrameGeometry& geometry);
void Stage2(int16_t* records, const FrameGeometry& geometry, uint32_t shift);
void Stage1(int16_t* records, const FrameGeometry& geometry, uint32_t shift);
// Planes of paddedWidth bytes a row, clamped to 0..255.
void LumaLastStage(const int16_t* records, uint8_t* plane, const FrameGeometry& geometry, uint32_t shift);
// Planes of paddedWidth / 2 bytes a row; only the level-1 V details are used.
void ChromaLastStage(const int16_t* records, uint8_t* plane, const FrameGeometry& geometry, uint32_t shift);

}  // namespace ondrel
