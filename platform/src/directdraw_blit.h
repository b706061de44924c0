// The pixel work of DirectDraw blits: nearest-pixel stretching from an RGB32,
// UYVY or YUY2 plane into RGB32 pixels, with BT.601 studio-range conversion
// (the row kernels in directdraw_row_kernels.h). Pure functions; callers hold
// whatever locks guard the pixels.
#pragma once

#include <cstdint>
#include <span>

#include "platform/directdraw.h"
#include "platform/window_surface.h"

namespace platform::dd {

struct SourcePlane {
  std::span<const uint8_t> bytes;  // at least pitch * (height - 1) + one row
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat format = PixelFormat::Rgb32;
};

// Stretches srcRect of the source (inside it, non-empty) over dstRect
// (non-empty, in the view's coordinates, may reach outside the view) and
// writes only the pixels inside clip and the view.
// REQUIRES: the view's pixels do not overlap the source's bytes.
void StretchConvert(const SourcePlane& source, const RECT& srcRect, const PixelView& view, const RECT& dstRect,
                    const RECT& clip);

// Sets the pixels of rect that lie inside the view.
void FillPixels(const PixelView& view, const RECT& rect, uint32_t pixel);

}  // namespace platform::dd
