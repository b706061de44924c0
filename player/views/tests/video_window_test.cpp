#include "veltro_views/video_surface_view.h"

#include <QCoreApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <thread>

#include "platform/window.h"
#include "platform/window_surface.h"
#include "veltro_views/template_area.h"
#include "veltro_views/video_window.h"

namespace veltro {
namespace {

// Fills the surface with a pattern that differs in every pixel.
void DrawPattern(platform::HWND window, uint32_t seed) {
  platform::DrawIntoWindow(window, [seed](const platform::PixelView& view) {
    for (int32_t y = 0; y < view.height; ++y) {
      for (int32_t x = 0; x < view.width; ++x) {
        view.pixels[y * view.stride + x] = ((x * 4 + seed) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF);
      }
    }
  });
}

class VideoSurfaceViewTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = platform::CreateMessageWindow([](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return 0; });
    view_ = std::make_unique<VideoSurfaceView>();
    view_->resize(64, 48);
    view_->SetWindow(window_);
  }
  void TearDown() override {
    view_.reset();
    platform::DestroyWindow(window_);
  }

  platform::HWND window_ = nullptr;
  std::unique_ptr<VideoSurfaceView> view_;
};

TEST_F(VideoSurfaceViewTest, TheSurfaceTakesTheViewsSize) {
  view_->show();
  platform::RECT client{};
  ASSERT_TRUE(platform::GetClientRect(window_, &client));
  EXPECT_EQ(client.right, 64);
  EXPECT_EQ(client.bottom, 48);
  view_->resize(80, 20);
  platform::GetClientRect(window_, &client);
  EXPECT_EQ(client.right, 80);
  EXPECT_EQ(client.bottom, 20);
}

TEST_F(VideoSurfaceViewTest, TheViewShowsTheSurfacesPixels) {
  DrawPattern(window_, 7);
  const QImage shown = view_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const platform::WindowPixels drawn = platform::ReadWindowPixels(window_);
  ASSERT_EQ(shown.width(), drawn.width);
  ASSERT_EQ(shown.height(), drawn.height);
  int differing = 0;
  for (int32_t y = 0; y < drawn.height; ++y) {
    for (int32_t x = 0; x < drawn.width; ++x) {
      differing += (shown.pixel(x, y) & 0xFFFFFF) != drawn.pixels[static_cast<size_t>(y * drawn.width + x)] ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(VideoSurfaceViewTest, PixelsAreCopiedOncePerChangeAndNotWhenUnchanged) {
  DrawPattern(window_, 1);
  view_->grab();
  const uint64_t afterFirst = view_->CopyCount();
  view_->grab();
  view_->grab();
  EXPECT_EQ(view_->CopyCount(), afterFirst) << "nothing changed";
  DrawPattern(window_, 2);
  DrawPattern(window_, 3);
  const QImage shown = view_->grab().toImage();
  EXPECT_EQ(view_->CopyCount(), afterFirst + 1) << "two changes, one frame shown";
  EXPECT_EQ(shown.pixel(10, 0) & 0xFF0000, static_cast<uint32_t>((10 * 4 + 3) & 0xFF) << 16);
}

TEST_F(VideoSurfaceViewTest, DrawingFromAnotherThreadAsksForARepaint) {
  view_->show();
  QCoreApplication::processEvents();
  const uint64_t before = view_->CopyCount();
  std::thread drawer([this] { DrawPattern(window_, 9); });
  drawer.join();
  for (int i = 0; i < 50 && view_->CopyCount() == before; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(view_->CopyCount(), before + 1);
}

TEST(VideoWindowTest, AWindowWithoutACameraShowsNoSurface) {
  TShablonArea area;
  area.resize(400, 300);
  area.SetTemplate(kTemplateSingle);
  TCamera* window = area.Windows()[0];
  EXPECT_TRUE(window->Surface()->isHidden());
  window->AssignChannel({"A", 1}, "A [0.1]");
  EXPECT_FALSE(window->Surface()->isHidden());
  EXPECT_EQ(window->Surface()->Window(), window->Handle());
  window->Unassign();
  EXPECT_TRUE(window->Surface()->isHidden());
  EXPECT_EQ(window->Caption(), QStringLiteral("Не назначено"));
}

}  // namespace
}  // namespace veltro
