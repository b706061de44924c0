// How the DirectDraw model hands a surface's pixels to a GDI device context:
// a target that lends its pixels for one drawing call at a time.
// Thread-safe as GDI is; Draw must not call back into GDI.
#pragma once

#include <functional>
#include <memory>

#include "platform/draw_types.h"
#include "platform/window_surface.h"

namespace platform::gdi_internal {

class PixelTarget {
 public:
  virtual ~PixelTarget() = default;
  // Runs draw on the pixels; false (draw not run) when they are unavailable.
  virtual bool Draw(const std::function<void(const PixelView& pixels)>& draw) = 0;
};

// A DC over the target; null when out of memory. Deleted with DeleteTargetDC.
HDC CreateTargetDC(std::shared_ptr<PixelTarget> target);
bool DeleteTargetDC(HDC dc);

}  // namespace platform::gdi_internal
