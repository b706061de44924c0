// Blits against a per-pixel reference: nearest source pixel with centres
// aligned, then the fixed-point BT.601 studio-range formula, over every blit
// shape and over every Y, U, V sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "directdraw_fixture.h"
#include "platform/directdraw.h"
#include "test_window.h"

namespace {

using namespace platform::dd;
using platform::RECT;
using platform_tests::TestWindow;

constexpr uint32_t kBackground = 0x123456;

struct Shape {
  const char* name;
  int32_t sourceWidth, sourceHeight;
  RECT from;
  bool toWindow;                     // the primary surface through a clipper, else an RGB32 surface
  int32_t targetWidth, targetHeight;
  RECT to;                           // in the target's (window: client) coordinates
};

// A source surface's pixels as the test wrote them, rows `pitch` bytes apart.
struct SourceBytes {
  PixelFormat format;
  int32_t pitch;
  std::vector<uint8_t> bytes;
};

uint32_t Clamped(int32_t sum) { return static_cast<uint32_t>(std::clamp(sum >> 8, 0, 255)); }

uint32_t ReferencePixel(const SourceBytes& s, int32_t x, int32_t y) {
  const uint8_t* row = s.bytes.data() + static_cast<size_t>(y) * s.pitch;
  if (s.format == PixelFormat::Rgb32) {
    return (uint32_t{row[4 * x + 2]} << 16) | (uint32_t{row[4 * x + 1]} << 8) | row[4 * x];
  }
  const uint8_t* pair = row + (x / 2) * 4;
  const bool uyvy = s.format == PixelFormat::Uyvy;
  const int32_t c = (uyvy ? pair[1 + 2 * (x % 2)] : pair[2 * (x % 2)]) - 16;
  const int32_t d = (uyvy ? pair[0] : pair[1]) - 128;
  const int32_t e = (uyvy ? pair[2] : pair[3]) - 128;
  return (Clamped(298 * c + 409 * e + 128) << 16) | (Clamped(298 * c - 100 * d - 208 * e + 128) << 8) |
         Clamped(298 * c + 516 * d + 128);
}

// The whole target as the reference blit leaves it over a background.
std::vector<uint32_t> ReferenceTarget(const Shape& shape, const SourceBytes& source) {
  std::vector<uint32_t> pixels(static_cast<size_t>(shape.targetWidth) * shape.targetHeight, kBackground);
  const int64_t fromWidth = shape.from.right - shape.from.left, fromHeight = shape.from.bottom - shape.from.top;
  const int64_t toWidth = shape.to.right - shape.to.left, toHeight = shape.to.bottom - shape.to.top;
  for (int32_t y = std::max(shape.to.top, 0); y < std::min(shape.to.bottom, shape.targetHeight); ++y) {
    const int64_t j = y - shape.to.top;
    const auto sy = static_cast<int32_t>(shape.from.top + (2 * j + 1) * fromHeight / (2 * toHeight));
    for (int32_t x = std::max(shape.to.left, 0); x < std::min(shape.to.right, shape.targetWidth); ++x) {
      const int64_t i = x - shape.to.left;
      const auto sx = static_cast<int32_t>(shape.from.left + (2 * i + 1) * fromWidth / (2 * toWidth));
      pixels[static_cast<size_t>(y) * shape.targetWidth + x] = ReferencePixel(source, sx, sy);
    }
  }
  return pixels;
}

const char* FormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::Uyvy:
      return "Uyvy";
    case PixelFormat::Yuy2:
      return "Yuy2";
    case PixelFormat::Rgb32:
      break;
  }
  return "Rgb32";
}

class DirectDrawStretch : public platform_tests::DirectDrawFixture {
 protected:
  // Random bytes over the whole surface, padding included.
  static SourceBytes FillRandomly(Surface& surface, uint32_t seed) {
    LockedArea area;
    EXPECT_EQ(surface.Lock(&area), DD_OK);
    std::mt19937 random(seed);
    for (uint8_t& byte : area.bytes) byte = static_cast<uint8_t>(random());
    SourceBytes copy{area.format, area.pitch, {area.bytes.begin(), area.bytes.end()}};
    EXPECT_EQ(surface.Unlock(), DD_OK);
    return copy;
  }

  static std::vector<uint32_t> ReadSurface(Surface& surface) {
    LockedArea area;
    EXPECT_EQ(surface.Lock(&area), DD_OK);
    std::vector<uint32_t> pixels(static_cast<size_t>(area.width) * area.height);
    for (int32_t y = 0; y < area.height; ++y) {
      std::memcpy(pixels.data() + static_cast<size_t>(y) * area.width, area.bytes.data() + y * area.pitch,
                  static_cast<size_t>(area.width) * 4);
    }
    EXPECT_EQ(surface.Unlock(), DD_OK);
    return pixels;
  }

  std::vector<uint32_t> BlitToSurface(const Shape& shape, Surface& source) {
    auto target = Make(PixelFormat::Rgb32, shape.targetWidth, shape.targetHeight);
    EXPECT_EQ(target->ColorFill(nullptr, kBackground), DD_OK);
    EXPECT_EQ(target->Blt(&shape.to, &source, &shape.from, DDBLT_WAIT), DD_OK);
    return ReadSurface(*target);
  }

  std::vector<uint32_t> BlitToWindow(const Shape& shape, Surface& source) {
    TestWindow window(shape.targetWidth, shape.targetHeight);
    const platform::POINT origin{300, 200};
    EXPECT_TRUE(platform::SetWindowScreenOrigin(window.handle(), origin));
    std::unique_ptr<Surface> primary;
    std::shared_ptr<Clipper> clipper;
    EXPECT_EQ(display_->CreateSurface(SurfaceDesc{true}, &primary), DD_OK);
    EXPECT_EQ(display_->CreateClipper(0, &clipper), DD_OK);
    EXPECT_EQ(clipper->SetHWnd(0, window.handle()), DD_OK);
    EXPECT_EQ(primary->SetClipper(clipper), DD_OK);
    const RECT client{origin.x, origin.y, origin.x + shape.targetWidth, origin.y + shape.targetHeight};
    EXPECT_EQ(primary->ColorFill(&client, kBackground), DD_OK);
    const RECT onScreen{shape.to.left + origin.x, shape.to.top + origin.y, shape.to.right + origin.x,
                        shape.to.bottom + origin.y};
    EXPECT_EQ(primary->Blt(&onScreen, &source, &shape.from, DDBLT_WAIT), DD_OK);
    return platform::ReadWindowPixels(window.handle()).pixels;
  }
};

TEST_F(DirectDrawStretch, EveryShapeAndFormatGivesTheReferencePixels) {
  const Shape shapes[] = {
      {"2:1 both ways", 720, 576, {0, 0, 720, 576}, false, 360, 288, {0, 0, 360, 288}},
      {"2:1 from column 3: first pixels of pairs", 70, 40, {3, 1, 67, 33}, false, 40, 20, {4, 2, 36, 18}},
      {"2:1 from column 4: second pixels of pairs", 70, 40, {4, 1, 68, 33}, false, 40, 20, {3, 2, 35, 18}},
      {"same size, odd width", 37, 9, {0, 0, 37, 9}, false, 37, 9, {0, 0, 37, 9}},
      {"same size from an odd column", 45, 10, {3, 1, 40, 8}, false, 45, 10, {2, 1, 39, 8}},
      {"39 columns over 40", 48, 6, {1, 0, 40, 6}, false, 40, 6, {0, 0, 40, 6}},
      {"149 columns over 150", 160, 4, {2, 0, 151, 4}, false, 150, 4, {0, 0, 150, 4}},
      {"3:1 down", 99, 30, {0, 0, 99, 30}, false, 33, 10, {0, 0, 33, 10}},
      {"101x77 to 43x31", 101, 77, {0, 0, 101, 77}, false, 43, 31, {0, 0, 43, 31}},
      {"2:3 up", 40, 20, {0, 0, 40, 20}, false, 60, 30, {0, 0, 60, 30}},
      {"odd up", 7, 5, {0, 0, 7, 5}, false, 23, 17, {0, 0, 23, 17}},
      {"down across, up along", 50, 10, {1, 0, 49, 10}, false, 20, 33, {0, 0, 20, 33}},
      {"one source pixel", 9, 9, {5, 3, 6, 4}, false, 11, 6, {1, 1, 10, 5}},
      {"window, clipped on every side", 64, 48, {0, 0, 64, 48}, true, 40, 30, {-10, -7, 50, 37}},
      {"window, 2:1 cut at an odd column", 64, 48, {0, 0, 64, 48}, true, 30, 24, {-3, 0, 29, 24}},
      {"window, same size cut at an odd column", 64, 48, {0, 0, 64, 48}, true, 50, 40, {-5, -3, 59, 45}},
      {"window, far larger than the window", 16, 16, {2, 2, 15, 13}, true, 40, 30, {-1000, -900, 1041, 1033}},
      {"window, 400 columns over 404 cut at the left", 410, 6, {3, 0, 403, 6}, true, 300, 6, {-130, 0, 274, 6}},
      {"window, 720x576 into 352x288", 720, 576, {0, 0, 720, 576}, true, 352, 288, {0, 0, 352, 288}},
  };
  uint32_t seed = 1;
  for (PixelFormat format : {PixelFormat::Uyvy, PixelFormat::Yuy2, PixelFormat::Rgb32}) {
    SCOPED_TRACE(FormatName(format));
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(shape.name);
      auto source = Make(format, shape.sourceWidth, shape.sourceHeight);
      const SourceBytes bytes = FillRandomly(*source, seed++);
      const std::vector<uint32_t> shown =
          shape.toWindow ? BlitToWindow(shape, *source) : BlitToSurface(shape, *source);
      const std::vector<uint32_t> expected = ReferenceTarget(shape, bytes);
      ASSERT_EQ(shown.size(), expected.size());
      for (size_t i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(shown[i], expected[i]) << "x " << i % shape.targetWidth << ", y " << i / shape.targetWidth;
      }
    }
  }
}


TEST_F(DirectDrawStretch, EverySampleConvertsByTheFormula) {
  // One blit per U: row v holds V = v, and Y runs 0..255 along every row.
  auto source = Make(PixelFormat::Uyvy, 256, 256);
  auto target = Make(PixelFormat::Rgb32, 256, 256);
  for (int32_t u = 0; u < 256; ++u) {
    LockedArea area;
    ASSERT_EQ(source->Lock(&area), DD_OK);
    for (int32_t v = 0; v < 256; ++v) {
      uint8_t* row = area.bytes.data() + static_cast<size_t>(v) * area.pitch;
      for (int32_t pair = 0; pair < 128; ++pair) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(2 * pair), static_cast<uint8_t>(v),
                                  static_cast<uint8_t>(2 * pair + 1)};
        std::memcpy(row + pair * 4, bytes, 4);
      }
    }
    const SourceBytes bytes{area.format, area.pitch, {area.bytes.begin(), area.bytes.end()}};
    ASSERT_EQ(source->Unlock(), DD_OK);
    ASSERT_EQ(target->Blt(nullptr, source.get(), nullptr, DDBLT_WAIT), DD_OK);
    const std::vector<uint32_t> shown = ReadSurface(*target);
    for (int32_t v = 0; v < 256; ++v) {
      for (int32_t y = 0; y < 256; ++y) {
        ASSERT_EQ(shown[static_cast<size_t>(v) * 256 + y], ReferencePixel(bytes, y, v))
            << "Y " << y << ", U " << u << ", V " << v;
      }
    }
  }
}

}  // namespace
