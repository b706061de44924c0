// Plain drawing types shared by the window surfaces, the DirectDraw model and
// the GDI model: rectangles, points, sizes, colours and the device-context
// handle. Values only; no state, so nothing here needs locking.
#pragma once

#include <cstdint>

namespace platform {

// right and bottom are exclusive unless a caller documents otherwise.
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct POINT {
  int32_t x = 0;
  int32_t y = 0;
};

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

// 0x00BBGGRR, as GDI takes colours.
using COLORREF = uint32_t;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

// A pixel of a window surface, a DirectDraw RGB32 surface or a GDI bitmap: 0x00RRGGBB.
constexpr uint32_t PixelFromColor(COLORREF c) {
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

using HDC = struct HDC__*;

}  // namespace platform
