// The play commands end to end, over a generated disk with the real playback
// library and catalogue: a step at the play range's edge whose search the
// catalogue cannot ask or never answers, what Seek shows while it works,
// the speed commands' trace lines, the window Stop leaves the diagram at,
// the check marks of the play commands, and when Play asks for cameras.
#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QTime>
#include <QTimeEdit>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main_views.h"
#include "play_app_fixture.h"
#include "qt_date_time.h"
#include "veltro/archive_search.h"
#include "veltro/sync_play.h"
#include "veltro_views/template_area.h"
#include "veltro_views/time_diagram.h"
#include "veltro_views/video_window.h"

namespace {

using veltro::ISearchCatalogue;
using veltro::TSearchServer;

// The archive monitor's answers, with the search request altered on its
// way there, or lost before it reaches the monitor.
class AlteredSearchCatalogue : public ISearchCatalogue {
 public:
  using Alter = std::function<void(std::vector<TSearchServer>&)>;

  // alter empty: the request is lost, and nothing ever answers it.
  AlteredSearchCatalogue(ISearchCatalogue& monitor, Alter alter, int& requests)
      : monitor_(monitor), alter_(std::move(alter)), requests_(requests) {}

  int32_t ChannelDays(const std::string& server, int32_t channelIndex, int64_t& first, int64_t& last,
                      std::vector<uint32_t>& days) override {
    return monitor_.ChannelDays(server, channelIndex, first, last, days);
  }

  int32_t RequestSearch(const std::vector<TSearchServer>& request, int32_t direction, TDateTime origin,
                        std::vector<size_t>& unasked) override {
    ++requests_;
    if (!alter_) return 1;
    std::vector<TSearchServer> altered = request;
    alter_(altered);
    return monitor_.RequestSearch(altered, direction, origin, unasked);
  }

 private:
  ISearchCatalogue& monitor_;
  Alter alter_;
  int& requests_;
};

// Every text a label showed when it was painted.
class PaintedTexts : public QObject {
 public:
  explicit PaintedTexts(QLabel* label) : label_(label) { label_->installEventFilter(this); }
  ~PaintedTexts() override { label_->removeEventFilter(this); }

  bool Showed(const QString& text) const { return texts_.contains(text); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == label_ && event->type() == QEvent::Paint) texts_.append(label_->text());
    return false;
  }

 private:
  QLabel* label_;
  QStringList texts_;
};

class PlayControlsTest : public PlayAppTest {
 protected:
  // Camera A records 10:00-10:02 and, after the ten-minute window, 10:30-10:31.
  void WriteTwoRecordings() { WriteArchive({{kCameraA, At(0, 0), 120}, {kCameraA, At(30, 0), 60}}); }

  // Plays camera A, paused at the play range's end, its search request
  // altered on its way to the catalogue (lost when alter is empty).
  void PauseAtTheRangeEnd(AlteredSearchCatalogue::Alter alter, uint32_t searchTimeoutMs) {
    adjustOptions_ = [this, alter, searchTimeoutMs](veltro::MainFormOptions& options) {
      options.searchCatalogue = [this, alter](ISearchCatalogue& monitor) {
        return std::make_unique<AlteredSearchCatalogue>(monitor, alter, searchRequests_);
      };
      options.searchTimeoutMs = searchTimeoutMs;
    };
    ASSERT_NO_FATAL_FAILURE(StartWithCameras(1));
    main_->Action("aPlay")->trigger();
    main_->Action("aPause")->trigger();
    ASSERT_TRUE(main_->Play().Paused());
    main_->Seek(main_->Play().RangeEnd());
    ASSERT_EQ(main_->MasterTime(), main_->Play().RangeEnd());
  }

  // After a search that found nothing later: still playing and paused, the
  // play range and the diagram's window at the archive's end, the clock at its start.
  void ExpectPlacedAtTheArchiveEnd() {
    const veltro::TSyncPlay& play = main_->Play();
    EXPECT_FALSE(play.EdgeSearchPending());
    EXPECT_EQ(main_->ArchiveSearch().Direction(), 0);
    EXPECT_TRUE(play.PlaybackOn());
    EXPECT_TRUE(play.Paused());
    EXPECT_NEAR(play.RangeStart(), main_->ArchiveEnd(), 1e-9);
    EXPECT_NEAR(main_->DiagramStart(), main_->ArchiveEnd(), 1e-9);
    EXPECT_NEAR(main_->MasterTime(), play.RangeStart(), 1e-9);
  }

  int searchRequests_ = 0;
};

TEST_F(PlayControlsTest, ARangeEdgeNextWhoseSearchTheCatalogueCannotAskFindsNothingAtOnce) {
  WriteTwoRecordings();
  struct Case {
    const char* what;
    AlteredSearchCatalogue::Alter alter;
  };
  const Case cases[] = {
      {"a server the monitor does not have",
       [](std::vector<TSearchServer>& servers) {
         for (TSearchServer& server : servers) server.serverName = "NO SUCH SERVER";
       }},
      {"channels the server does not know",
       [](std::vector<TSearchServer>& servers) {
         for (TSearchServer& server : servers) server.channels = {100};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    searchRequests_ = 0;
    // A time-out that never comes within the test.
    ASSERT_NO_FATAL_FAILURE(PauseAtTheRangeEnd(c.alter, 3'600'000));
    ASSERT_TRUE(TriggerJump("aNext"));
    EXPECT_EQ(searchRequests_, 1) << "the search from the range's end was asked for";
    // At once: the 10:30 recording is never heard of, the window goes to the archive's end.
    ExpectPlacedAtTheArchiveEnd();
    main_->Action("aStop")->trigger();
    CloseMain();
    main_.reset();
  }
}

TEST_F(PlayControlsTest, ARangeEdgeNextWhoseSearchIsNeverAnsweredIsGivenUpAfterTheTimeOut) {
  WriteTwoRecordings();
  ASSERT_NO_FATAL_FAILURE(PauseAtTheRangeEnd({}, 300));
  ASSERT_TRUE(TriggerJump("aNext"));
  ASSERT_EQ(searchRequests_, 1);
  EXPECT_TRUE(main_->Play().EdgeSearchPending()) << "the answer is waited for";
  ASSERT_TRUE(WaitFor([&] { return !main_->Play().EdgeSearchPending(); }, 20'000)) << "still waiting";
  ExpectPlacedAtTheArchiveEnd();
  EXPECT_EQ(searchRequests_, 1) << "the archive ends that day: no later day is asked";
  main_->Action("aStop")->trigger();
  CloseMain();
}

TEST_F(PlayControlsTest, SeekShowsThatThePositionIsBeingSetBeforeItIsSet) {
  WriteArchive({{kCameraA, At(0, 0), 120}});
  ASSERT_NO_FATAL_FAILURE(StartWithCameras(1));
  main_->Action("aPlay")->trigger();
  ASSERT_TRUE(main_->Play().PlaybackOn());
  auto* inform = main_->findChild<QLabel*>("plInform");
  const PaintedTexts informTexts(inform);
  const PaintedTexts panelTexts(main_->StatusPanel(2));
  const TDateTime target = At(1, 0) / kMsPerDay;
  main_->Seek(target);
  // Painted at once, before the channels were positioned; the time follows.
  const QString setting = U("Установка позиции ...");
  EXPECT_TRUE(informTexts.Showed(setting));
  EXPECT_TRUE(panelTexts.Showed(setting));
  EXPECT_EQ(inform->text(), veltro::DateTimeText(target));
  EXPECT_EQ(main_->StatusPanel(2)->text(), veltro::DateTimeText(target));
  main_->Action("aStop")->trigger();
  CloseMain();
}

TEST_F(PlayControlsTest, TheSpeedCommandsTraceTheirBeginAndTheirEndUnlessAtTheLimit) {
  WriteArchive({{kCameraA, At(0, 0), 60}});
  DebugViewer viewer;
  ASSERT_NO_FATAL_FAILURE(StartWithCameras(1));
  const std::vector<std::string> slow = {"MAIN - Slow Speed - begin", "MAIN - Slow Speed - end"};
  const std::vector<std::string> fast = {"MAIN - Fast Speed - begin", "MAIN - Fast Speed - end"};
  struct Case {
    const char* what;
    const char* action;
    int presses;
    std::vector<std::string> each;  // the lines of one press
    const char* shown;
  };
  const Case cases[] = {
      {"slower", "aSlow", 1, slow, "2:1"},
      {"faster", "aFast", 1, fast, "1:1"},
      {"faster to the limit", "aFast", 6, fast, "1:64"},
      {"faster at the limit", "aFast", 1, {"MAIN - Fast Speed - begin"}, "1:64"},
      {"slower to the other limit", "aSlow", 12, slow, "64:1"},
      {"slower at the limit", "aSlow", 1, {"MAIN - Slow Speed - begin"}, "64:1"},
  };
  auto* speed = main_->findChild<QLabel*>("plPlaySpeed");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = viewer.Lines().size();
    std::vector<std::string> expected;
    for (int press = 0; press < c.presses; ++press) {
      main_->Action(c.action)->trigger();
      expected.insert(expected.end(), c.each.begin(), c.each.end());
    }
    std::vector<std::string> traced;
    for (size_t line = before; line < viewer.Lines().size(); ++line) {
      if (viewer.Lines()[line].find(" Speed - ") != std::string::npos) traced.push_back(viewer.Lines()[line]);
    }
    EXPECT_EQ(traced, expected);
    EXPECT_EQ(speed->text().toStdString(), c.shown);
  }
  CloseMain();
}

TEST_F(PlayControlsTest, StopLeavesTheDiagramsWindowWhereTheClockStopped) {
  WriteArchive({{kCameraA, At(0, 0), 120}});
  // An hour's window from 09:30, half an hour before the archive starts.
  ASSERT_NO_FATAL_FAILURE(StartWithCameras(1, 3));
  main_->findChild<QTimeEdit*>("TimeBegin")->setTime(QTime(9, 30));
  const TDateTime windowStart = At(-30, 0) / kMsPerDay;
  ASSERT_NEAR(main_->DiagramStart(), windowStart, 1e-6);
  ASSERT_LT(main_->DiagramStart(), main_->ArchiveStart());

  main_->Action("aPlay")->trigger();
  ASSERT_NEAR(main_->Play().RangeStart(), windowStart, 1e-6);
  main_->Action("aStop")->trigger();
  // Stopped before the archive, the clock goes to its start and the window with it.
  EXPECT_NEAR(main_->MasterTime(), main_->ArchiveStart(), 1e-9);
  EXPECT_NEAR(main_->DiagramStart(), main_->ArchiveStart(), 1e-9);
  EXPECT_NEAR(main_->Views()->Diagram()->RangeStart(), main_->ArchiveStart(), 1e-9);
  CloseMain();
}

// With a fixed template, Play asks for cameras only when none is checked;
// a checked camera that no window shows yet starts playing all the same.
// Windows without a camera close only once playing starts.
TEST_F(PlayControlsTest, PlayAsksForCamerasOnlyWhenNoneIsCheckedAndClosesWindowsOnlyWhenItStarts) {
  WriteArchive({{kCameraA, At(0, 0), 120}});
  RememberPosition(At(0, 0) / kMsPerDay, 2);
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(1));
  veltro::MainViews* views = main_->Views();
  main_->Action("aShab2x2")->trigger();
  const auto shownWindows = [&] {
    const std::vector<veltro::TCamera*> windows = views->Area()->Windows();
    return std::count_if(windows.begin(), windows.end(), [](const veltro::TCamera* w) { return !w->isHidden(); });
  };
  ASSERT_EQ(shownWindows(), 4);
  struct Case {
    const char* checks;
    bool cameraChecked;
    std::vector<std::string> boxes;
    bool playing;
    long windowsLeft;
  };
  const Case cases[] = {{"none checked", false, {"Нет выбранных камер !"}, false, 4},
                        {"one checked, in no window", true, {}, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checks);
    ASSERT_TRUE(views->Control()->UserSetChecked(views->Channel(0)->Key(), c.cameraChecked));
    boxes_.clear();
    main_->Action("aPlay")->trigger();
    EXPECT_EQ(boxes_, c.boxes);
    EXPECT_EQ(main_->Play().PlaybackOn(), c.playing);
    EXPECT_EQ(shownWindows(), c.windowsLeft);
  }
  main_->Action("aStop")->trigger();
  CloseMain();
}

TEST_F(PlayControlsTest, PlayPauseAndStopAreCheckedAsThePlayStateSays) {
  WriteArchive({{kCameraA, At(0, 0), 120}});
  ASSERT_NO_FATAL_FAILURE(StartWithCameras(1));
  const veltro::TSyncPlay& play = main_->Play();
  struct Case {
    const char* after;
    std::function<void()> act;
    bool playChecked;
    bool pauseChecked;
    bool stopChecked;
  };
  const Case cases[] = {
      {"play", [&] { main_->Action("aPlay")->trigger(); }, true, false, false},
      {"pause", [&] { main_->Action("aPause")->trigger(); }, true, true, false},
      {"resume", [&] { main_->Action("aPause")->trigger(); }, true, false, false},
      {"stop", [&] { main_->Action("aStop")->trigger(); }, false, true, true},
      {"play again", [&] { main_->Action("aPlay")->trigger(); }, true, false, false},
      {"pause and play", [&] {
         main_->Action("aPause")->trigger();
         main_->Action("aPlay")->trigger();
       },
       true, false, false},
      {"the stop at the range end",
       [&] {
         main_->Seek(play.RangeEnd());
         ASSERT_TRUE(WaitFor([&] { return !play.PlaybackOn(); }, 20'000));
       },
       false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("after ") + c.after);
    ASSERT_NO_FATAL_FAILURE(c.act());
    EXPECT_EQ(main_->Action("aPlay")->isChecked(), c.playChecked);
    EXPECT_EQ(main_->Action("aPause")->isChecked(), c.pauseChecked);
    EXPECT_EQ(main_->Action("aStop")->isChecked(), c.stopChecked);
    EXPECT_EQ(play.Paused(), c.playChecked && c.pauseChecked);
  }
  CloseMain();
}

}  // namespace
