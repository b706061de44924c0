// Converts packed YCbCr 4:2:2 rows to 24-bit B, G, R with the full-range
// conversion of JPEG pictures. Pure function; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlet {

// One row of `width` pixels. The last pixel of an odd row has no Cr of its
// own and takes the Cr of the pair before (128 for a row of one pixel).
// REQUIRES: src holds 2 x width bytes, dst 3 x width.
void ConvertRowToBgr(const uint8_t* src, size_t width, uint8_t* dst);

}  // namespace quenlet
