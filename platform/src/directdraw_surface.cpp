// The DirectDraw objects: display, surfaces and clipper. Pixel work is in
// directdraw_blit.cpp; process-wide controls in directdraw_control.cpp.
#include <algorithm>
#include <new>

#include "directdraw_blit.h"
#include "directdraw_state.h"
#include "gdi_target.h"

namespace platform::dd {
namespace {

constexpr int32_t kMaxSurfaceExtent = 16384;

int32_t RowBytes(PixelFormat format, int32_t width) {
  return format == PixelFormat::Rgb32 ? width * 4 : ((width + 1) / 2) * 4;
}

// Rows start on 32-byte boundaries and always carry padding, so callers that
// assume pitch == row bytes are caught by tests.
int32_t PaddedPitch(int32_t rowBytes) { return (rowBytes + 31) / 32 * 32 + 32; }

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool Inside(const RECT& r, int32_t width, int32_t height) {
  return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

PixelView ViewOf(SurfaceState& s) {
  return PixelView{s.storage.data(), s.width, s.height, s.pitch / 4};
}

RECT ScreenToClient(const RECT& r, POINT origin) {
  const auto shift = [](int32_t value, int32_t by) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} - by, INT32_MIN, INT32_MAX));
  };
  return RECT{shift(r.left, origin.x), shift(r.top, origin.y), shift(r.right, origin.x), shift(r.bottom, origin.y)};
}

void MarkLost(SurfaceState& s) {
  std::lock_guard lock(s.mutex);
  s.lost = true;
}

// What a surface's GDI device context draws into.
class SurfacePixels final : public gdi_internal::PixelTarget {
 public:
  explicit SurfacePixels(std::shared_ptr<SurfaceState> state) : state_(std::move(state)) {}
  bool Draw(const std::function<void(const PixelView& pixels)>& draw) override {
    std::lock_guard lock(state_->mutex);
    if (state_->lost || !state_->dcOut) return false;
    draw(ViewOf(*state_));
    return true;
  }

 private:
  std::shared_ptr<SurfaceState> state_;
};

}  // namespace

Surface::Surface(std::shared_ptr<SurfaceState> state) : state_(std::move(state)) {}

Surface::~Surface() {
  HDC dc = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    dc = state_->dc;
    state_->dc = nullptr;
    state_->dcOut = false;
  }
  if (dc != nullptr) gdi_internal::DeleteTargetDC(dc);
  control::Unregister(state_.get());
}

int32_t Surface::Width() const { return state_->width; }
int32_t Surface::Height() const { return state_->height; }
PixelFormat Surface::Format() const { return state_->format; }
bool Surface::IsPrimary() const { return state_->primary; }

HRESULT Surface::Lock(LockedArea* area) {
  if (area == nullptr) return E_INVALIDARG;
  if (HRESULT injected = control::TakeFailure(Operation::Lock); injected != DD_OK) {
    if (injected == DDERR_SURFACELOST) MarkLost(*state_);
    return injected;
  }
  SurfaceState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.primary) return DDERR_UNSUPPORTED;
  if (s.lost) return DDERR_SURFACELOST;
  if (s.locked || s.dcOut) return DDERR_SURFACEBUSY;
  s.locked = true;
  *area = LockedArea{s.Bytes(), s.pitch, s.width, s.height, s.format};
  return DD_OK;
}

HRESULT Surface::Unlock() {
  std::lock_guard lock(state_->mutex);
  if (!state_->locked) return DDERR_NOTLOCKED;
  state_->locked = false;
  return DD_OK;
}

HRESULT Surface::IsLost() const {
  std::lock_guard lock(state_->mutex);
  return state_->lost ? DDERR_SURFACELOST : DD_OK;
}

HRESULT Surface::Restore() {
  if (HRESULT injected = control::TakeFailure(Operation::Restore); injected != DD_OK) return injected;
  std::lock_guard lock(state_->mutex);
  if (state_->lost) {
    state_->lost = false;
    std::fill(state_->storage.begin(), state_->storage.end(), 0u);
  }
  return DD_OK;
}

HRESULT Surface::Blt(const RECT* dstRect, Surface* src, const RECT* srcRect, uint32_t /*flags*/) {
  if (src == nullptr) return E_INVALIDARG;
  if (HRESULT injected = control::TakeFailure(Operation::Blt); injected != DD_OK) {
    if (injected == DDERR_SURFACELOST) MarkLost(*state_);
    return injected;
  }
  const uint32_t caps = control::Config().caps;
  SurfaceState& d = *state_;
  SurfaceState& s = *src->state_;
  std::unique_lock dstLock(d.mutex, std::defer_lock);
  std::unique_lock srcLock(s.mutex, std::defer_lock);
  if (&d == &s) {
    dstLock.lock();
  } else {
    std::lock(dstLock, srcLock);
  }
  if (d.lost || s.lost) return DDERR_SURFACELOST;
  if (d.locked || d.dcOut || s.locked || s.dcOut) return DDERR_SURFACEBUSY;
  if (s.primary || d.format != PixelFormat::Rgb32) return DDERR_UNSUPPORTED;

  const RECT from = srcRect != nullptr ? *srcRect : RECT{0, 0, s.width, s.height};
  const RECT to = dstRect != nullptr ? *dstRect : RECT{0, 0, d.width, d.height};
  if (IsEmpty(from) || !Inside(from, s.width, s.height) || IsEmpty(to)) return E_INVALIDARG;
  if (!d.primary && !Inside(to, d.width, d.height)) return E_INVALIDARG;

  if ((caps & DDCAPS_NOHARDWARE) != 0 || (caps & DDCAPS_BLT) == 0) return DDERR_NOBLTHW;
  if (s.format != PixelFormat::Rgb32 && (caps & DDCAPS_BLTFOURCC) == 0) return DDERR_NOBLTHW;
  const bool stretched = int64_t{to.right} - to.left != int64_t{from.right} - from.left ||
                         int64_t{to.bottom} - to.top != int64_t{from.bottom} - from.top;
  if (stretched && (caps & DDCAPS_BLTSTRETCH) == 0) return DDERR_NOBLTHW;

  // Within one surface the source is read from a copy, so overlapping
  // rectangles see the pixels as they were before the blit.
  std::vector<uint8_t> copy;
  SourcePlane source{s.Bytes(), s.pitch, s.width, s.height, s.format};
  if (&d == &s) {
    copy.assign(source.bytes.begin(), source.bytes.end());
    source.bytes = copy;
  }

  if (!d.primary) {
    StretchConvert(source, from, ViewOf(d), to, RECT{0, 0, d.width, d.height});
    return DD_OK;
  }
  const HWND window = d.clipper ? d.clipper->GetHWnd() : nullptr;
  POINT origin;
  if (window == nullptr || !ClientToScreen(window, &origin)) return DD_OK;
  const RECT local = ScreenToClient(to, origin);
  const bool reached = DrawIntoWindow(window, [&](const PixelView& view) {
    StretchConvert(source, from, view, local, RECT{0, 0, view.width, view.height});
  });
  dstLock.unlock();
  if (srcLock.owns_lock()) srcLock.unlock();
  if (reached) control::CountPresent();
  return DD_OK;
}

HRESULT Surface::ColorFill(const RECT* dstRect, uint32_t pixel) {
  SurfaceState& d = *state_;
  std::unique_lock lock(d.mutex);
  if (d.lost) return DDERR_SURFACELOST;
  if (d.locked || d.dcOut) return DDERR_SURFACEBUSY;
  if (d.format != PixelFormat::Rgb32) return DDERR_UNSUPPORTED;
  const RECT to = dstRect != nullptr ? *dstRect : RECT{0, 0, d.width, d.height};
  if (IsEmpty(to)) return E_INVALIDARG;
  pixel &= 0x00FFFFFF;
  if (!d.primary) {
    if (!Inside(to, d.width, d.height)) return E_INVALIDARG;
    FillPixels(ViewOf(d), to, pixel);
    return DD_OK;
  }
  const HWND window = d.clipper ? d.clipper->GetHWnd() : nullptr;
  POINT origin;
  if (window == nullptr || !ClientToScreen(window, &origin)) return DD_OK;
  const RECT local = ScreenToClient(to, origin);
  DrawIntoWindow(window, [&](const PixelView& view) { FillPixels(view, local, pixel); });
  return DD_OK;
}

HRESULT Surface::SetClipper(std::shared_ptr<Clipper> clipper) {
  std::lock_guard lock(state_->mutex);
  if (!state_->primary) return E_INVALIDARG;
  state_->clipper = std::move(clipper);
  return DD_OK;
}

HRESULT Surface::GetDC(HDC* dc) {
  if (dc == nullptr) return E_INVALIDARG;
  if (HRESULT injected = control::TakeFailure(Operation::GetDC); injected != DD_OK) {
    if (injected == DDERR_SURFACELOST) MarkLost(*state_);
    return injected;
  }
  {
    std::lock_guard lock(state_->mutex);
    if (state_->primary || state_->format != PixelFormat::Rgb32) return DDERR_INVALIDPIXELFORMAT;
    if (state_->lost) return DDERR_SURFACELOST;
    if (state_->locked || state_->dcOut) return DDERR_SURFACEBUSY;
    state_->dcOut = true;
  }
  // GDI locks before a surface, so the DC is made with the surface unlocked;
  // dcOut already turns away everyone else meanwhile.
  HDC made = gdi_internal::CreateTargetDC(std::make_shared<SurfacePixels>(state_));
  std::lock_guard lock(state_->mutex);
  if (made == nullptr) {
    state_->dcOut = false;
    return DDERR_OUTOFMEMORY;
  }
  state_->dc = made;
  *dc = made;
  return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC dc) {
  {
    std::lock_guard lock(state_->mutex);
    if (dc == nullptr || dc != state_->dc) return E_INVALIDARG;
    state_->dc = nullptr;
    state_->dcOut = false;
  }
  gdi_internal::DeleteTargetDC(dc);
  return DD_OK;
}

HRESULT Clipper::SetHWnd(uint32_t /*flags*/, HWND window) {
  window_.store(window);
  return DD_OK;
}

HWND Clipper::GetHWnd() const { return window_.load(); }

HRESULT Display::GetCaps(DisplayCaps* driverCaps, DisplayCaps* emulationCaps) const {
  if (driverCaps == nullptr && emulationCaps == nullptr) return E_INVALIDARG;
  if (HRESULT injected = control::TakeFailure(Operation::GetCaps); injected != DD_OK) return injected;
  const DisplayConfig config = control::Config();
  if (driverCaps != nullptr) *driverCaps = DisplayCaps{config.caps, static_cast<uint32_t>(config.fourCCs.size())};
  if (emulationCaps != nullptr) *emulationCaps = DisplayCaps{};
  return DD_OK;
}

HRESULT Display::GetFourCCCodes(std::vector<uint32_t>* codes) const {
  if (codes == nullptr) return E_INVALIDARG;
  *codes = control::Config().fourCCs;
  return DD_OK;
}

HRESULT Display::SetCooperativeLevel(HWND /*window*/, uint32_t /*flags*/) { return DD_OK; }

HRESULT Display::CreateSurface(const SurfaceDesc& desc, std::unique_ptr<Surface>* surface) {
  if (surface == nullptr) return E_INVALIDARG;
  if (HRESULT injected = control::TakeFailure(Operation::CreateSurface); injected != DD_OK) return injected;
  const DisplayConfig config = control::Config();
  auto state = std::make_shared<SurfaceState>();
  if (desc.primary) {
    state->primary = true;
    state->width = config.screenWidth;
    state->height = config.screenHeight;
  } else {
    if (desc.width < 1 || desc.height < 1 || desc.width > kMaxSurfaceExtent || desc.height > kMaxSurfaceExtent) {
      return E_INVALIDARG;
    }
    if (desc.format != PixelFormat::Rgb32) {
      const uint32_t code = desc.format == PixelFormat::Uyvy ? FOURCC_UYVY : FOURCC_YUY2;
      if (std::find(config.fourCCs.begin(), config.fourCCs.end(), code) == config.fourCCs.end()) {
        return DDERR_INVALIDPIXELFORMAT;
      }
    }
    state->format = desc.format;
    state->width = desc.width;
    state->height = desc.height;
    state->pitch = PaddedPitch(RowBytes(desc.format, desc.width));
    state->memoryBytes = static_cast<uint64_t>(state->pitch) * static_cast<uint64_t>(desc.height);
    try {
      state->storage.assign(state->memoryBytes / 4, 0u);
    } catch (const std::bad_alloc&) {
      return DDERR_OUTOFMEMORY;
    }
  }
  if (HRESULT registered = control::Register(state); registered != DD_OK) return registered;
  surface->reset(new Surface(std::move(state)));
  return DD_OK;
}

HRESULT Display::CreateClipper(uint32_t /*flags*/, std::shared_ptr<Clipper>* clipper) {
  if (clipper == nullptr) return E_INVALIDARG;
  if (HRESULT injected = control::TakeFailure(Operation::CreateClipper); injected != DD_OK) return injected;
  *clipper = std::make_shared<Clipper>();
  return DD_OK;
}

HRESULT CreateDisplay(std::unique_ptr<Display>* display) {
  if (display == nullptr) return E_INVALIDARG;
  if (HRESULT injected = control::TakeFailure(Operation::CreateDisplay); injected != DD_OK) return injected;
  *display = std::make_unique<Display>();
  return DD_OK;
}

}  // namespace platform::dd
