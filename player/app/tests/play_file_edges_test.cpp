// Playback where recorded files begin and end, end to end: the program plays
// cameras of a generated disk with the real playback library, and the block
// codes read back from the video windows say which frame each showed.
#include <QAction>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "archive_app_fixture.h"
#include "disk_writer.h"
#include "main_views.h"
#include "veltro_views/template_area.h"
#include "veltro_views/time_axis.h"
#include "veltro_views/time_diagram.h"
#include "veltro_views/video_window.h"

namespace {

using archive_gen::Stamp;

// Where the run of that colour from (x, y) to the right ends, in what the
// screen shows of the widget: its last painting, not a new one. x - 1 when
// (x, y) is of another colour.
int RunEndOnScreen(QWidget* widget, int x, int y, const QColor& colour) {
  const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
  const QImage shown = widget->window()
                           ->screen()
                           ->grabWindow(widget->window()->winId(), origin.x(), origin.y(), widget->width(),
                                        widget->height())
                           .toImage();
  while (x < shown.width() && shown.pixelColor(x, y) == colour) ++x;
  return x - 1;
}

class PlayFileEdgesTest : public ArchiveAppFixture {
 protected:
  static constexpr int64_t kTenMs = 3'919'572'000'000;  // 2024-03-14 10:00
  static constexpr int kFieldCamera = 1001;
  static constexpr int kPlainCamera = 1002;

  static constexpr int64_t At(int second) { return kTenMs + second * int64_t{1000}; }

  // A recording of five pictures a second from At(fromSecond), each picture
  // as a pair of fields or whole.
  static archive_gen::PlannedFragment Recorded(int camera, int fromSecond, int seconds, bool fields = false) {
    archive_gen::PlannedFragment planned;
    archive_gen::FragmentSpec& spec = planned.fragment;
    spec.camera = camera;
    spec.cameraName = "Камера " + std::to_string(camera - 1000);
    spec.startMs = At(fromSecond);
    spec.frameIntervalMs = 200;
    spec.fields = fields;
    spec.frames = seconds * 5 * (fields ? 2 : 1);
    spec.seed = static_cast<uint32_t>(camera + fromSecond);
    return planned;
  }

  void WriteArchive(const std::vector<archive_gen::PlannedFragment>& planned) {
    std::string error;
    std::vector<archive_gen::WrittenFragment> written;
    ASSERT_TRUE(archive_gen::WritePlannedDisk(folder_ / "disk", planned, &written, &error)) << error;
    MapDisk();
  }

  // The program with a ten-minute diagram window from fromMs and the first
  // count cameras in the 2x2 template's windows, playing sixteen times as fast.
  void PlayCameras(int count, int64_t fromMs) {
    RememberPosition(fromMs / kMsPerDay, 2);
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(WaitForChannels(count));
    ShowChannelsInWindows(count);
    ASSERT_TRUE(WaitForBars(count));
    for (int press = 0; press < 4; ++press) main_->Action("aFast")->trigger();
    main_->Action("aPlay")->trigger();
    ASSERT_TRUE(main_->Play().PlaybackOn());
  }

  // Every stamp each of the first count windows showed, and every master
  // time, until playback stopped by itself at the range end.
  void WatchUntilStopped(int count) {
    const veltro::TSyncPlay& play = main_->Play();
    shown_.assign(static_cast<size_t>(count), {});
    ASSERT_TRUE(WaitFor(
        [&] {
          if (!play.PlaybackOn()) return true;
          masters_.push_back(std::llround(play.MasterTime() * kMsPerDay));
          for (size_t w = 0; w < shown_.size(); ++w) {
            const veltro::TCamera* window = main_->Views()->Area()->Windows()[w];
            std::optional<Stamp> stamp = ShownStamp(window);
            if (!stamp) stamp = ShownFieldStamp(window);
            if (stamp && (shown_[w].empty() || shown_[w].back().ms != stamp->ms)) shown_[w].push_back(*stamp);
          }
          return false;
        },
        120'000))
        << "playback stops by itself";
  }

  // The latest frame of the camera that window showed; 0 when none.
  int64_t LatestShown(size_t window, int camera) const {
    int64_t latest = 0;
    for (const Stamp& stamp : shown_[window]) {
      if (stamp.camera == camera) latest = std::max(latest, stamp.ms);
    }
    return latest;
  }

  std::vector<std::vector<Stamp>> shown_;
  std::vector<int64_t> masters_;
};

TEST_F(PlayFileEdgesTest, AFieldPairCameraGoesOnIntoItsNextFileBesideAPlainOne) {
  // Each camera records 10:00:00-10:00:20 and 10:00:20-10:00:40 in two files.
  WriteArchive({Recorded(kFieldCamera, 0, 20, true), Recorded(kFieldCamera, 20, 20, true),
                Recorded(kPlainCamera, 0, 20), Recorded(kPlainCamera, 20, 20)});
  PlayCameras(2, At(0));
  WatchUntilStopped(2);
  // A field-pair file ends on the first field of its last pair: its one
  // end message must still take the camera into the next file.
  EXPECT_GE(LatestShown(0, kFieldCamera), At(35)) << "the field-pair camera froze at the end of its first file";
  EXPECT_GE(LatestShown(1, kPlainCamera), At(35));
  CloseMain();
}

TEST_F(PlayFileEdgesTest, AFileThatEndsBeforeTheRangeStartIsNotPlayed) {
  // The catalogue knows no lengths: the 10:00 file is taken to last until
  // the next one starts at 10:05, but its recording ends at 10:01, before
  // the play range that starts at 10:02.
  WriteArchive({Recorded(kPlainCamera, 0, 60), Recorded(kPlainCamera, 300, 20)});
  PlayCameras(1, At(120));
  const int64_t rangeStart = std::llround(main_->Play().RangeStart() * kMsPerDay);
  ASSERT_EQ(rangeStart, At(120));
  WatchUntilStopped(1);
  ASSERT_FALSE(masters_.empty());
  EXPECT_GE(*std::min_element(masters_.begin(), masters_.end()), rangeStart) << "the clock went before the range";
  ASSERT_FALSE(shown_[0].empty());
  const auto earliest = std::min_element(shown_[0].begin(), shown_[0].end(),
                                         [](const Stamp& a, const Stamp& b) { return a.ms < b.ms; });
  EXPECT_GE(earliest->ms, rangeStart) << "a frame from before the range start was shown";
  EXPECT_GE(LatestShown(0, kPlainCamera), At(315)) << "the next recording played";
  CloseMain();
}

TEST_F(PlayFileEdgesTest, AnOpenedFilesRealLengthRedrawsItsBarOnTheDiagram) {
  // The catalogue knows no lengths: the 10:00 file is taken to last until
  // the next one starts at 10:05, but it records one minute.
  WriteArchive({Recorded(kPlainCamera, 0, 60), Recorded(kPlainCamera, 300, 20)});
  RememberPosition(At(10) / kMsPerDay, 2);
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(1));
  veltro::MainViews* views = main_->Views();
  const veltro::ChannelKey key = views->Channel(0)->Key();
  ASSERT_TRUE(views->Control()->UserSetChecked(key, true));
  ASSERT_TRUE(WaitForBars(1));
  veltro::TfmDiagram* diagram = views->Diagram();
  const auto barEndMs = [&] { return std::llround(views->Channel(0)->Bars().front().end * kMsPerDay); };
  ASSERT_EQ(barEndMs(), At(300)) << "the guessed end";

  // The bar's last yellow column on the screen, along its row's middle
  // from where the window starts, and the column of the bar's end. The
  // plot moves as the label column takes a longer caption.
  const auto shownEnd = [&] {
    const QRect plot = diagram->PlotRect();
    const veltro::RowBand band = veltro::RowBandOf(1, 1, plot.top(), plot.height());
    return RunEndOnScreen(diagram, plot.left() + 2, band.top + band.height / 2, Qt::yellow);
  };
  const auto endColumn = [&](int64_t ms) {
    return veltro::BarSpan(diagram->Axis(), At(0) / kMsPerDay, ms / kMsPerDay).right;
  };
  ASSERT_TRUE(WaitFor([&] { return std::abs(shownEnd() - endColumn(At(300))) <= 2; })) << shownEnd();

  // Shown in a window, the camera's file opens and tells its real length.
  main_->Action("aShab2x2")->trigger();
  views->Area()->Windows()[0]->AssignChannel(key, QString::fromStdString(views->Channel(0)->Caption()));
  ASSERT_TRUE(views->Channel(0)->Canal().Opened());
  // The library counts a file's length in whole seconds to its last frame.
  EXPECT_NEAR(barEndMs(), At(60), 1000) << "the bar ends with the recording";
  EXPECT_TRUE(WaitFor([&] { return std::abs(shownEnd() - endColumn(barEndMs())) <= 2; }, 5000))
      << "the diagram still shows the bar to column " << shownEnd() << " instead of " << endColumn(barEndMs());
  CloseMain();
}

}  // namespace
