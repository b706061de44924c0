#include "veltro/video_area_fit.h"

#include <cmath>
#include <cstdlib>

namespace veltro {

VideoAreaFit FitVideoAreaTo4x3(int32_t width, int32_t height, bool diagramShown, bool controlShown) {
  VideoAreaFit fit;
  const auto excess = static_cast<int32_t>(std::lround(width * 0.75)) - height;
  if (excess < 0) {
    // Too tall.
    if (diagramShown) fit.diagramGrowth = -excess;
    else fit.windowHeightChange = excess;
    return fit;
  }
  const auto wanted = static_cast<int32_t>(std::lround(height * 4.0 / 3.0));
  if (controlShown) fit.controlGrowth = std::abs(wanted - width);
  else fit.windowWidthChange = wanted - width;
  return fit;
}

}  // namespace veltro
