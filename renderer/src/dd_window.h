// The window object: one per window that shows video. It keeps the picture
// surface (the picture in the display's YUV format), the back surface (the
// window's client size in the display's format) and the window's text panels.
// Every field is guarded by the library-wide lock of renderer_state.h, but
// the target window, which has a lock of its own: a client's thread binds a
// window without waiting for another thread's drawing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/directdraw.h"
#include "platform/window.h"
#include "text_panels.h"

class CDDWindow {
 public:
  CDDWindow() = default;
  CDDWindow(const CDDWindow&) = delete;
  CDDWindow& operator=(const CDDWindow&) = delete;

  // False while a drawing call works on the window; turns away a re-entrant
  // call on the drawing thread.
  bool idle = true;
  // Client rectangle, moved to screen coordinates while presenting.
  platform::RECT windowRect;
  // Inclusive part of the picture surface that DDBlt stretches.
  platform::RECT lastSource;
  std::unique_ptr<platform::dd::Surface> picture;
  std::unique_ptr<platform::dd::Surface> back;
  uint32_t pictureWidth = 0;
  uint32_t pictureHeight = 0;
  int32_t backWidth = 0;
  int32_t backHeight = 0;
  uint32_t pictureFlags = 0;
  std::deque<std::unique_ptr<CDraw>> panels;

  platform::HWND Target() const {
    std::lock_guard guard(targetLock_);
    return target_;
  }
  void SetTarget(platform::HWND window) {
    std::lock_guard guard(targetLock_);
    target_ = window;
  }

 private:
  mutable std::mutex targetLock_;
  platform::HWND target_ = nullptr;
};
