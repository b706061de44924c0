#include "platform/window_surface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "test_window.h"

namespace {

using platform_tests::TestWindow;

TEST(WindowSurface, HandlesThatAreNotWindowsAreRefused) {
  platform::HWND gone;
  {
    TestWindow window(4, 4);
    gone = window.handle();
  }
  for (platform::HWND handle : {platform::HWND{nullptr}, gone}) {
    platform::RECT rect{1, 2, 3, 4};
    EXPECT_FALSE(platform::SetWindowClientSize(handle, 10, 10));
    EXPECT_FALSE(platform::GetClientRect(handle, &rect));
    EXPECT_EQ(rect.right, 3);
    EXPECT_EQ(platform::ReadWindowPixels(handle).pixels.size(), 0u);
    EXPECT_FALSE(platform::DrawIntoWindow(handle, [](const platform::PixelView&) { FAIL(); }));
  }
}

TEST(WindowSurface, ResizeKeepsTheOverlapAndBlackensNewPixels) {
  TestWindow window(3, 2);
  platform::DrawIntoWindow(window.handle(), [](const platform::PixelView& view) {
    for (int32_t y = 0; y < view.height; ++y) {
      for (int32_t x = 0; x < view.width; ++x) view.pixels[y * view.stride + x] = 0x100 * y + x + 1;
    }
  });
  ASSERT_TRUE(platform::SetWindowClientSize(window.handle(), 2, 3));
  platform::RECT rect;
  ASSERT_TRUE(platform::GetClientRect(window.handle(), &rect));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 2);
  EXPECT_EQ(rect.bottom, 3);
  const platform::WindowPixels shown = platform::ReadWindowPixels(window.handle());
  EXPECT_EQ(shown.pixels, (std::vector<uint32_t>{0x001, 0x002, 0x101, 0x102, 0, 0}));
}

TEST(WindowSurface, SizesOutsideTheLimitsAreRefused) {
  TestWindow window(5, 5);
  EXPECT_FALSE(platform::SetWindowClientSize(window.handle(), -1, 5));
  EXPECT_FALSE(platform::SetWindowClientSize(window.handle(), 5, platform::kMaxClientExtent + 1));
  EXPECT_TRUE(platform::SetWindowClientSize(window.handle(), 0, 0));
  EXPECT_EQ(platform::ReadWindowPixels(window.handle()).pixels.size(), 0u);
}

TEST(WindowSurface, ChangesBumpTheCounterAndCallTheHook) {
  TestWindow window(2, 2);
  int hooked = 0;
  platform::SetWindowPixelsChangedHook(window.handle(), [&] { ++hooked; });
  const uint64_t before = platform::WindowPixelsChangeCount(window.handle());
  platform::DrawIntoWindow(window.handle(), [](const platform::PixelView&) {});
  platform::SetWindowClientSize(window.handle(), 3, 3);
  platform::SetWindowClientSize(window.handle(), 3, 3);  // same size: no change
  EXPECT_EQ(platform::WindowPixelsChangeCount(window.handle()), before + 2);
  EXPECT_EQ(hooked, 2);
  platform::SetWindowPixelsChangedHook(window.handle(), {});
  platform::DrawIntoWindow(window.handle(), [](const platform::PixelView&) {});
  EXPECT_EQ(hooked, 2);
}

TEST(WindowSurface, ClientToScreenAddsTheOrigin) {
  TestWindow window(2, 2);
  platform::POINT point{3, 4};
  ASSERT_TRUE(platform::ClientToScreen(window.handle(), &point));
  EXPECT_EQ(point.x, 3);
  ASSERT_TRUE(platform::SetWindowScreenOrigin(window.handle(), platform::POINT{100, -20}));
  ASSERT_TRUE(platform::ClientToScreen(window.handle(), &point));
  EXPECT_EQ(point.x, 103);
  EXPECT_EQ(point.y, -16);
}

TEST(WindowSurface, ThreadsDrawAndResizeTogether) {
  TestWindow window(16, 16);
  const uint64_t before = platform::WindowPixelsChangeCount(window.handle());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (t == 0 && i % 50 == 0) {
          platform::SetWindowClientSize(window.handle(), 16 + i % 7, 16);
          continue;
        }
        platform::DrawIntoWindow(window.handle(), [&](const platform::PixelView& view) {
          for (int32_t x = 0; x < view.width; ++x) view.pixels[x] = static_cast<uint32_t>(t);
        });
        platform::ReadWindowPixels(window.handle());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Every draw counted; resizes to a new size counted too.
  EXPECT_GE(platform::WindowPixelsChangeCount(window.handle()), before + 4 * 500 - 10);
}

}  // namespace
