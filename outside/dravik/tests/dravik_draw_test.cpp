#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dravik/dravik_api.h"
#include "platform/window.h"
#include "platform/window_surface.h"

namespace {

class DravikDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = platform::CreateMessageWindow([](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) {
      return platform::LRESULT{0};
    });
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { platform::DestroyWindow(window_); }
  platform::HWND window_ = nullptr;
};

// Left half one colour, right half another, both as Y0 U Y1 V pairs.
std::vector<uint8_t> TwoColourPicture(int32_t width, int32_t height, const uint8_t left[3], const uint8_t right[3]) {
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 2);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t pair = 0; pair < width / 2; ++pair) {
      const uint8_t* yuv = pair * 2 < width / 2 ? left : right;
      uint8_t* out = picture.data() + (static_cast<size_t>(y) * width + pair * 2) * 2;
      out[0] = yuv[0];
      out[1] = yuv[1];
      out[2] = yuv[0];
      out[3] = yuv[2];
    }
  }
  return picture;
}

TEST_F(DravikDraw, ColourPictureIsConvertedAndStretchedOverTheClientArea) {
  ASSERT_TRUE(platform::SetWindowClientSize(window_, 80, 30));
  const uint8_t red[3] = {81, 90, 240};
  const uint8_t white[3] = {235, 128, 128};
  const std::vector<uint8_t> picture = TwoColourPicture(8, 4, red, white);
  ASSERT_EQ(gdiDrawBuf(window_, picture.data(), 8, 4, DRAVIK_YUV422), DRAVIK_OK);
  const platform::WindowPixels shown = platform::ReadWindowPixels(window_);
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 80; ++x) {
      ASSERT_EQ(shown.pixels[y * 80 + x], x < 40 ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
    }
  }
}

TEST_F(DravikDraw, GreyPictureKeepsItsLevels) {
  ASSERT_TRUE(platform::SetWindowClientSize(window_, 3, 2));
  const std::vector<uint8_t> picture = {0, 100, 255, 16, 128, 235};
  ASSERT_EQ(gdiDrawBuf(window_, picture.data(), 3, 2, DRAVIK_GREY), DRAVIK_OK);
  const platform::WindowPixels shown = platform::ReadWindowPixels(window_);
  for (size_t i = 0; i < picture.size(); ++i) EXPECT_EQ(shown.pixels[i], picture[i] * 0x010101u) << i;
}

TEST_F(DravikDraw, OddWidthReadsNoMoreThanThePicture) {
  // Exactly width * height * 2 bytes on the heap: a read past the end shows up under ASan.
  ASSERT_TRUE(platform::SetWindowClientSize(window_, 5, 3));
  std::vector<uint8_t> picture(5 * 3 * 2, 128);
  for (size_t i = 0; i < picture.size(); i += 2) picture[i] = 235;
  ASSERT_EQ(gdiDrawBuf(window_, picture.data(), 5, 3, DRAVIK_YUV422), DRAVIK_OK);
  const platform::WindowPixels shown = platform::ReadWindowPixels(window_);
  for (uint32_t pixel : shown.pixels) EXPECT_EQ(pixel, 0xFFFFFFu);
}

TEST_F(DravikDraw, BadArgumentsAreRefusedAndDrawNothing) {
  ASSERT_TRUE(platform::SetWindowClientSize(window_, 4, 4));
  const uint64_t before = platform::WindowPixelsChangeCount(window_);
  const std::vector<uint8_t> picture(64, 200);
  struct Case {
    platform::HWND window;
    const uint8_t* picture;
    int32_t width, height, mode;
  };
  const Case cases[] = {
      {window_, nullptr, 2, 2, DRAVIK_GREY},          {window_, picture.data(), 0, 2, DRAVIK_GREY},
      {window_, picture.data(), 2, -1, DRAVIK_GREY},  {window_, picture.data(), 20000, 1, DRAVIK_GREY},
      {window_, picture.data(), 2, 2, 24},            {nullptr, picture.data(), 2, 2, DRAVIK_GREY},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gdiDrawBuf(c.window, c.picture, c.width, c.height, c.mode), DRAVIK_BAD_ARGUMENT);
  }
  EXPECT_EQ(platform::WindowPixelsChangeCount(window_), before);
}

TEST_F(DravikDraw, WindowWithoutClientAreaIsAFailedDraw) {
  const uint8_t picture[4] = {1, 2, 3, 4};
  EXPECT_EQ(gdiDrawBuf(window_, picture, 2, 2, DRAVIK_GREY), DRAVIK_DRAW_FAILED);
}

}  // namespace
