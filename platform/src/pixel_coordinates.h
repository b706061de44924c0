// Coordinate arithmetic of the pixel loops of the GDI and DirectDraw models.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/draw_types.h"

namespace platform {

// The overlap of two rectangles. When they do not meet, right <= left or
// bottom <= top, and the loops over the result do nothing.
inline RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// A coordinate summed in 64 bits, brought back into the 32-bit range.
inline int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace platform
