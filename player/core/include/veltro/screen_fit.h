// Fitting what the settings file remembers to what the machine has now: a
// window rectangle onto the screens, and a list index into its list. Pure.
#pragma once

#include <cstdint>
#include <span>

namespace veltro {

struct TScreenRect {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TScreenRect&) const = default;
};

// The window moved (and, when larger than the screen, shrunk) so that it
// lies wholly on the screen it overlaps most, or on the first screen when it
// overlaps none. Width and height never go below minWidth and minHeight
// (the window's minimum size) unless the screen is smaller. Without screens
// the window is returned as it is.
TScreenRect FitWindowOnScreens(const TScreenRect& window, std::span<const TScreenRect> screens, int32_t minWidth = 0,
                               int32_t minHeight = 0);

// index when 0 <= index < count, else fallback (which must be valid for the
// list, or -1 when the list is empty).
int32_t FitListIndex(int32_t index, int32_t count, int32_t fallback);

}  // namespace veltro
