#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi.h"
#include "test_window.h"

namespace {

using platform_tests::TestWindow;

constexpr uint32_t kInk = 0x98316F;     // text colour as a pixel
constexpr uint32_t kPaper = 0xEAD999;   // background colour as a pixel
constexpr platform::COLORREF kInkColour = platform::RGB(0x98, 0x31, 0x6F);
constexpr platform::COLORREF kPaperColour = platform::RGB(0xEA, 0xD9, 0x99);

// Bounding box of the pixels of one colour.
platform::RECT BoxOf(const platform::WindowPixels& shown, uint32_t pixel) {
  platform::RECT box{shown.width, shown.height, 0, 0};
  for (int32_t y = 0; y < shown.height; ++y) {
    for (int32_t x = 0; x < shown.width; ++x) {
      if (shown.pixels[y * shown.width + x] != pixel) continue;
      box = platform::RECT{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
    }
  }
  return box;
}

bool operator==(const platform::RECT& a, const platform::RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class FakeFontText : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetFakeFontForTests(8, 10); }
  void TearDown() override { platform::SetFakeFontForTests(0, 0); }
};

TEST_F(FakeFontText, MetricsFollowTheFontHeight) {
  TestWindow window(10, 10);
  platform::HDC dc = platform::GetDC(window.handle());
  struct Case {
    int32_t height;
    int32_t expected;
  };
  for (const Case& c : {Case{-20, 20}, Case{12, 12}, Case{0, 10}}) {
    platform::HFONT font = platform::CreateFontA(c.height, 0, 0, 0, platform::FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "");
    platform::HGDIOBJ old = platform::SelectObject(dc, font);
    platform::TEXTMETRICA metrics;
    ASSERT_TRUE(platform::GetTextMetricsA(dc, &metrics));
    EXPECT_EQ(metrics.tmHeight, c.expected) << c.height;
    platform::SIZE extent;
    ASSERT_TRUE(platform::GetTextExtentPoint32A(dc, "Звук", -1, &extent));  // four letters, eight bytes
    EXPECT_EQ(extent.cx, 32);
    EXPECT_EQ(extent.cy, c.expected);
    platform::SelectObject(dc, old);
    platform::DeleteObject(font);
  }
  platform::ReleaseDC(window.handle(), dc);
}

TEST_F(FakeFontText, CentredSingleLineLandsWhereTheLayoutSays) {
  TestWindow window(800, 600);
  platform::HDC dc = platform::GetDC(window.handle());
  platform::HFONT font = platform::CreateFontA(-96, 0, 0, 0, platform::FW_BOLD, 0, 0, 0, platform::RUSSIAN_CHARSET,
                                               0, 0, 0, 0, "");
  platform::HGDIOBJ old = platform::SelectObject(dc, font);
  platform::SetTextColor(dc, kInkColour);
  platform::SetBkColor(dc, kPaperColour);
  platform::RECT box{200, 250, 600, 350};
  const int height = platform::DrawTextA(dc, "Звук", -1, &box,
                                         platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_CENTER);
  // Text 32 x 96 centred in 400 x 100: at 384, 252; the answer is the offset to its bottom.
  EXPECT_EQ(height, 98);
  const platform::WindowPixels shown = platform::ReadWindowPixels(window.handle());
  EXPECT_TRUE(BoxOf(shown, kInk) == (platform::RECT{384, 252, 416, 348}));
  EXPECT_EQ(BoxOf(shown, kPaper).right, 0);  // fully covered by the cells
  platform::SelectObject(dc, old);
  platform::DeleteObject(font);
  platform::ReleaseDC(window.handle(), dc);
}

TEST_F(FakeFontText, OpaqueModeFillsTheSpacesAndTransparentDoesNot) {
  for (int mode : {platform::OPAQUE, platform::TRANSPARENT}) {
    TestWindow window(100, 20);
    platform::HDC dc = platform::GetDC(window.handle());
    platform::SetTextColor(dc, kInkColour);
    platform::SetBkColor(dc, kPaperColour);
    platform::SetBkMode(dc, mode);
    ASSERT_TRUE(platform::TextOutA(dc, 5, 2, "a b", -1));
    platform::ReleaseDC(window.handle(), dc);
    EXPECT_EQ(window.Pixel(5, 2), kInk);
    EXPECT_EQ(window.Pixel(13, 2), mode == platform::OPAQUE ? kPaper : 0u);
    EXPECT_EQ(window.Pixel(21, 11), kInk);
    EXPECT_EQ(window.Pixel(29, 2), 0u);
    EXPECT_EQ(window.Pixel(5, 12), 0u);
  }
}

struct LayoutCase {
  const char* text;
  uint32_t format;
  int32_t width;  // of the rectangle
  int32_t right, bottom;
};

class FakeFontLayout : public FakeFontText, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(FakeFontLayout, CalcRectMeasuresTheLines) {
  const LayoutCase c = GetParam();
  TestWindow window(10, 10);
  platform::HDC dc = platform::GetDC(window.handle());
  const uint64_t before = platform::WindowPixelsChangeCount(window.handle());
  platform::RECT rect{10, 20, 10 + c.width, 1000};
  const int height = platform::DrawTextA(dc, c.text, -1, &rect, c.format | platform::DT_CALCRECT);
  EXPECT_EQ(rect.right, c.right);
  EXPECT_EQ(rect.bottom, c.bottom);
  EXPECT_EQ(height, c.bottom - 20);
  EXPECT_EQ(platform::WindowPixelsChangeCount(window.handle()), before);
  platform::ReleaseDC(window.handle(), dc);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FakeFontLayout,
    ::testing::Values(LayoutCase{"abc", platform::DT_SINGLELINE, 100, 34, 30},
                      LayoutCase{"ab\ncdef", 0, 100, 42, 40},
                      LayoutCase{"ab\r\ncdef", platform::DT_SINGLELINE, 100, 58, 30},
                      LayoutCase{"aa bb cc", platform::DT_WORDBREAK, 40, 50, 40},
                      LayoutCase{"aa bb cc", platform::DT_WORDBREAK, 39, 26, 50},
                      LayoutCase{"longword x", platform::DT_WORDBREAK, 16, 74, 40},
                      LayoutCase{"", 0, 100, 10, 20}));

TEST_F(FakeFontText, DrawingClipsToTheRectangleUnlessNoClip) {
  for (uint32_t noClip : {0u, platform::DT_NOCLIP}) {
    TestWindow window(100, 30);
    platform::HDC dc = platform::GetDC(window.handle());
    platform::SetTextColor(dc, kInkColour);
    platform::SetBkMode(dc, platform::TRANSPARENT);
    platform::RECT rect{0, 0, 20, 5};
    EXPECT_EQ(platform::DrawTextA(dc, "abcd", -1, &rect, noClip), 10);
    platform::ReleaseDC(window.handle(), dc);
    const platform::RECT expected = noClip != 0 ? platform::RECT{0, 0, 32, 10} : platform::RECT{0, 0, 20, 5};
    EXPECT_TRUE(BoxOf(platform::ReadWindowPixels(window.handle()), kInk) == expected) << noClip;
  }
}

TEST_F(FakeFontText, RightAlignedLinesEndAtTheRightEdge) {
  TestWindow window(100, 30);
  platform::HDC dc = platform::GetDC(window.handle());
  platform::SetTextColor(dc, kInkColour);
  platform::RECT rect{10, 0, 90, 30};
  EXPECT_EQ(platform::DrawTextA(dc, "ab\nc", -1, &rect, platform::DT_RIGHT), 20);
  platform::ReleaseDC(window.handle(), dc);
  const platform::WindowPixels shown = platform::ReadWindowPixels(window.handle());
  EXPECT_TRUE(BoxOf(shown, kInk) == (platform::RECT{74, 0, 90, 20}));
  EXPECT_EQ(window.Pixel(74, 15), 0u);  // the second line and its background start at 82
  EXPECT_EQ(window.Pixel(82, 15), kInk);
}

TEST_F(FakeFontText, TextInAMemoryBitmapReadsBackWithItsPixels) {
  platform::HDC dc = platform::CreateCompatibleDC(nullptr);
  platform::HBITMAP bitmap = platform::CreateCompatibleBitmap(dc, 40, 20);
  platform::HGDIOBJ old = platform::SelectObject(dc, bitmap);
  platform::HFONT font = platform::CreateFontA(10, 0, 0, 0, platform::FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  platform::SelectObject(dc, font);
  platform::SetBkMode(dc, platform::TRANSPARENT);
  platform::SetTextColor(dc, kInkColour);
  ASSERT_TRUE(platform::TextOutA(dc, 3, 4, "ab", -1));

  std::vector<uint32_t> pixels(40 * 20);
  ASSERT_TRUE(platform::GetBitmapPixels(bitmap, pixels));
  EXPECT_EQ(pixels[4 * 40 + 3], kInk);
  EXPECT_EQ(pixels[13 * 40 + 18], kInk);
  EXPECT_EQ(pixels[14 * 40 + 3], 0u);
  EXPECT_EQ(pixels[4 * 40 + 19], 0u);
  std::vector<uint32_t> tooSmall(40 * 20 - 1);
  EXPECT_FALSE(platform::GetBitmapPixels(bitmap, tooSmall));

  platform::SelectObject(dc, old);
  platform::DeleteDC(dc);
  platform::DeleteObject(bitmap);
  platform::DeleteObject(font);
  EXPECT_FALSE(platform::GetBitmapPixels(bitmap, pixels));
}

TEST(FreeTypeText, HeightsFollowTheWindowsRules) {
  TestWindow window(10, 10);
  platform::HDC dc = platform::GetDC(window.handle());
  platform::HFONT cell = platform::CreateFontA(20, 0, 0, 0, platform::FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "");
  platform::HFONT character = platform::CreateFontA(-20, 0, 0, 0, platform::FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "");
  platform::TEXTMETRICA metrics;
  platform::HGDIOBJ old = platform::SelectObject(dc, cell);
  ASSERT_TRUE(platform::GetTextMetricsA(dc, &metrics));
  EXPECT_EQ(metrics.tmHeight, 20);
  EXPECT_EQ(metrics.tmAscent + metrics.tmDescent, 20);
  platform::SelectObject(dc, character);
  ASSERT_TRUE(platform::GetTextMetricsA(dc, &metrics));
  EXPECT_GT(metrics.tmHeight, 20);
  EXPECT_EQ(metrics.tmInternalLeading, metrics.tmHeight - 20);
  platform::SelectObject(dc, old);
  platform::DeleteObject(cell);
  platform::DeleteObject(character);
  platform::ReleaseDC(window.handle(), dc);
}

TEST(FreeTypeText, CyrillicIsDrawnInsideTheRectangleOnly) {
  TestWindow window(200, 60);
  platform::HDC dc = platform::GetDC(window.handle());
  platform::HFONT font = platform::CreateFontA(-24, 0, 0, 0, platform::FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "");
  platform::HGDIOBJ old = platform::SelectObject(dc, font);
  platform::SetTextColor(dc, platform::RGB(255, 255, 255));
  platform::SetBkMode(dc, platform::TRANSPARENT);
  platform::SIZE extent;
  ASSERT_TRUE(platform::GetTextExtentPoint32A(dc, "Звук", -1, &extent));
  EXPECT_GT(extent.cx, 40);
  platform::RECT rect{10, 10, 190, 50};
  EXPECT_GT(platform::DrawTextA(dc, "Звук", -1, &rect, 0), 0);
  platform::SelectObject(dc, old);
  platform::DeleteObject(font);
  platform::ReleaseDC(window.handle(), dc);

  const platform::WindowPixels shown = platform::ReadWindowPixels(window.handle());
  int lit = 0;
  for (int32_t y = 0; y < shown.height; ++y) {
    for (int32_t x = 0; x < shown.width; ++x) {
      const uint32_t pixel = shown.pixels[y * shown.width + x];
      if (pixel == 0) continue;
      ++lit;
      EXPECT_TRUE(x >= 10 && x < 10 + extent.cx + 2 && y >= 10 && y < 10 + extent.cy) << x << "," << y;
      EXPECT_EQ(pixel, (pixel & 0xFF) * 0x010101u);  // white blended over black stays grey
    }
  }
  EXPECT_GT(lit, 100);
}

}  // namespace
