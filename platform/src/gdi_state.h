// Shared inside the GDI model: device contexts, objects and the one lock
// that guards them. Every function here REQUIRES the lock from LockGdi().
// Lock order: the GDI lock, then a window's or a surface's pixel lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gdi_target.h"
#include "platform/gdi.h"

namespace platform::gdi_internal {

struct FontSpec {
  int32_t height = 0;  // as given to CreateFontA
  int32_t weight = FW_NORMAL;
};

enum class ObjectKind { Bitmap, Font, Brush };

struct GdiObject {
  ObjectKind kind = ObjectKind::Brush;
  bool stock = false;    // made by the model itself; never deleted
  int selections = 0;    // DCs that hold it selected
  // Bitmap
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  // Font
  FontSpec font;
  // Brush
  COLORREF color = 0;
};

enum class DcKind { Window, Target, Memory };

struct DeviceContext {
  DcKind kind = DcKind::Memory;
  HWND window = nullptr;
  std::shared_ptr<PixelTarget> target;
  HGDIOBJ bitmap = nullptr;  // memory DCs
  HGDIOBJ font = nullptr;
  HGDIOBJ brush = nullptr;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  int stretchMode = BLACKONWHITE;
};

std::unique_lock<std::mutex> LockGdi();
DeviceContext* FindDC(HDC dc);
GdiObject* FindObject(HGDIOBJ object);
// The font selected into the DC.
FontSpec FontOf(const DeviceContext& dc);
// Runs draw on the DC's pixels; false (draw not run) when it has none.
bool DrawOnDC(DeviceContext& dc, const std::function<void(const PixelView& pixels)>& draw);

}  // namespace platform::gdi_internal
