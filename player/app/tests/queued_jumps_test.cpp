// Jumps that reach the program together, as the clicks on the diagram and
// the repeats of a held key that came while a long jump was being made:
// one jump to the newest target, or one move of that many frames, each
// camera positioned once; never one jump after another for each of them.
#include <QAction>
#include <QCoreApplication>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main_views.h"
#include "play_app_fixture.h"
#include "veltro_views/time_axis.h"
#include "veltro_views/time_diagram.h"

namespace {

using archive_gen::Stamp;

class QueuedJumpsTest : public PlayAppTest {
 protected:
  // Two cameras recording 10:00-10:01, playing; the diagram's clock moves
  // clickStepMs_ at each click.
  void PlayTwoCameras() {
    WriteArchive({{kCameraA, At(0, 0), 60}, {kCameraB, At(0, 0), 60}});
    diagramTicks_ = [this] { return clickTick_ += clickStepMs_; };
    ASSERT_NO_FATAL_FAILURE(StartWithCameras(2));
    main_->Action("aPlay")->trigger();
    ASSERT_TRUE(main_->Play().PlaybackOn());
  }

  static size_t CountSince(const DebugViewer& viewer, size_t from, const std::function<bool(const std::string&)>& is) {
    return static_cast<size_t>(std::count_if(viewer.Lines().begin() + static_cast<ptrdiff_t>(from), viewer.Lines().end(), is));
  }
  // The cameras' positionings since `from`: each camera checks which of
  // its files holds the time it is to stand at.
  static size_t Positionings(const DebugViewer& viewer, size_t from) {
    return CountSince(viewer, from, [](const std::string& line) {
      return line.starts_with("Port ") && line.ends_with(" - CheckPlayTime - begin");
    });
  }

  bool BothShowFrom(int64_t fromMs, int64_t toMs) {
    return WaitFor([&] {
      for (size_t window = 0; window < 2; ++window) {
        const std::optional<Stamp> shown = ShownStamp(Window(window));
        if (!shown || shown->ms < fromMs || shown->ms > toMs) return false;
      }
      return true;
    });
  }

  uint32_t clickTick_ = 0;
  uint32_t clickStepMs_ = 1000;
};

TEST_F(QueuedJumpsTest, ClicksOnTheDiagramThatComeTogetherMakeOneSeekToTheNewest) {
  struct Round {
    const char* what;
    uint32_t msApart;
    std::vector<int64_t> targets;  // the newest last
    size_t heard;                  // clicks the guard lets through
  };
  const Round rounds[] = {
      {"a second apart", 1000, {At(0, 5), At(0, 50), At(0, 25), At(0, 40)}, 4},
      {"within the guard's 300 ms", 0, {At(0, 45), At(0, 10), At(0, 30)}, 1},
  };
  DebugViewer viewer;
  ASSERT_NO_FATAL_FAILURE(PlayTwoCameras());
  veltro::TfmDiagram* diagram = main_->Views()->Diagram();
  const int y = diagram->PlotRect().center().y();
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.what);
    clickTick_ += 1000;
    clickStepMs_ = round.msApart;
    const size_t before = viewer.Lines().size();
    for (const int64_t target : round.targets) {
      const QPointF at(veltro::TimeToX(diagram->Axis(), target / kMsPerDay), y);
      QCoreApplication::postEvent(diagram, new QMouseEvent(QEvent::MouseButtonRelease, at, diagram->mapToGlobal(at),
                                                           Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    const auto heard = [&] {
      return CountSince(viewer, before, [](const std::string& line) { return line.ends_with(":LastClickAgo"); });
    };
    ASSERT_TRUE(WaitFor([&] { return heard() == round.heard && !main_->Play().JumpAsked(); }))
        << heard() << " clicks heard";
    EXPECT_EQ(Positionings(viewer, before), 2u) << "each camera positioned once";
    // A second of the recording for the clock to run on in.
    const int64_t newest = round.targets.back();
    EXPECT_TRUE(BothShowFrom(newest - kFrameMs, newest + 1000)) << "both windows at the newest target";
  }
  CloseMain();
}

TEST_F(QueuedJumpsTest, RepeatsOfAHeldStepKeyThatComeTogetherMakeOneMoveOfThatManyFrames) {
  DebugViewer viewer;
  ASSERT_NO_FATAL_FAILURE(PlayTwoCameras());
  main_->Action("aPause")->trigger();
  ASSERT_TRUE(main_->Play().Paused());
  main_->Seek((At(0, 20) + 100) / kMsPerDay);
  ASSERT_TRUE(BothShowFrom(At(0, 20), At(0, 20)));
  for (const char* direction : {"aPrev", "aNext"}) {
    SCOPED_TRACE(direction);
    const int64_t sign = direction[1] == 'P' ? -1 : +1;
    const int64_t from = ShownStamp(Window(0))->ms;
    const size_t before = viewer.Lines().size();
    // Window 0 is the active one; the other follows its frame.
    for (int repeat = 0; repeat < 4; ++repeat) main_->Action(direction)->trigger();
    ASSERT_TRUE(WaitFor([&] { return !main_->Play().JumpAsked(); }));
    EXPECT_TRUE(BothShowFrom(from + sign * 4 * kFrameMs, from + sign * 4 * kFrameMs)) << "four frames on";
    EXPECT_EQ(Positionings(viewer, before), 1u) << "the other camera positioned once";
  }
  CloseMain();
}

}  // namespace
