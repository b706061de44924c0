#include "renderer_state.h"

#include <algorithm>

#include "platform/never_destroyed.h"

namespace glimmet {
namespace {

namespace dd = platform::dd;

constexpr int32_t kNoPictureSide = 48;

std::optional<bool>& VectorUnitOverride() {
  static std::optional<bool> value;
  return value;
}

bool ProcessorHasVectorUnit() {
  if (VectorUnitOverride()) return *VectorUnitOverride();
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("sse2");
#else
  return false;
#endif
}

// The all-white picture shown in a window that has none yet.
platform::HBITMAP MakeNoPictureBitmap() {
  platform::HBITMAP bitmap = platform::CreateCompatibleBitmap(nullptr, kNoPictureSide, kNoPictureSide);
  if (bitmap == nullptr) return nullptr;
  platform::HDC dc = platform::CreateCompatibleDC(nullptr);
  platform::HBRUSH white = platform::CreateSolidBrush(platform::RGB(255, 255, 255));
  bool filled = false;
  if (dc != nullptr && white != nullptr && platform::SelectObject(dc, bitmap) != nullptr) {
    const platform::RECT all{0, 0, kNoPictureSide, kNoPictureSide};
    filled = platform::FillRect(dc, &all, white) != 0;
  }
  if (dc != nullptr) platform::DeleteDC(dc);
  if (white != nullptr) platform::DeleteObject(white);
  if (!filled) {
    platform::DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

HRESULT CapabilityTest() {
  dd::DisplayCaps driver, emulation;
  const HRESULT got = State().display->GetCaps(&driver, &emulation);
  if (got != dd::DD_OK) return got;
  const bool passes = (driver.caps & dd::DDCAPS_NOHARDWARE) == 0 && (driver.caps & dd::DDCAPS_BLT) != 0 &&
                      (driver.caps & dd::DDCAPS_BLTFOURCC) != 0;
  return passes ? dd::DD_OK : dd::E_FAIL;
}

HRESULT MakePrimary() {
  RendererState& s = State();
  dd::SurfaceDesc desc;
  desc.primary = true;
  const HRESULT made = s.display->CreateSurface(desc, &s.primary);
  if (made != dd::DD_OK) return made;
  return s.primary->SetClipper(s.clipper);
}

void MoveState(int32_t from, int32_t to) {
  int32_t expected = from;
  State().state.compare_exchange_strong(expected, to);
}

}  // namespace

// Never destroyed: a client's unload code (and its threads still drawing)
// may call in after this library's static objects went at process exit.
RendererState& State() {
  static platform::NeverDestroyed<RendererState> state;
  return *state;
}

void OverrideVectorUnitForTests(std::optional<bool> present) { VectorUnitOverride() = present; }

HRESULT ShutDown() {
  RendererState& s = State();
  std::lock_guard guard(s.lock);
  if (s.noPicture != nullptr) {
    platform::DeleteObject(s.noPicture);
    s.noPicture = nullptr;
  }
  const bool any = s.clipper || s.primary || s.display;
  s.clipper.reset();
  s.primary.reset();
  s.display.reset();
  return any ? dd::DD_OK : dd::E_FAIL;
}

HRESULT StartUp() {
  RendererState& s = State();
  std::lock_guard guard(s.lock);
  s.state = kStateDown;
  ShutDown();
  s.noPicture = MakeNoPictureBitmap();
  s.vectorUnit = ProcessorHasVectorUnit();

  HRESULT got = dd::CreateDisplay(&s.display);
  if (got != dd::DD_OK) {
    s.display.reset();
    return got;
  }
  dd::DisplayCaps driver, emulation;
  got = s.display->GetCaps(&driver, &emulation);
  if (got == dd::DD_OK && (driver.caps & dd::DDCAPS_NOHARDWARE) != 0) got = dd::E_FAIL;
  if (got == dd::DD_OK) got = s.display->SetCooperativeLevel(nullptr, 0);
  std::vector<uint32_t> codes;
  if (got == dd::DD_OK) got = s.display->GetFourCCCodes(&codes);
  if (got == dd::DD_OK) {
    const auto has = [&](uint32_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
    if (has(dd::FOURCC_UYVY)) {
      s.yuvFormat = dd::PixelFormat::Uyvy;
    } else if (has(dd::FOURCC_YUY2)) {
      s.yuvFormat = dd::PixelFormat::Yuy2;
    } else {
      got = dd::E_FAIL;
    }
  }
  if (got == dd::DD_OK) got = s.display->CreateClipper(0, &s.clipper);
  if (got == dd::DD_OK) got = MakePrimary();
  if (got != dd::DD_OK) {
    s.clipper.reset();
    s.primary.reset();
    s.display.reset();
    return got;
  }
  s.state = CapabilityTest() == dd::DD_OK ? kStateReady : kStateNoBlit;
  return dd::DD_OK;
}

HRESULT Restart() {
  RendererState& s = State();
  {
    std::lock_guard guard(s.lock);
    for (CDDWindow* window : s.windows) {
      if (!window->idle) continue;
      window->back.reset();
      window->picture.reset();
    }
  }
  return StartUp();
}

bool Ready() { return State().state == kStateReady && State().primary && State().display; }

HRESULT Recover() {
  RendererState& s = State();
  if (s.state == kStateDown) return dd::E_FAIL;
  if (!s.display) {
    MoveState(kStateReady, kStateNoBlit);
    return dd::E_FAIL;
  }
  // A primary surface whose re-making failed earlier gets another try.
  if (!s.primary || s.primary->IsLost() == dd::DDERR_SURFACELOST) {
    s.primary.reset();
    const HRESULT made = MakePrimary();
    if (made != dd::DD_OK) {
      s.primary.reset();
      MoveState(kStateReady, kStateNoBlit);
      return made;
    }
  }
  const HRESULT test = CapabilityTest();
  if (test == dd::DD_OK) {
    MoveState(kStateNoBlit, kStateReady);
  } else {
    MoveState(kStateReady, kStateNoBlit);
  }
  return test;
}

PackedOrder SurfaceOrder() {
  return State().yuvFormat == platform::dd::PixelFormat::Yuy2 ? PackedOrder::Yuy2 : PackedOrder::Uyvy;
}

}  // namespace glimmet
