// Library state and window-object exports of libGlimmet.so.
#include <algorithm>

#include "glimmet/glimmet_api.h"
#include "guarded_export.h"
#include "platform/export.h"
#include "renderer_state.h"
#include "window_drawing.h"

using glimmet::Guarded;
using glimmet::State;
namespace dd = platform::dd;

KORVANE_EXPORT int32_t InitDDVideo() { return Guarded(dd::E_FAIL, [] { return glimmet::StartUp(); }); }

KORVANE_EXPORT int32_t DeinitDDVideo() { return Guarded(dd::E_FAIL, [] { return glimmet::ShutDown(); }); }

KORVANE_EXPORT int32_t RestartDDVideo() { return Guarded(dd::E_FAIL, [] { return glimmet::Restart(); }); }

KORVANE_EXPORT int32_t DDIsExtMMX() {
  const int32_t state = State().state;
  const bool up = state == glimmet::kStateNoBlit || state == glimmet::kStateReady;
  return up && State().vectorUnit ? dd::DD_OK : dd::E_FAIL;
}

KORVANE_EXPORT CDDWindow* CreateDDObj() {
  return Guarded<CDDWindow*>(nullptr, [] {
    auto window = std::make_unique<CDDWindow>();
    std::lock_guard guard(State().lock);
    State().windows.push_back(window.get());
    return window.release();
  });
}

KORVANE_EXPORT int32_t DeleteDDObj(CDDWindow* window) {
  if (window == nullptr) return dd::E_INVALIDARG;
  return Guarded(dd::E_FAIL, [window] {
    std::lock_guard guard(State().lock);
    // A drawing call of this thread (re-entered through a window hook) still uses it.
    if (!window->idle) return dd::DDERR_SURFACEBUSY;
    auto& windows = State().windows;
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
    delete window;
    return dd::DD_OK;
  });
}

KORVANE_EXPORT int32_t DDSetWnd(CDDWindow* window, platform::HWND hwnd) {
  if (window == nullptr) return dd::E_INVALIDARG;
  window->SetTarget(hwnd);
  return dd::DD_OK;
}

KORVANE_EXPORT int32_t DDRectToRect(CDDWindow* window, uint32_t flags, const platform::RECT* source,
                                    const platform::RECT* destination, uint32_t width, uint32_t height,
                                    const uint8_t* plane1, const uint8_t* plane2) {
  return Guarded(dd::E_FAIL, [&] {
    return glimmet::RectToRect(window, flags, source, destination, width, height, plane1, plane2);
  });
}

KORVANE_EXPORT int32_t DDBlt(CDDWindow* window, const platform::RECT* destination) {
  return Guarded(dd::E_FAIL, [&] { return glimmet::Show(window, destination); });
}

KORVANE_EXPORT int32_t DDBltRectToRect(CDDWindow* window, uint32_t flags, const platform::RECT* source,
                                       const platform::RECT* destination, uint32_t width, uint32_t height,
                                       const uint8_t* plane1, const uint8_t* plane2) {
  return Guarded(dd::E_FAIL, [&] {
    return glimmet::FillAndShow(window, flags, source, destination, width, height, plane1, plane2);
  });
}

KORVANE_EXPORT int32_t DDRefresh(CDDWindow* window) {
  return Guarded(dd::E_FAIL, [&] { return glimmet::Refresh(window); });
}
