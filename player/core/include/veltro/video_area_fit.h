// How the main window's panels change so that its video area takes the
// proportions 4:3: a too tall area gives height to the diagram panel (or the
// window gets lower), a too wide one gives width to the camera-list panel
// (or the window gets narrower). Pure.
#pragma once

#include <cstdint>

namespace veltro {

struct VideoAreaFit {
  int32_t diagramGrowth = 0;  // pixels the diagram panel grows by
  int32_t controlGrowth = 0;  // pixels the camera-list panel grows by
  int32_t windowWidthChange = 0;
  int32_t windowHeightChange = 0;
  bool operator==(const VideoAreaFit&) const = default;
};

// width and height: the video area's; the two flags: whether the diagram
// and the camera-list panels are shown.
VideoAreaFit FitVideoAreaTo4x3(int32_t width, int32_t height, bool diagramShown, bool controlShown);

}  // namespace veltro
