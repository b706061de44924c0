#include "veltro/screen_fit.h"

#include <algorithm>

namespace veltro {
namespace {

int64_t Overlap(const TScreenRect& a, const TScreenRect& b) {
  const int64_t w = std::min<int64_t>(int64_t{a.Left} + a.Width, int64_t{b.Left} + b.Width) - std::max(a.Left, b.Left);
  const int64_t h = std::min<int64_t>(int64_t{a.Top} + a.Height, int64_t{b.Top} + b.Height) - std::max(a.Top, b.Top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The start of a span of length size that lies within [origin, origin + room).
int32_t FitSpan(int32_t start, int32_t size, int32_t origin, int32_t room) {
  const int64_t last = int64_t{origin} + room - size;
  return static_cast<int32_t>(std::clamp<int64_t>(start, origin, std::max<int64_t>(origin, last)));
}

}  // namespace

TScreenRect FitWindowOnScreens(const TScreenRect& window, std::span<const TScreenRect> screens, int32_t minWidth,
                               int32_t minHeight) {
  if (screens.empty()) return window;
  const TScreenRect* best = &screens.front();
  int64_t bestOverlap = 0;
  for (const TScreenRect& screen : screens) {
    if (int64_t overlap = Overlap(window, screen); overlap > bestOverlap) {
      best = &screen;
      bestOverlap = overlap;
    }
  }
  TScreenRect fitted = window;
  fitted.Width = std::min(std::max(window.Width, minWidth), best->Width);
  fitted.Height = std::min(std::max(window.Height, minHeight), best->Height);
  fitted.Left = FitSpan(window.Left, fitted.Width, best->Left, best->Width);
  fitted.Top = FitSpan(window.Top, fitted.Height, best->Top, best->Height);
  return fitted;
}

int32_t FitListIndex(int32_t index, int32_t count, int32_t fallback) {
  return index >= 0 && index < count ? index : fallback;
}

}  // namespace veltro
