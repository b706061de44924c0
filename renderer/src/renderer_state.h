// Library-wide state of the renderer: the display, its primary surface and
// clipper, the YUV format of picture surfaces, the no-picture bitmap, the
// list of window objects, and the lock that guards all of it.
//
// The lock exists for the whole life of the process (not only between
// start-up and shut-down), so that a client that draws without a start-up
// gets E_FAIL rather than a crash. It is recursive: a drawing call that
// re-enters the library on its own thread (through a window-change hook) is
// let in and turned away by the window's idle flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dd_window.h"
#include "pixel_rows.h"
#include "platform/directdraw.h"
#include "platform/gdi.h"

namespace glimmet {

using platform::dd::HRESULT;

enum : int32_t { kStateDown = -1, kStateNoBlit = 0, kStateReady = 1 };

struct RendererState {
  std::recursive_mutex lock;
  std::atomic<int32_t> state{kStateNoBlit};
  std::atomic<bool> vectorUnit{false};
  std::unique_ptr<platform::dd::Display> display;
  std::unique_ptr<platform::dd::Surface> primary;
  std::shared_ptr<platform::dd::Clipper> clipper;
  platform::dd::PixelFormat yuvFormat = platform::dd::PixelFormat::Uyvy;
  platform::HBITMAP noPicture = nullptr;
  std::vector<CDDWindow*> windows;
};

RendererState& State();

// Start-up, shut-down and restart; callers hold no lock (see glimmet_api.h).
HRESULT StartUp();
HRESULT ShutDown();
HRESULT Restart();

// REQUIRES: the lock is held. Brings a lost primary surface back; 0 when the
// library is ready afterwards.
HRESULT Recover();
// REQUIRES: the lock is held. True when the library may draw.
bool Ready();

// The byte order the fill writes for the picture surfaces' format.
PackedOrder SurfaceOrder();

// Tests stand in for a processor without (or with) the vector unit; nullopt
// asks the processor again at the next start-up.
void OverrideVectorUnitForTests(std::optional<bool> present);

}  // namespace glimmet
