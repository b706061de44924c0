// Views come and go, and change windows, while another thread keeps
// drawing into the windows they show.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/window.h"
#include "platform/window_surface.h"
#include "veltro_views/video_surface_view.h"

namespace veltro {
namespace {

// The TSan run starts the program without the test environment's display
// setting; the application is made after static initialisation.
[[maybe_unused]] const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0);

TEST(VideoSurfaceThreadsTest, ViewsComeAndGoWhileAnotherThreadDraws) {
  const auto handler = [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; };
  const platform::HWND windows[2] = {platform::CreateMessageWindow(handler), platform::CreateMessageWindow(handler)};
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> frames{0};
  std::thread drawer([&] {
    while (!stop) {
      for (platform::HWND window : windows) {
        platform::DrawIntoWindow(window, [&](const platform::PixelView& view) {
          if (view.width > 0) view.pixels[0] = frames.load();
        });
      }
      ++frames;
    }
  });
  // However busy the machine, the views come and go while the other thread
  // draws: it has begun before the first round, and the rounds go on until
  // it has drawn during them.
  while (frames.load() == 0) std::this_thread::yield();
  const uint32_t drawnBefore = frames.load();
  for (int round = 0; round < 200 || frames.load() < drawnBefore + 2; ++round) {
    auto view = std::make_unique<VideoSurfaceView>();
    view->resize(32 + round % 7, 24);
    view->SetWindow(windows[round % 2]);
    QCoreApplication::processEvents();
    view->grab();
    view->SetWindow(windows[(round + 1) % 2]);
    QCoreApplication::processEvents();
    if (round % 3 == 0) view->SetWindow(nullptr);
  }
  stop = true;
  drawer.join();
  QCoreApplication::processEvents();
  EXPECT_GE(frames.load(), drawnBefore + 2);
  for (platform::HWND window : windows) platform::DestroyWindow(window);
}

}  // namespace
}  // namespace veltro
