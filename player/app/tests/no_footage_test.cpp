// Windows whose camera recorded nothing at the master time, end to end: the
// program plays cameras of a generated disk with the real playback library,
// and what each window's pixels show is read back: the stamp of a frame, or
// the window's empty background alone.
#include <QAction>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPalette>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "main_views.h"
#include "play_app_fixture.h"
#include "platform/window_surface.h"
#include "veltro/archive_search.h"
#include "veltro_views/template_area.h"
#include "veltro_views/video_surface_view.h"
#include "veltro_views/video_window.h"

namespace {

class NoFootageTest : public PlayAppTest {
 protected:
  // Every pixel of the window is its background: no picture, old or new.
  static bool ShowsNoPicture(const veltro::TCamera* window) {
    const platform::WindowPixels shown = platform::ReadWindowPixels(window->Handle());
    const uint32_t background = window->palette().color(QPalette::Window).rgb() & 0xFFFFFFu;
    return !shown.pixels.empty() && std::all_of(shown.pixels.begin(), shown.pixels.end(),
                                                [&](uint32_t pixel) { return (pixel & 0xFFFFFFu) == background; });
  }

  // What the window shows, for a failure's message.
  std::string Shown(size_t window) const {
    const std::optional<archive_gen::Stamp> stamp = ShownStamp(Window(window));
    if (!stamp) return "no stamp";
    return "camera " + std::to_string(stamp->camera) + " at " + std::to_string(stamp->ms - At(0, 0)) + " ms from 10:00";
  }

  // Waits until the window shows a frame of the camera from fromMs to toMs.
  bool ShowsFrame(size_t window, int camera, int64_t fromMs, int64_t toMs) {
    return WaitFor(
        [&] {
          const std::optional<archive_gen::Stamp> stamp = ShownStamp(Window(window));
          return stamp && stamp->camera == camera && fromMs <= stamp->ms && stamp->ms <= toMs;
        },
        20'000);
  }
};

TEST_F(NoFootageTest, AWindowWithoutFootageAtTheMasterTimeShowsNoPictureOfAnotherTime) {
  // Camera A in the first window, B in the second, each recording where
  // the other has a gap.
  WriteArchive({{kCameraA, At(0, 0), 60}, {kCameraA, At(3, 0), 60}, {kCameraA, At(30, 0), 60},
                {kCameraB, At(0, 0), 120}, {kCameraB, At(5, 0), 60}, {kCameraB, At(35, 0), 60}});
  ASSERT_NO_FATAL_FAILURE(StartWithCameras(2));
  ASSERT_TRUE(ShowsFrame(0, kCameraA, At(0, 0), At(0, 0)));
  ASSERT_TRUE(ShowsFrame(1, kCameraB, At(0, 0), At(0, 0)));

  struct Step {
    const char* what;
    std::function<void()> act;
    size_t shows;  // the window with footage, showing the camera's frame from fromMs to toMs
    int camera;
    int64_t fromMs, toMs;
    size_t blank;  // the window without footage
  };
  const Step steps[] = {
      {"a still picture between A's files", [&] { main_->Seek((At(1, 30) + 100) / kMsPerDay); }, 1, kCameraB,
       At(1, 30), At(1, 30), 0},
      {"playing, Next takes A into B's gap",
       [&] {
         main_->Action("aPlay")->trigger();
         ASSERT_TRUE(ShowsFrame(1, kCameraB, At(0, 0), At(1, 59)));
         ASSERT_TRUE(TriggerJump("aNext"));
       },
       0, kCameraA, At(3, 0), At(3, 59), 1},
      {"stopped, a search forward to A's next recording",
       [&] {
         // Stopped, the clock is back at the range start, where B records.
         main_->Action("aStop")->trigger();
         ASSERT_TRUE(ShowsFrame(1, kCameraB, At(0, 0), At(0, 0)));
         main_->Action("aFindForward")->trigger();
         ASSERT_TRUE(WaitFor([&] { return main_->ArchiveSearch().Direction() == 0; }));
       },
       0, kCameraA, At(30, 0), At(30, 0), 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_NO_FATAL_FAILURE(step.act());
    EXPECT_TRUE(ShowsFrame(step.shows, step.camera, step.fromMs, step.toMs)) << Shown(step.shows);
    EXPECT_TRUE(ShowsNoPicture(Window(step.blank))) << "a picture of another time: " << Shown(step.blank);
  }

  SavePicture(main_->grab(), "veltro_window_without_footage");

  // Filling the area, the empty window stays empty at its new size.
  veltro::TCamera* empty = Window(1);
  const QSize before = empty->Surface()->size();
  const QPoint centre = empty->rect().center();
  QMouseEvent click(QEvent::MouseButtonDblClick, centre, empty->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(empty, &click);
  ASSERT_GT(empty->Surface()->width(), before.width());
  ASSERT_GT(empty->Surface()->height(), before.height());
  QCoreApplication::processEvents();
  EXPECT_TRUE(ShowsNoPicture(empty));
  CloseMain();
}

}  // namespace
