// One-row kernels behind pixel_converters.h. The scalar ones start at a
// given output pixel, so that a vector body can hand them the rest of a row.
// A kernel that reads packed pixels is made for one source byte order; the
// `order` it is called with is the order it writes. Callers have checked the
// row bounds. Pure functions.
#pragma once

#include <cstdint>

#include "pixel_converters.h"

namespace glimmet::kernels {

// Writes output pixels [firstOut, output width) of one row.
using RowKernel = void (*)(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t firstOut,
                           PackedOrder order);

// Writes frame row 2i (from `above`) and frame row 2i + 1 (filtered `middle`)
// for pixels [firstPx, widthPx).
using MergeKernel = void (*)(const uint8_t* above, const uint8_t* middle, const uint8_t* below, uint8_t* targetAbove,
                             uint8_t* targetMiddle, uint32_t widthPx, uint32_t firstPx, PackedOrder order);

// The kernel for packed input in `sourceOrder`; grey input has no order.
RowKernel ScalarRowKernel(RowConverter converter, PackedOrder sourceOrder);
MergeKernel ScalarMergeKernel(FieldMerge merge, PackedOrder sourceOrder);

// Null when the build has no vector unit.
RowKernel SimdRowKernel(RowConverter converter, PackedOrder sourceOrder);
MergeKernel SimdMergeKernel(FieldMerge merge, PackedOrder sourceOrder);

// The filter's decision for one sample: keep `middle` or take the rounded mean.
inline bool FilterKeeps(uint8_t above, uint8_t middle, uint8_t below) {
  const int hi = above > below ? above : below;
  const int lo = above < below ? above : below;
  return lo - lo / 32 < middle && middle <= hi + hi / 32;
}

inline uint8_t RoundedMean(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

}  // namespace glimmet::kernels
