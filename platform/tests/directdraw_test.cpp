#include "platform/directdraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "directdraw_fixture.h"
#include "platform/gdi.h"
#include "test_window.h"

namespace {

using namespace platform::dd;
using platform::RECT;
using platform_tests::TestWindow;

class DirectDraw : public platform_tests::DirectDrawFixture {
 protected:
  static void Fill(Surface& surface, const std::function<void(uint8_t* row, int32_t y)>& write) {
    LockedArea area;
    ASSERT_EQ(surface.Lock(&area), DD_OK);
    for (int32_t y = 0; y < area.height; ++y) write(area.bytes.data() + static_cast<size_t>(y) * area.pitch, y);
    ASSERT_EQ(surface.Unlock(), DD_OK);
  }

  static uint32_t At(Surface& surface, int32_t x, int32_t y) {
    LockedArea area;
    EXPECT_EQ(surface.Lock(&area), DD_OK);
    uint32_t pixel;
    std::memcpy(&pixel, area.bytes.data() + static_cast<size_t>(y) * area.pitch + x * 4, 4);
    surface.Unlock();
    return pixel;
  }
};

// BT.601 studio range in floating point, independent of the fixed-point tables.
uint32_t Reference(int y, int u, int v) {
  const double c = 1.164383 * (y - 16);
  const auto clamp = [](double value) { return static_cast<uint32_t>(std::clamp(std::lround(value), 0L, 255L)); };
  return (clamp(c + 1.596027 * (v - 128)) << 16) | (clamp(c - 0.391762 * (u - 128) - 0.812968 * (v - 128)) << 8) |
         clamp(c + 2.017232 * (u - 128));
}

int ChannelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  }
  return worst;
}

TEST_F(DirectDraw, DisplayAnswersTheConfiguredCapsAndFourCCs) {
  DisplayCaps caps;
  std::vector<uint32_t> codes;
  ASSERT_EQ(display_->GetCaps(&caps, nullptr), DD_OK);
  ASSERT_EQ(display_->GetFourCCCodes(&codes), DD_OK);
  EXPECT_EQ(caps.caps, DDCAPS_BLT | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH);
  EXPECT_EQ(codes, (std::vector<uint32_t>{FOURCC_UYVY, FOURCC_YUY2}));

  DisplayConfig config;
  config.caps = DDCAPS_NOHARDWARE;
  config.fourCCs = {FOURCC_YUY2};
  SetDisplayConfig(config);
  ASSERT_EQ(display_->GetCaps(&caps, nullptr), DD_OK);
  ASSERT_EQ(display_->GetFourCCCodes(&codes), DD_OK);
  EXPECT_EQ(caps.caps, DDCAPS_NOHARDWARE);
  EXPECT_EQ(caps.fourCCCount, 1u);
  EXPECT_EQ(codes, (std::vector<uint32_t>{FOURCC_YUY2}));
  std::unique_ptr<Surface> surface;
  EXPECT_EQ(display_->CreateSurface(SurfaceDesc{false, 8, 8, PixelFormat::Uyvy, false}, &surface),
            DDERR_INVALIDPIXELFORMAT);
}

TEST_F(DirectDraw, SurfacesHaveAPaddedPitch) {
  struct Case {
    PixelFormat format;
    int32_t width;
    int32_t rowBytes;
  };
  for (const Case& c : {Case{PixelFormat::Rgb32, 1, 4}, Case{PixelFormat::Rgb32, 720, 2880},
                        Case{PixelFormat::Uyvy, 1, 4}, Case{PixelFormat::Uyvy, 3, 8},
                        Case{PixelFormat::Yuy2, 704, 1408}}) {
    auto surface = Make(c.format, c.width, 3);
    LockedArea area;
    ASSERT_EQ(surface->Lock(&area), DD_OK);
    EXPECT_GT(area.pitch, c.rowBytes);
    EXPECT_EQ(area.pitch % 4, 0);
    EXPECT_EQ(area.bytes.size(), static_cast<size_t>(area.pitch) * 3);
    EXPECT_EQ(area.width, c.width);
    EXPECT_EQ(area.format, c.format);
    surface->Unlock();
  }
}

TEST_F(DirectDraw, BadSurfaceRequestsAreRefused) {
  std::unique_ptr<Surface> surface;
  EXPECT_EQ(display_->CreateSurface(SurfaceDesc{false, 0, 5, PixelFormat::Rgb32, false}, &surface), E_INVALIDARG);
  EXPECT_EQ(display_->CreateSurface(SurfaceDesc{false, 5, -1, PixelFormat::Rgb32, false}, &surface), E_INVALIDARG);
  EXPECT_EQ(display_->CreateSurface(SurfaceDesc{false, 16385, 5, PixelFormat::Rgb32, false}, &surface),
            E_INVALIDARG);
  DisplayConfig config;
  config.videoMemoryBytes = 60000;  // one 100 x 100 RGB32 surface, not two
  SetDisplayConfig(config);
  auto first = Make(PixelFormat::Rgb32, 100, 100);
  EXPECT_EQ(display_->CreateSurface(SurfaceDesc{false, 100, 100, PixelFormat::Rgb32, true}, &surface),
            DDERR_OUTOFVIDEOMEMORY);
  const size_t live = LiveSurfaceCount();
  first.reset();
  EXPECT_EQ(LiveSurfaceCount(), live - 1);
  EXPECT_EQ(display_->CreateSurface(SurfaceDesc{false, 100, 100, PixelFormat::Rgb32, true}, &surface), DD_OK);
}

TEST_F(DirectDraw, LockIsExclusive) {
  auto surface = Make(PixelFormat::Rgb32, 4, 4);
  LockedArea area;
  EXPECT_EQ(surface->Unlock(), DDERR_NOTLOCKED);
  ASSERT_EQ(surface->Lock(&area), DD_OK);
  EXPECT_EQ(surface->Lock(&area), DDERR_SURFACEBUSY);
  auto other = Make(PixelFormat::Rgb32, 4, 4);
  EXPECT_EQ(other->Blt(nullptr, surface.get(), nullptr, DDBLT_WAIT), DDERR_SURFACEBUSY);
  EXPECT_EQ(surface->Unlock(), DD_OK);
  EXPECT_EQ(other->Blt(nullptr, surface.get(), nullptr, DDBLT_WAIT), DD_OK);
  std::unique_ptr<Surface> primary;
  ASSERT_EQ(display_->CreateSurface(SurfaceDesc{true}, &primary), DD_OK);
  EXPECT_EQ(primary->Lock(&area), DDERR_UNSUPPORTED);
}

TEST_F(DirectDraw, YuvConversionFollowsBt601StudioRange) {
  // Exact corners, then random samples against the floating-point formula.
  struct Case {
    uint8_t y, u, v;
    uint32_t rgb;
  };
  for (const Case& c : {Case{16, 128, 128, 0x000000}, Case{235, 128, 128, 0xFFFFFF}, Case{0, 128, 128, 0x000000},
                        Case{255, 128, 128, 0xFFFFFF}, Case{81, 90, 240, 0xFF0000}}) {
    auto source = Make(PixelFormat::Uyvy, 2, 1);
    Fill(*source, [&](uint8_t* row, int32_t) {
      const uint8_t pair[4] = {c.u, c.y, c.v, c.y};
      std::memcpy(row, pair, 4);
    });
    auto target = Make(PixelFormat::Rgb32, 2, 1);
    ASSERT_EQ(target->Blt(nullptr, source.get(), nullptr, DDBLT_WAIT), DD_OK);
    EXPECT_EQ(At(*target, 0, 0), c.rgb) << int(c.y) << " " << int(c.u) << " " << int(c.v);
  }

  std::mt19937 random(7);
  for (PixelFormat format : {PixelFormat::Uyvy, PixelFormat::Yuy2}) {
    const int32_t width = 7, height = 5;  // odd width: the last pixel is the first of a pair
    auto source = Make(format, width, height);
    std::vector<uint8_t> bytes(static_cast<size_t>(width + 1) * 2 * height);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    Fill(*source, [&](uint8_t* row, int32_t y) {
      std::memcpy(row, bytes.data() + static_cast<size_t>(y) * (width + 1) * 2, (width + 1) * 2);
    });
    auto target = Make(PixelFormat::Rgb32, width, height);
    ASSERT_EQ(target->Blt(nullptr, source.get(), nullptr, DDBLT_WAIT), DD_OK);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* pair = bytes.data() + static_cast<size_t>(y) * (width + 1) * 2 + (x / 2) * 4;
        const bool uyvy = format == PixelFormat::Uyvy;
        const int luma = uyvy ? pair[1 + 2 * (x % 2)] : pair[2 * (x % 2)];
        const int u = uyvy ? pair[0] : pair[1];
        const int v = uyvy ? pair[2] : pair[3];
        EXPECT_LE(ChannelDistance(At(*target, x, y), Reference(luma, u, v)), 1) << x << "," << y;
      }
    }
  }
}

TEST_F(DirectDraw, StretchTakesTheNearestPixel) {
  auto source = Make(PixelFormat::Rgb32, 4, 4);
  Fill(*source, [](uint8_t* row, int32_t y) {
    for (int32_t x = 0; x < 4; ++x) {
      const uint32_t pixel = 0x10 * y + x;
      std::memcpy(row + x * 4, &pixel, 4);
    }
  });
  auto small = Make(PixelFormat::Rgb32, 2, 2);
  ASSERT_EQ(small->Blt(nullptr, source.get(), nullptr, DDBLT_WAIT), DD_OK);
  EXPECT_EQ(At(*small, 0, 0), 0x11u);
  EXPECT_EQ(At(*small, 1, 0), 0x13u);
  EXPECT_EQ(At(*small, 0, 1), 0x31u);
  EXPECT_EQ(At(*small, 1, 1), 0x33u);

  auto large = Make(PixelFormat::Rgb32, 8, 8);
  const RECT from{2, 2, 4, 4};
  ASSERT_EQ(large->Blt(nullptr, source.get(), &from, DDBLT_WAIT), DD_OK);
  EXPECT_EQ(At(*large, 3, 3), 0x22u);
  EXPECT_EQ(At(*large, 4, 3), 0x23u);
  EXPECT_EQ(At(*large, 7, 7), 0x33u);
}

TEST_F(DirectDraw, RectanglesOutsideTheSurfacesAreRefusedWithoutTouchingPixels) {
  auto source = Make(PixelFormat::Uyvy, 8, 8);
  auto target = Make(PixelFormat::Rgb32, 8, 8);
  ASSERT_EQ(target->ColorFill(nullptr, 0x123456), DD_OK);
  const RECT whole{0, 0, 8, 8};
  const RECT bad[] = {{-1, 0, 4, 4}, {0, -2, 4, 4}, {0, 0, 9, 4}, {0, 0, 4, 9}, {2, 2, 2, 4},
                      {2, 2, 4, 2},  {4, 4, 2, 2},  {INT32_MIN, 0, INT32_MAX, 4}};
  for (const RECT& rect : bad) {
    EXPECT_EQ(target->Blt(&rect, source.get(), &whole, DDBLT_WAIT), E_INVALIDARG);
    EXPECT_EQ(target->Blt(&whole, source.get(), &rect, DDBLT_WAIT), E_INVALIDARG);
    EXPECT_EQ(target->ColorFill(&rect, 0), E_INVALIDARG);
  }
  EXPECT_EQ(target->Blt(&whole, nullptr, &whole, DDBLT_WAIT), E_INVALIDARG);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(At(*target, x, y), 0x123456u);
  }
}

TEST_F(DirectDraw, MissingCapabilitiesRefuseTheBlits) {
  auto yuv = Make(PixelFormat::Yuy2, 4, 4);
  auto rgb = Make(PixelFormat::Rgb32, 4, 4);
  auto target = Make(PixelFormat::Rgb32, 8, 8);
  const RECT same{0, 0, 4, 4};
  struct Case {
    uint32_t caps;
    HRESULT yuvSame, rgbSame, rgbStretched;
  };
  for (const Case& c : {Case{DDCAPS_BLT | DDCAPS_BLTSTRETCH, DDERR_NOBLTHW, DD_OK, DD_OK},
                        Case{DDCAPS_BLT | DDCAPS_BLTFOURCC, DD_OK, DD_OK, DDERR_NOBLTHW},
                        Case{DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH, DDERR_NOBLTHW, DDERR_NOBLTHW, DDERR_NOBLTHW},
                        Case{DDCAPS_NOHARDWARE | DDCAPS_BLT | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH,
                             DDERR_NOBLTHW, DDERR_NOBLTHW, DDERR_NOBLTHW}}) {
    DisplayConfig config;
    config.caps = c.caps;
    SetDisplayConfig(config);
    EXPECT_EQ(target->Blt(&same, yuv.get(), nullptr, 0), c.yuvSame) << c.caps;
    EXPECT_EQ(target->Blt(&same, rgb.get(), nullptr, 0), c.rgbSame) << c.caps;
    EXPECT_EQ(target->Blt(nullptr, rgb.get(), nullptr, 0), c.rgbStretched) << c.caps;
  }
}

TEST_F(DirectDraw, LostSurfacesRefuseWorkUntilRestored) {
  auto source = Make(PixelFormat::Rgb32, 4, 4);
  auto target = Make(PixelFormat::Rgb32, 4, 4);
  std::unique_ptr<Surface> primary;
  ASSERT_EQ(display_->CreateSurface(SurfaceDesc{true}, &primary), DD_OK);
  ASSERT_EQ(target->ColorFill(nullptr, 0xABCDEF), DD_OK);

  LoseSurfaces(Lose::Offscreen);
  EXPECT_EQ(primary->IsLost(), DD_OK);
  EXPECT_EQ(target->IsLost(), DDERR_SURFACELOST);
  LockedArea area;
  EXPECT_EQ(target->Lock(&area), DDERR_SURFACELOST);
  EXPECT_EQ(target->Blt(nullptr, source.get(), nullptr, 0), DDERR_SURFACELOST);
  platform::HDC dc;
  EXPECT_EQ(target->GetDC(&dc), DDERR_SURFACELOST);
  EXPECT_EQ(target->Restore(), DD_OK);
  EXPECT_EQ(source->Restore(), DD_OK);
  EXPECT_EQ(target->IsLost(), DD_OK);
  EXPECT_EQ(At(*target, 1, 1), 0u);  // a restored surface's pixels are gone

  SimulateModeChange();
  EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(source->IsLost(), DDERR_SURFACELOST);
}

TEST_F(DirectDraw, InjectedFailuresHitTheNextCalls) {
  auto source = Make(PixelFormat::Rgb32, 4, 4);
  auto target = Make(PixelFormat::Rgb32, 4, 4);
  FailNext(Operation::Blt, 2, DDERR_SURFACELOST);
  EXPECT_EQ(target->Blt(nullptr, source.get(), nullptr, 0), DDERR_SURFACELOST);
  EXPECT_EQ(target->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(target->Restore(), DD_OK);
  EXPECT_EQ(target->Blt(nullptr, source.get(), nullptr, 0), DDERR_SURFACELOST);
  EXPECT_EQ(target->Restore(), DD_OK);
  EXPECT_EQ(target->Blt(nullptr, source.get(), nullptr, 0), DD_OK);

  FailNext(Operation::CreateSurface, 1, DDERR_OUTOFVIDEOMEMORY);
  std::unique_ptr<Surface> surface;
  EXPECT_EQ(display_->CreateSurface(SurfaceDesc{false, 4, 4, PixelFormat::Rgb32, true}, &surface),
            DDERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(display_->CreateSurface(SurfaceDesc{false, 4, 4, PixelFormat::Rgb32, true}, &surface), DD_OK);

  FailNext(Operation::CreateDisplay, 1, E_FAIL);
  std::unique_ptr<Display> display;
  EXPECT_EQ(CreateDisplay(&display), E_FAIL);
  FailNext(Operation::Lock, 1, DDERR_SURFACEBUSY);
  LockedArea area;
  EXPECT_EQ(target->Lock(&area), DDERR_SURFACEBUSY);
  EXPECT_EQ(target->Lock(&area), DD_OK);
  target->Unlock();
}

TEST_F(DirectDraw, BlitToThePrimaryLandsInTheClippersWindow) {
  TestWindow window(30, 20);
  ASSERT_TRUE(platform::SetWindowScreenOrigin(window.handle(), platform::POINT{100, 50}));
  std::unique_ptr<Surface> primary;
  std::shared_ptr<Clipper> clipper;
  ASSERT_EQ(display_->CreateSurface(SurfaceDesc{true}, &primary), DD_OK);
  ASSERT_EQ(display_->CreateClipper(0, &clipper), DD_OK);
  ASSERT_EQ(primary->SetClipper(clipper), DD_OK);

  // Left half red, right half blue, stretched over a screen rectangle that
  // starts 10 pixels left of and above the window.
  auto source = Make(PixelFormat::Rgb32, 4, 2);
  Fill(*source, [](uint8_t* row, int32_t) {
    for (int32_t x = 0; x < 4; ++x) {
      const uint32_t pixel = x < 2 ? 0xFF0000 : 0x0000FF;
      std::memcpy(row + x * 4, &pixel, 4);
    }
  });
  const RECT onScreen{90, 40, 130, 80};
  EXPECT_EQ(primary->Blt(&onScreen, source.get(), nullptr, DDBLT_WAIT), DD_OK);  // no window yet: nowhere
  EXPECT_EQ(window.Pixel(0, 0), 0u);

  ASSERT_EQ(clipper->SetHWnd(0, window.handle()), DD_OK);
  const uint64_t presents = PresentCount();
  EXPECT_EQ(primary->Blt(&onScreen, source.get(), nullptr, DDBLT_WAIT), DD_OK);
  EXPECT_EQ(PresentCount(), presents + 1);
  const platform::WindowPixels shown = platform::ReadWindowPixels(window.handle());
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 30; ++x) {
      ASSERT_EQ(shown.pixels[y * 30 + x], x < 10 ? 0xFF0000u : 0x0000FFu) << x << "," << y;
    }
  }
}

TEST_F(DirectDraw, SurfaceDcDrawsWithGdiAndBlocksOtherUse) {
  auto surface = Make(PixelFormat::Rgb32, 6, 4);
  auto source = Make(PixelFormat::Rgb32, 6, 4);
  platform::HDC dc = nullptr;
  ASSERT_EQ(surface->GetDC(&dc), DD_OK);
  LockedArea area;
  EXPECT_EQ(surface->Lock(&area), DDERR_SURFACEBUSY);
  EXPECT_EQ(surface->Blt(nullptr, source.get(), nullptr, 0), DDERR_SURFACEBUSY);
  platform::HDC second;
  EXPECT_EQ(surface->GetDC(&second), DDERR_SURFACEBUSY);
  platform::HBRUSH brush = platform::CreateSolidBrush(platform::RGB(0x11, 0x22, 0x33));
  const RECT rect{1, 1, 3, 2};
  EXPECT_NE(platform::FillRect(dc, &rect, brush), 0);
  EXPECT_EQ(surface->ReleaseDC(nullptr), E_INVALIDARG);
  EXPECT_EQ(surface->ReleaseDC(dc), DD_OK);
  EXPECT_EQ(platform::FillRect(dc, &rect, brush), 0);  // a released DC is stale
  platform::DeleteObject(brush);
  EXPECT_EQ(At(*surface, 1, 1), 0x112233u);
  EXPECT_EQ(At(*surface, 2, 1), 0x112233u);
  EXPECT_EQ(At(*surface, 3, 1), 0u);
  EXPECT_EQ(At(*surface, 1, 2), 0u);

  auto yuv = Make(PixelFormat::Uyvy, 4, 4);
  EXPECT_EQ(yuv->GetDC(&dc), DDERR_INVALIDPIXELFORMAT);
}

TEST_F(DirectDraw, OverlappingBlitWithinOneSurfaceReadsTheOldPixels) {
  auto surface = Make(PixelFormat::Rgb32, 4, 1);
  Fill(*surface, [](uint8_t* row, int32_t) {
    const uint32_t pixels[4] = {1, 2, 3, 4};
    std::memcpy(row, pixels, 16);
  });
  const RECT from{0, 0, 3, 1};
  const RECT to{1, 0, 4, 1};
  ASSERT_EQ(surface->Blt(&to, surface.get(), &from, 0), DD_OK);
  EXPECT_EQ(At(*surface, 0, 0), 1u);
  EXPECT_EQ(At(*surface, 1, 0), 1u);
  EXPECT_EQ(At(*surface, 2, 0), 2u);
  EXPECT_EQ(At(*surface, 3, 0), 3u);
}

TEST_F(DirectDraw, ThreadsBlitFromOneSourceWhileSurfacesAreLost) {
  auto source = Make(PixelFormat::Uyvy, 64, 32);
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      std::unique_ptr<Surface> target;
      ASSERT_EQ(display_->CreateSurface(SurfaceDesc{false, 48, 24, PixelFormat::Rgb32, true}, &target), DD_OK);
      for (int i = 0; i < 300; ++i) {
        const HRESULT hr = target->Blt(nullptr, source.get(), nullptr, DDBLT_WAIT);
        if (hr == DDERR_SURFACELOST) {
          target->Restore();
          source->Restore();
        } else {
          ASSERT_EQ(hr, DD_OK);
        }
      }
      ++done;
    });
  }
  for (int i = 0; i < 50; ++i) LoseSurfaces(Lose::All);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(done.load(), 3);
}

}  // namespace
