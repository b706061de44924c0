#include "window_drawing.h"

#include "picture_fill.h"
#include "platform/window_surface.h"

namespace glimmet {
namespace {

namespace dd = platform::dd;
using platform::RECT;

// Marks the window busy for the life of a drawing call.
class BusyWindow {
 public:
  explicit BusyWindow(CDDWindow& window) : window_(window) { window_.idle = false; }
  ~BusyWindow() { window_.idle = true; }
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

 private:
  CDDWindow& window_;
};

// The state and busy rules every drawing call starts with.
HRESULT EnterDrawing(CDDWindow& window) {
  if (!Ready()) {
    Recover();
    return dd::E_FAIL;
  }
  return window.idle ? dd::DD_OK : dd::DDERR_SURFACEBUSY;
}

RECT Exclusive(const RECT& inclusive) {
  return RECT{inclusive.left, inclusive.top, inclusive.right + 1, inclusive.bottom + 1};
}

HRESULT DrawNoPicture(dd::Surface& back) {
  const platform::HBITMAP bitmap = State().noPicture;
  if (bitmap == nullptr) return dd::E_FAIL;
  platform::SIZE size;
  if (!platform::GetBitmapSize(bitmap, &size)) return dd::E_FAIL;
  platform::HDC memory = platform::CreateCompatibleDC(nullptr);
  if (memory == nullptr) return dd::E_FAIL;
  // A fresh memory DC has no bitmap to hand back, so the selection's answer
  // says nothing; a failed selection shows as a failed StretchBlt.
  platform::SelectObject(memory, bitmap);
  platform::HDC dc = nullptr;
  HRESULT result = back.GetDC(&dc);
  if (result == dd::DD_OK) {
    const bool stretched = platform::StretchBlt(dc, 0, 0, back.Width(), back.Height(), memory, 0, 0, size.cx, size.cy,
                                                platform::SRCCOPY);
    back.ReleaseDC(dc);
    if (!stretched) result = dd::E_FAIL;
  }
  platform::DeleteDC(memory);
  return result;
}

// Blits from the picture surface to the back surface, making a lost back
// surface once more.
HRESULT PictureToBack(CDDWindow& window, const RECT& destination, const RECT& sourceInclusive) {
  const RECT source = Exclusive(sourceInclusive);
  HRESULT got = window.back->Blt(&destination, window.picture.get(), &source, dd::DDBLT_WAIT);
  if (got != dd::DDERR_SURFACELOST) return got;
  window.back.reset();
  got = EnsureBackSurface(window);
  if (got != dd::DD_OK) return got;
  return window.back->Blt(&destination, window.picture.get(), &source, dd::DDBLT_WAIT);
}

// The back surface to the window's place on the screen.
HRESULT Present(CDDWindow& window) {
  RendererState& s = State();
  const platform::HWND target = window.Target();
  platform::POINT origin;
  if (!platform::ClientToScreen(target, &origin)) return dd::E_FAIL;
  RECT onScreen = window.windowRect;
  onScreen.left += origin.x;
  onScreen.right += origin.x;
  onScreen.top += origin.y;
  onScreen.bottom += origin.y;
  HRESULT got = s.clipper->SetHWnd(0, target);
  if (got != dd::DD_OK) return got;
  got = s.primary->Blt(&onScreen, window.back.get(), nullptr, dd::DDBLT_WAIT);
  if (got != dd::DDERR_SURFACELOST) return got;
  got = Recover();
  if (got != dd::DD_OK) return got;
  return s.primary->Blt(&onScreen, window.back.get(), nullptr, dd::DDBLT_WAIT);
}

HRESULT ReadClientRect(CDDWindow& window) {
  return platform::GetClientRect(window.Target(), &window.windowRect) ? dd::DD_OK : dd::E_FAIL;
}

}  // namespace

HRESULT RectToRect(CDDWindow* window, uint32_t flags, const RECT* source, const RECT* destination, uint32_t width,
                   uint32_t height, const uint8_t* plane1, const uint8_t* plane2) {
  if (window == nullptr) return dd::E_INVALIDARG;
  PictureRequest request;
  const HRESULT checked = CheckPictureRequest(flags, source, destination, width, height, plane1, plane2, &request);
  if (checked != dd::DD_OK) return checked;
  std::lock_guard guard(State().lock);
  const HRESULT entered = EnterDrawing(*window);
  if (entered != dd::DD_OK) return entered;
  BusyWindow busy(*window);
  RECT filled;
  const HRESULT got = FillPicture(*window, request, &filled);
  if (got == dd::DD_OK) window->lastSource = filled;
  return got;
}

HRESULT Show(CDDWindow* window, const RECT* destination) {
  if (window == nullptr || destination == nullptr) return dd::E_INVALIDARG;
  std::lock_guard guard(State().lock);
  const HRESULT entered = EnterDrawing(*window);
  if (entered != dd::DD_OK) return entered;
  BusyWindow busy(*window);
  HRESULT got = ReadClientRect(*window);
  if (got != dd::DD_OK) return got;
  if (!window->back) {
    got = EnsureBackSurface(*window);
    if (got == dd::DD_OK) got = DrawNoPicture(*window->back);
  } else if (window->picture) {
    got = PictureToBack(*window, *destination, window->lastSource);
  } else {
    got = DrawNoPicture(*window->back);
  }
  if (!window->back) return got;
  // The panels go to the window over whatever the back surface holds; a
  // failed picture step is still answered, so that the caller draws the
  // picture another way.
  DrawPanels(window->panels, window->windowRect, *window->back);
  const HRESULT presented = Present(*window);
  return got != dd::DD_OK ? got : presented;
}

HRESULT FillAndShow(CDDWindow* window, uint32_t flags, const RECT* source, const RECT* destination, uint32_t width,
                    uint32_t height, const uint8_t* plane1, const uint8_t* plane2) {
  if (window == nullptr) return dd::E_INVALIDARG;
  PictureRequest request;
  const HRESULT checked = CheckPictureRequest(flags, source, destination, width, height, plane1, plane2, &request);
  if (checked != dd::DD_OK) return checked;
  std::lock_guard guard(State().lock);
  const HRESULT entered = EnterDrawing(*window);
  if (entered != dd::DD_OK) return entered;
  BusyWindow busy(*window);
  RECT filled;
  HRESULT got = FillPicture(*window, request, &filled);
  if (got == dd::DD_OK) got = PictureToBack(*window, *destination, filled);
  if (got == dd::DD_OK) got = Present(*window);
  return got;
}

HRESULT Refresh(CDDWindow* window) {
  if (window == nullptr) return dd::E_INVALIDARG;
  std::lock_guard guard(State().lock);
  if (!Ready()) return dd::E_FAIL;
  if (!window->idle) return dd::DDERR_SURFACEBUSY;
  BusyWindow busy(*window);
  HRESULT got = ReadClientRect(*window);
  if (got != dd::DD_OK) return got;
  if (!window->back) {
    got = EnsureBackSurface(*window);
    if (got != dd::DD_OK) return got;
    got = DrawNoPicture(*window->back);
    if (got != dd::DD_OK) return got;
  }
  if (window->back->IsLost() == dd::DDERR_SURFACELOST) {
    got = window->back->Restore();
    if (got == dd::DD_OK) got = DrawNoPicture(*window->back);
    if (got != dd::DD_OK) return got;
  }
  return Present(*window);
}

}  // namespace glimmet
