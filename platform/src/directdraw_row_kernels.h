// One output row of a DirectDraw blit: RGB32, UYVY or YUY2 source pixels,
// picked by a column pattern, into RGB32 pixels with BT.601 studio-range
// conversion. SSE2 bodies where the build has them, the scalar conversion
// for the ends of a row; both give the same pixels. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/directdraw.h"

namespace platform::dd {

// Which source pixel output pixel i of a row takes.
struct ColumnPattern {
  enum class Kind {
    Contiguous,  // first + i
    EveryOther,  // first + 2 * i
    Listed,      // pixels[i]
  };
  Kind kind = Kind::Listed;
  int32_t first = 0;
  std::span<const int32_t> pixels;
};

// Writes out[0, count) from one source row of the format.
// REQUIRES: every source pixel the pattern names lies inside the row (for
// UYVY and YUY2 rows, inside the pixel pair that holds it).
void ConvertRow(PixelFormat format, const uint8_t* row, const ColumnPattern& columns, uint32_t* out, size_t count);

}  // namespace platform::dd
