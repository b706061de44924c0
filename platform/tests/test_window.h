// A window for drawing tests: made on the test's thread, with a client size,
// destroyed at the end of the scope.
#pragma once

#include <cstdint>

#include "platform/window.h"
#include "platform/window_surface.h"

namespace platform_tests {

class TestWindow {
 public:
  TestWindow(int32_t width, int32_t height)
      : handle_(platform::CreateMessageWindow(
            [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; })) {
    platform::SetWindowClientSize(handle_, width, height);
  }
  ~TestWindow() { platform::DestroyWindow(handle_); }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  platform::HWND handle() const { return handle_; }
  uint32_t Pixel(int32_t x, int32_t y) const {
    const platform::WindowPixels shown = platform::ReadWindowPixels(handle_);
    return shown.pixels.at(static_cast<size_t>(y) * shown.width + x);
  }

 private:
  platform::HWND handle_;
};

}  // namespace platform_tests
