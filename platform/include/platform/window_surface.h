// The pixels of a window: each window has a client size and an RGB32 pixel
// surface (0x00RRGGBB per pixel, rows top to bottom, no padding) that the GUI
// shows and a test reads back. DirectDraw blits through a clipper and GDI
// device contexts of the window draw into it.
//
// A window starts with a 0 x 0 client area at screen position 0, 0. Resizing
// keeps the overlapping pixels and makes new ones black. Every change bumps
// the window's change counter and calls its change hook (outside the lock).
//
// Thread-safe: any thread may resize, draw or read any window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/draw_types.h"
#include "platform/window.h"

namespace platform {

// Largest client width or height accepted.
constexpr int32_t kMaxClientExtent = 16384;

// False when the handle is not a window or a size is negative or above kMaxClientExtent.
bool SetWindowClientSize(HWND window, int32_t width, int32_t height);
// 0, 0, width, height of the client area. False (rect untouched) when not a window.
bool GetClientRect(HWND window, RECT* rect);
// Where the client area's top-left corner lies on the screen; what
// ClientToScreen adds and a blit to the primary surface subtracts.
bool SetWindowScreenOrigin(HWND window, POINT origin);
// Adds the client origin's screen position. False when not a window.
bool ClientToScreen(HWND window, POINT* point);

struct WindowPixels {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width * height, rows top to bottom
  uint64_t changeCount = 0;
};

// A copy of the window's pixels; empty (0 x 0) when not a window.
WindowPixels ReadWindowPixels(HWND window);
// Bumped on every resize and every drawing call that reached the window; 0 when not a window.
uint64_t WindowPixelsChangeCount(HWND window);

// What a drawing layer writes through: the window's pixels with their row
// stride in pixels, valid only during the call.
struct PixelView {
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  ptrdiff_t stride = 0;  // pixels from one row to the next
};

// Runs draw on the window's pixels under the window's lock, then bumps the
// change counter and calls the change hook. False (draw not run) when not a
// window. draw must not call back into the window surfaces.
bool DrawIntoWindow(HWND window, const std::function<void(const PixelView& pixels)>& draw);

// Called, from the drawing thread and without any lock held, after each change
// of the window's pixels or size. An empty function removes the hook.
void SetWindowPixelsChangedHook(HWND window, std::function<void()> hook);

}  // namespace platform
