// GDI handles: device contexts over windows, DirectDraw surfaces and memory
// bitmaps; bitmaps, fonts and brushes; selection, colours and modes.
#include <algorithm>
#include <map>
#include <new>

#include "font_rasterizer.h"
#include "gdi_state.h"

namespace platform {
namespace gdi_internal {
namespace {

// A bitmap at both limits has 2^14 * 2^14 = 2^28 pixels, which is exactly what CopySource still
// accepts in one blit.
constexpr int32_t kMaxBitmapExtent = 16384;

// Holds the whole state of the model. DCs name their selected objects by handle rather than by
// pointer, and the selections count in each object keeps DeleteObject from removing one that a DC
// still uses.
struct GdiHandleTable {
  std::mutex mutex;
  uintptr_t nextHandle = 0x10000;
  std::map<uintptr_t, std::unique_ptr<DeviceContext>> dcs;
  std::map<uintptr_t, std::unique_ptr<GdiObject>> objects;
  HGDIOBJ defaultFont = nullptr;
  HGDIOBJ defaultBrush = nullptr;
  HGDIOBJ defaultBitmap = nullptr;

  // DCs and objects draw from one counter, so a handle of one sort does not match an entry of the
  // other. The first value is 0x10010, which leaves null free to mean no handle, and deleted
  // handles are not handed out again.
  uintptr_t NewHandle() {
    nextHandle += 16;
    return nextHandle;
  }

  HGDIOBJ AddObject(std::unique_ptr<GdiObject> object) {
    const uintptr_t handle = NewHandle();
    objects.emplace(handle, std::move(object));
    return reinterpret_cast<HGDIOBJ>(handle);
  }

  // Creates the defaults AddDC selects into new DCs: a default font, a white brush and a 1 x 1
  // black bitmap. The stock flag makes DeleteObject leave them in place.
  GdiHandleTable() {
    auto font = std::make_unique<GdiObject>();
    font->kind = ObjectKind::Font;
    font->stock = true;
    defaultFont = AddObject(std::move(font));
    auto brush = std::make_unique<GdiObject>();
    brush->kind = ObjectKind::Brush;
    brush->stock = true;
    brush->color = RGB(255, 255, 255);
    defaultBrush = AddObject(std::move(brush));
    auto bitmap = std::make_unique<GdiObject>();
    bitmap->kind = ObjectKind::Bitmap;
    bitmap->stock = true;
    bitmap->width = 1;
    bitmap->height = 1;
    bitmap->pixels.assign(1, 0);
    defaultBitmap = AddObject(std::move(bitmap));
  }
};

GdiHandleTable& TheGdiHandleTable() {
  static GdiHandleTable* table = new GdiHandleTable;  // DCs may be released during exit
  return *table;
}

// Null and unknown handles are ignored, which lets AddDC and RemoveDC pass the empty bitmap slot
// of a window or target DC. Each call needs a matching Deselect, or the object can no longer be
// deleted.
void Select(HGDIOBJ object) {
  if (GdiObject* found = FindObject(object)) ++found->selections;
}

void Deselect(HGDIOBJ object) {
  if (GdiObject* found = FindObject(object)) --found->selections;
}

// Takes ownership of a DC whose kind is already set, since the kind decides whether it receives
// the default bitmap.
HDC AddDC(std::unique_ptr<DeviceContext> dc) {
  GdiHandleTable& r = TheGdiHandleTable();
  dc->font = r.defaultFont;
  dc->brush = r.defaultBrush;
  if (dc->kind == DcKind::Memory) dc->bitmap = r.defaultBitmap;
  Select(dc->font);
  Select(dc->brush);
  Select(dc->bitmap);
  const uintptr_t handle = r.NewHandle();
  r.dcs.emplace(handle, std::move(dc));
  return reinterpret_cast<HDC>(handle);
}

bool RemoveDC(HDC handle, DcKind kind, HWND window) {
  GdiHandleTable& r = TheGdiHandleTable();
  auto found = r.dcs.find(reinterpret_cast<uintptr_t>(handle));
  // The kind must match, so DeleteDC cannot remove a DC from GetDC, nor ReleaseDC one from
  // CreateCompatibleDC.
  if (found == r.dcs.end() || found->second->kind != kind) return false;
  if (kind == DcKind::Window && found->second->window != window) return false;
  // The counts must drop before the erase, because the handles to release are stored in the DC
  // itself.
  Deselect(found->second->font);
  Deselect(found->second->brush);
  Deselect(found->second->bitmap);
  r.dcs.erase(found);
  return true;
}

template <typename Make>
HDC MakeDC(Make&& fill) {
  try {
    auto dc = std::make_unique<DeviceContext>();
    // Must run before AddDC, which reads the kind that fill sets.
    fill(*dc);
    return AddDC(std::move(dc));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// The mutex is not recursive, so a public GDI function must not be called while this lock is held.
// Callers keep the result in a named variable; a discarded result would unlock at once.
std::unique_lock<std::mutex> LockGdi() { return std::unique_lock(TheGdiHandleTable().mutex); }

// The pointer stays good while other entries are added, but only until this DC is erased, so it
// must not be kept after the lock is released.
DeviceContext* FindDC(HDC dc) {
  GdiHandleTable& r = TheGdiHandleTable();
  auto found = r.dcs.find(reinterpret_cast<uintptr_t>(dc));
  return found == r.dcs.end() ? nullptr : found->second.get();
}

GdiObject* FindObject(HGDIOBJ object) {
  GdiHandleTable& r = TheGdiHandleTable();
  auto found = r.objects.find(reinterpret_cast<uintptr_t>(object));
  return found == r.objects.end() ? nullptr : found->second.get();
}

FontSpec FontOf(const DeviceContext& dc) {
  const GdiObject* font = FindObject(dc.font);
  return font != nullptr ? font->font : FontSpec{};
}

// The single way from a DC to its pixels. The view is meant for the duration of draw only, and
// draw runs under the GDI lock, so it must not call public GDI functions.
bool DrawOnDC(DeviceContext& dc, const std::function<void(const PixelView& pixels)>& draw) {
  switch (dc.kind) {
    case DcKind::Window:
      return DrawIntoWindow(dc.window, draw);
    case DcKind::Target:
      return dc.target->Draw(draw);
    case DcKind::Memory: {
      GdiObject* bitmap = FindObject(dc.bitmap);
      if (bitmap == nullptr) return false;
      // Memory bitmaps have no row padding, so the width also serves as the stride.
      draw(PixelView{bitmap->pixels.data(), bitmap->width, bitmap->height, bitmap->width});
      return true;
    }
  }
  return false;
}

// The target must not be null: DrawOnDC calls it without a check. The DC shares ownership of it
// until DeleteTargetDC.
HDC CreateTargetDC(std::shared_ptr<PixelTarget> target) {
  auto lock = LockGdi();
  return MakeDC([&](DeviceContext& dc) {
    dc.kind = DcKind::Target;
    dc.target = std::move(target);
  });
}

bool DeleteTargetDC(HDC dc) {
  auto lock = LockGdi();
  return RemoveDC(dc, DcKind::Target, nullptr);
}

}  // namespace gdi_internal

using namespace gdi_internal;

HDC GetDC(HWND window) {
  // Checked only at creation. The DC keeps just the window handle, and each drawing call passes it
  // to DrawIntoWindow afresh.
  if (!IsWindow(window)) return nullptr;
  auto lock = LockGdi();
  return MakeDC([&](DeviceContext& dc) {
    dc.kind = DcKind::Window;
    dc.window = window;
  });
}

int ReleaseDC(HWND window, HDC dc) {
  auto lock = LockGdi();
  return RemoveDC(dc, DcKind::Window, window) ? 1 : 0;
}

// The new DC draws on the shared 1 x 1 default bitmap until the caller selects a larger one.
HDC CreateCompatibleDC(HDC /*dc*/) {
  auto lock = LockGdi();
  return MakeDC([](DeviceContext& dc) { dc.kind = DcKind::Memory; });
}

bool DeleteDC(HDC dc) {
  auto lock = LockGdi();
  return RemoveDC(dc, DcKind::Memory, nullptr);
}

HBITMAP CreateCompatibleBitmap(HDC /*dc*/, int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kMaxBitmapExtent || height > kMaxBitmapExtent) return nullptr;
  auto lock = LockGdi();
  try {
    auto bitmap = std::make_unique<GdiObject>();
    bitmap->kind = ObjectKind::Bitmap;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    return TheGdiHandleTable().AddObject(std::move(bitmap));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool GetBitmapSize(HBITMAP bitmap, SIZE* size) {
  auto lock = LockGdi();
  const GdiObject* found = FindObject(bitmap);
  if (found == nullptr || found->kind != ObjectKind::Bitmap || size == nullptr) return false;
  *size = SIZE{found->width, found->height};
  return true;
}

bool GetBitmapPixels(HBITMAP bitmap, std::span<uint32_t> pixels) {
  auto lock = LockGdi();
  const GdiObject* found = FindObject(bitmap);
  // The span must hold width * height pixels, rows packed without padding; anything beyond that is
  // left untouched.
  if (found == nullptr || found->kind != ObjectKind::Bitmap || pixels.size() < found->pixels.size()) return false;
  std::copy(found->pixels.begin(), found->pixels.end(), pixels.begin());
  return true;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto lock = LockGdi();
  auto brush = std::make_unique<GdiObject>();
  brush->kind = ObjectKind::Brush;
  brush->color = color & 0x00FFFFFF;
  return TheGdiHandleTable().AddObject(std::move(brush));
}

// Only height and weight have an effect; the other arguments, the face name included, are ignored.
HFONT CreateFontA(int32_t height, int32_t /*width*/, int32_t /*escapement*/, int32_t /*orientation*/,
                  int32_t weight, uint32_t /*italic*/, uint32_t /*underline*/, uint32_t /*strikeOut*/,
                  uint32_t /*charSet*/, uint32_t /*outPrecision*/, uint32_t /*clipPrecision*/,
                  uint32_t /*quality*/, uint32_t /*pitchAndFamily*/, const char* /*faceName*/) {
  auto lock = LockGdi();
  auto font = std::make_unique<GdiObject>();
  font->kind = ObjectKind::Font;
  // Heights beyond any screen are cut so that glyph sizes stay sane.
  font->font = FontSpec{std::clamp(height, -4096, 4096), weight};
  return TheGdiHandleTable().AddObject(std::move(font));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto lock = LockGdi();
  DeviceContext* context = FindDC(dc);
  GdiObject* found = FindObject(object);
  if (context == nullptr || found == nullptr) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (found->kind) {
    case ObjectKind::Bitmap:
      if (context->kind != DcKind::Memory) return nullptr;
      // An ordinary bitmap may be selected into one DC at a time. The stock bitmap is exempt
      // because every new memory DC starts with it, and selecting a bitmap again into its own DC
      // is allowed.
      if (!found->stock && found->selections > 0 && context->bitmap != object) return nullptr;
      slot = &context->bitmap;
      break;
    case ObjectKind::Font:
      slot = &context->font;
      break;
    case ObjectKind::Brush:
      slot = &context->brush;
      break;
  }
  HGDIOBJ previous = *slot;
  // Selecting the object already in the slot takes its count from 1 to 0 and back to 1; nothing
  // can delete it in between, as the lock is held.
  Deselect(previous);
  Select(object);
  *slot = object;
  return previous;
}

bool DeleteObject(HGDIOBJ object) {
  auto lock = LockGdi();
  GdiHandleTable& r = TheGdiHandleTable();
  auto found = r.objects.find(reinterpret_cast<uintptr_t>(object));
  if (found == r.objects.end()) return false;
  // Deleting a stock object reports success but keeps it, since later DCs still need it.
  if (found->second->stock) return true;
  if (found->second->selections > 0) return false;
  r.objects.erase(found);
  return true;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  auto lock = LockGdi();
  DeviceContext* context = FindDC(dc);
  if (context == nullptr) return CLR_INVALID;
  const COLORREF previous = context->textColor;
  // Keeping 24 bits also means that a returned previous colour cannot be mistaken for CLR_INVALID.
  context->textColor = color & 0x00FFFFFF;
  return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  auto lock = LockGdi();
  DeviceContext* context = FindDC(dc);
  if (context == nullptr) return CLR_INVALID;
  const COLORREF previous = context->bkColor;
  context->bkColor = color & 0x00FFFFFF;
  return previous;
}

int SetBkMode(HDC dc, int mode) {
  auto lock = LockGdi();
  DeviceContext* context = FindDC(dc);
  if (context == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = context->bkMode;
  context->bkMode = mode;
  return previous;
}

int SetStretchBltMode(HDC dc, int mode) {
  auto lock = LockGdi();
  DeviceContext* context = FindDC(dc);
  // All modes in the range are stored, but the blits tell apart only HALFTONE, which blends; the
  // others take the nearest pixel.
  if (context == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  const int previous = context->stretchMode;
  context->stretchMode = mode;
  return previous;
}

void SetFakeFontForTests(int32_t cellWidth, int32_t cellHeight) {
  auto lock = LockGdi();
  SetFakeCells(cellWidth, cellHeight);
}

// Stock objects are left out, so the count returns to 0 once callers have released all they
// created.
size_t LiveGdiObjectCount() {
  auto lock = LockGdi();
  GdiHandleTable& r = TheGdiHandleTable();
  size_t count = r.dcs.size();
  for (const auto& item : r.objects) {
    if (!item.second->stock) ++count;
  }
  return count;
}

}  // namespace platform
