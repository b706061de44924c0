#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi.h"
#include "test_window.h"

namespace {

using platform_tests::TestWindow;

// A DIB whose every pixel has its own colour: 0x00RRGGBB = row * 0x10000 + column * 0x100 + 0x7F.
uint32_t Expected(int32_t column, int32_t row) { return static_cast<uint32_t>(row * 0x10000 + column * 0x100 + 0x7F); }

struct Dib {
  platform::BITMAPINFO info{};
  std::vector<uint8_t> bits;
};

// 8-bit pictures use a palette whose entry i is the colour of pixel i.
Dib MakeDib(int32_t width, int32_t height, int bitCount, bool topDown) {
  Dib dib;
  dib.info.bmiHeader.biWidth = width;
  dib.info.bmiHeader.biHeight = topDown ? -height : height;
  dib.info.bmiHeader.biBitCount = static_cast<uint16_t>(bitCount);
  const size_t stride = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
  dib.bits.assign(stride * height, 0xEE);  // padding bytes are garbage on purpose
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* line = dib.bits.data() + stride * static_cast<size_t>(topDown ? row : height - 1 - row);
    for (int32_t column = 0; column < width; ++column) {
      const uint32_t colour = Expected(column, row);
      if (bitCount == 8) {
        const int index = row * width + column;
        line[column] = static_cast<uint8_t>(index);
        dib.info.bmiColors[index] = platform::RGBQUAD{static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                                      static_cast<uint8_t>(colour >> 16), 0};
      } else {
        uint8_t* p = line + column * (bitCount / 8);
        p[0] = static_cast<uint8_t>(colour);
        p[1] = static_cast<uint8_t>(colour >> 8);
        p[2] = static_cast<uint8_t>(colour >> 16);
      }
    }
  }
  return dib;
}

struct DibCase {
  int bitCount;
  bool topDown;
};

class StretchDIBitsRowOrder : public ::testing::TestWithParam<DibCase> {};

TEST_P(StretchDIBitsRowOrder, ShowsEveryPixelUprightAtOneToOne) {
  const DibCase c = GetParam();
  TestWindow window(5, 3);
  const Dib dib = MakeDib(5, 3, c.bitCount, c.topDown);
  platform::HDC dc = platform::GetDC(window.handle());
  ASSERT_EQ(platform::StretchDIBits(dc, 0, 0, 5, 3, 0, 0, 5, 3, dib.bits, &dib.info, platform::DIB_RGB_COLORS,
                                    platform::SRCCOPY),
            3);
  EXPECT_EQ(platform::ReleaseDC(window.handle(), dc), 1);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(window.Pixel(x, y), Expected(x, y)) << x << "," << y;
  }
}

TEST_P(StretchDIBitsRowOrder, SourceRectangleCountsYFromTheBottomForBottomUpDibs) {
  const DibCase c = GetParam();
  TestWindow window(2, 2);
  const Dib dib = MakeDib(5, 4, c.bitCount, c.topDown);
  platform::HDC dc = platform::GetDC(window.handle());
  // Rows 0..1 from the first stored row: the top rows when top-down, the bottom ones when bottom-up.
  ASSERT_EQ(platform::StretchDIBits(dc, 0, 0, 2, 2, 1, 0, 2, 2, dib.bits, &dib.info, platform::DIB_RGB_COLORS,
                                    platform::SRCCOPY),
            2);
  platform::ReleaseDC(window.handle(), dc);
  const int32_t firstRow = c.topDown ? 0 : 2;
  EXPECT_EQ(window.Pixel(0, 0), Expected(1, firstRow));
  EXPECT_EQ(window.Pixel(1, 1), Expected(2, firstRow + 1));
}

INSTANTIATE_TEST_SUITE_P(Formats, StretchDIBitsRowOrder,
                         ::testing::Values(DibCase{8, true}, DibCase{8, false}, DibCase{24, true},
                                           DibCase{24, false}, DibCase{32, true}, DibCase{32, false}));

TEST(StretchDIBits, StretchesByNearestPixelAndClipsToTheWindow) {
  TestWindow window(6, 6);
  const Dib dib = MakeDib(2, 2, 24, true);
  platform::HDC dc = platform::GetDC(window.handle());
  // Doubled, placed 1 pixel past the top-left corner of the window.
  ASSERT_EQ(platform::StretchDIBits(dc, -1, -1, 4, 4, 0, 0, 2, 2, dib.bits, &dib.info, platform::DIB_RGB_COLORS,
                                    platform::SRCCOPY),
            2);
  platform::ReleaseDC(window.handle(), dc);
  EXPECT_EQ(window.Pixel(0, 0), Expected(0, 0));
  EXPECT_EQ(window.Pixel(1, 0), Expected(1, 0));
  EXPECT_EQ(window.Pixel(2, 2), Expected(1, 1));
  EXPECT_EQ(window.Pixel(3, 3), 0u);
}

TEST(StretchDIBits, BadDibsAndArgumentsDrawNothing) {
  TestWindow window(4, 4);
  platform::HDC dc = platform::GetDC(window.handle());
  const uint64_t before = platform::WindowPixelsChangeCount(window.handle());
  const Dib good = MakeDib(3, 3, 24, false);
  struct Case {
    const char* what;
    Dib dib;
  };
  std::vector<Case> cases;
  cases.push_back({"bits one byte short", good});
  cases.back().dib.bits.pop_back();
  cases.push_back({"16 bits", good});
  cases.back().dib.info.bmiHeader.biBitCount = 16;
  cases.push_back({"compressed", good});
  cases.back().dib.info.bmiHeader.biCompression = 1;
  cases.push_back({"zero width", good});
  cases.back().dib.info.bmiHeader.biWidth = 0;
  cases.push_back({"huge", good});
  cases.back().dib.info.bmiHeader.biWidth = 1 << 20;
  cases.back().dib.info.bmiHeader.biHeight = 1 << 20;
  cases.push_back({"palette too long", MakeDib(3, 3, 8, true)});
  cases.back().dib.info.bmiHeader.biClrUsed = 257;
  for (const Case& c : cases) {
    EXPECT_EQ(platform::StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 3, 3, c.dib.bits, &c.dib.info, platform::DIB_RGB_COLORS,
                                      platform::SRCCOPY),
              0)
        << c.what;
  }
  EXPECT_EQ(platform::StretchDIBits(dc, 0, 0, 0, 4, 0, 0, 3, 3, good.bits, &good.info, platform::DIB_RGB_COLORS,
                                    platform::SRCCOPY),
            0);
  EXPECT_EQ(platform::StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 3, -3, good.bits, &good.info, platform::DIB_RGB_COLORS,
                                    platform::SRCCOPY),
            0);
  EXPECT_EQ(platform::StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 3, 3, good.bits, nullptr, platform::DIB_RGB_COLORS,
                                    platform::SRCCOPY),
            0);
  EXPECT_EQ(platform::WindowPixelsChangeCount(window.handle()), before);
  platform::ReleaseDC(window.handle(), dc);
  EXPECT_EQ(platform::StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 3, 3, good.bits, &good.info, platform::DIB_RGB_COLORS,
                                    platform::SRCCOPY),
            0);
}

TEST(StretchDIBits, SourcePixelsOutsideTheDibLeaveTheWindowAlone) {
  TestWindow window(4, 1);
  const Dib dib = MakeDib(2, 1, 24, true);
  platform::HDC dc = platform::GetDC(window.handle());
  ASSERT_EQ(platform::StretchDIBits(dc, 0, 0, 4, 1, 0, 0, 4, 1, dib.bits, &dib.info, platform::DIB_RGB_COLORS,
                                    platform::SRCCOPY),
            1);
  platform::ReleaseDC(window.handle(), dc);
  EXPECT_EQ(window.Pixel(1, 0), Expected(1, 0));
  EXPECT_EQ(window.Pixel(2, 0), 0u);
}

TEST(StretchBlt, HalftoneBlendsAndOtherModesTakeTheNearestPixel) {
  TestWindow window(8, 1);
  platform::HDC memory = platform::CreateCompatibleDC(nullptr);
  platform::HBITMAP bitmap = platform::CreateCompatibleBitmap(memory, 2, 1);
  platform::HGDIOBJ old = platform::SelectObject(memory, bitmap);
  ASSERT_NE(old, nullptr);
  platform::HBRUSH white = platform::CreateSolidBrush(platform::RGB(255, 255, 255));
  const platform::RECT right{1, 0, 2, 1};
  platform::FillRect(memory, &right, white);

  platform::HDC dc = platform::GetDC(window.handle());
  ASSERT_TRUE(platform::StretchBlt(dc, 0, 0, 8, 1, memory, 0, 0, 2, 1, platform::SRCCOPY));
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(window.Pixel(x, 0), x < 4 ? 0u : 0xFFFFFFu);

  EXPECT_EQ(platform::SetStretchBltMode(dc, platform::HALFTONE), platform::BLACKONWHITE);
  ASSERT_TRUE(platform::StretchBlt(dc, 0, 0, 8, 1, memory, 0, 0, 2, 1, platform::SRCCOPY));
  EXPECT_EQ(window.Pixel(0, 0), 0u);
  EXPECT_EQ(window.Pixel(7, 0), 0xFFFFFFu);
  uint32_t previous = 0;
  for (int32_t x = 2; x < 6; ++x) {
    const uint32_t level = window.Pixel(x, 0) & 0xFF;
    EXPECT_GT(level, previous) << x;
    EXPECT_LT(level, 255u) << x;
    EXPECT_EQ(window.Pixel(x, 0), level * 0x010101u);
    previous = level;
  }
  EXPECT_FALSE(platform::StretchBlt(dc, 0, 0, 8, 1, memory, 0, 0, 2, 1, 0x00EE0086));  // only SRCCOPY
  EXPECT_FALSE(platform::StretchBlt(dc, 0, 0, 8, 1, memory, 0, 0, 0, 1, platform::SRCCOPY));

  platform::ReleaseDC(window.handle(), dc);
  platform::SelectObject(memory, old);
  platform::DeleteDC(memory);
  platform::DeleteObject(bitmap);
  platform::DeleteObject(white);
}

TEST(BitBlt, CopiesWithinOneWindowFromTheOldPixels) {
  TestWindow window(4, 1);
  platform::DrawIntoWindow(window.handle(), [](const platform::PixelView& view) {
    for (int32_t x = 0; x < 4; ++x) view.pixels[x] = static_cast<uint32_t>(x + 1);
  });
  platform::HDC dc = platform::GetDC(window.handle());
  ASSERT_TRUE(platform::BitBlt(dc, 1, 0, 3, 1, dc, 0, 0, platform::SRCCOPY));
  platform::ReleaseDC(window.handle(), dc);
  const platform::WindowPixels shown = platform::ReadWindowPixels(window.handle());
  EXPECT_EQ(shown.pixels, (std::vector<uint32_t>{1, 1, 2, 3}));
}

TEST(GdiObjects, SelectionRulesAndLeaks) {
  const size_t baseline = platform::LiveGdiObjectCount();
  TestWindow window(4, 4);
  platform::HDC first = platform::CreateCompatibleDC(nullptr);
  platform::HDC second = platform::CreateCompatibleDC(nullptr);
  platform::HBITMAP bitmap = platform::CreateCompatibleBitmap(first, 3, 2);
  platform::SIZE size;
  ASSERT_TRUE(platform::GetBitmapSize(bitmap, &size));
  EXPECT_EQ(size.cx, 3);
  EXPECT_EQ(size.cy, 2);
  EXPECT_EQ(platform::CreateCompatibleBitmap(first, 0, 2), nullptr);

  platform::HGDIOBJ old = platform::SelectObject(first, bitmap);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(platform::SelectObject(second, bitmap), nullptr);  // already in another DC
  platform::HDC windowDc = platform::GetDC(window.handle());
  EXPECT_EQ(platform::SelectObject(windowDc, bitmap), nullptr);  // not a memory DC
  EXPECT_FALSE(platform::DeleteObject(bitmap));                  // still selected
  EXPECT_EQ(platform::SelectObject(first, old), bitmap);
  EXPECT_TRUE(platform::DeleteObject(bitmap));
  EXPECT_FALSE(platform::DeleteObject(bitmap));  // stale
  EXPECT_EQ(platform::SelectObject(first, bitmap), nullptr);

  EXPECT_EQ(platform::ReleaseDC(nullptr, windowDc), 0);  // wrong window
  EXPECT_EQ(platform::ReleaseDC(window.handle(), windowDc), 1);
  EXPECT_EQ(platform::ReleaseDC(window.handle(), windowDc), 0);
  EXPECT_TRUE(platform::DeleteDC(first));
  EXPECT_TRUE(platform::DeleteDC(second));
  EXPECT_EQ(platform::GetDC(nullptr), nullptr);
  EXPECT_EQ(platform::LiveGdiObjectCount(), baseline);
}

TEST(GdiObjects, FillRectClipsToTheTarget) {
  TestWindow window(4, 3);
  platform::HDC dc = platform::GetDC(window.handle());
  platform::HBRUSH brush = platform::CreateSolidBrush(platform::RGB(1, 2, 3));
  const platform::RECT rect{-5, 1, 100, 2};
  EXPECT_NE(platform::FillRect(dc, &rect, brush), 0);
  const platform::RECT inverted{3, 3, 1, 1};
  EXPECT_NE(platform::FillRect(dc, &inverted, brush), 0);
  EXPECT_EQ(platform::FillRect(dc, &rect, nullptr), 0);
  platform::ReleaseDC(window.handle(), dc);
  platform::DeleteObject(brush);
  const platform::WindowPixels shown = platform::ReadWindowPixels(window.handle());
  EXPECT_EQ(shown.pixels,
            (std::vector<uint32_t>{0, 0, 0, 0, 0x010203, 0x010203, 0x010203, 0x010203, 0, 0, 0, 0}));
}

}  // namespace
