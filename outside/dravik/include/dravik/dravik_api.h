// libDravik.so: draws a picture buffer into a window with GDI, scaled to the
// window's client area. The playback library's last way to show a frame.
// Thread-safe: calls share nothing but GDI, which locks itself.
#pragma once

#include <cstdint>

#include "platform/window.h"

// What the buffer holds.
constexpr int32_t DRAVIK_GREY = 8;          // one byte of Y per pixel
constexpr int32_t DRAVIK_YUV422 = 0x107C;   // Y0 U Y1 V per pixel pair, two bytes per pixel

constexpr int32_t DRAVIK_OK = 0;
constexpr int32_t DRAVIK_BAD_ARGUMENT = 1;  // null buffer, bad size or mode, not a window
constexpr int32_t DRAVIK_NO_MEMORY = 2;
constexpr int32_t DRAVIK_DRAW_FAILED = 3;   // the window has no client area, or GDI refused

// Draws width x height pixels of picture (rows top to bottom, width bytes per
// row for grey, width * 2 for colour) over the whole client area of window.
// REQUIRES: picture holds width * height (grey) or width * height * 2 (colour) bytes.
extern "C" int32_t gdiDrawBuf(platform::HWND window, const uint8_t* picture, int32_t width, int32_t height,
                              int32_t mode);
