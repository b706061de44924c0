// Synchronous playback end to end: the program plays the checked cameras of
// a generated disk on one clock, with the real playback library. The block
// codes read back from the video windows say which frame each shows; the
// clock's trace lines, caught by a debug viewer of the test's own, say what
// each tick did.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "main_views.h"
#include "play_app_fixture.h"
#include "platform/paths.h"
#include "platform/wave_out.h"
#include "testing/tone.h"
#include "qt_date_time.h"
#include "veltro/fragment.h"
#include "veltro_views/template_area.h"
#include "veltro_views/time_axis.h"
#include "veltro_views/time_diagram.h"
#include "veltro_views/video_window.h"

namespace {

using archive_gen::Damage;
using archive_gen::Stamp;

// What the windows showed as the clock moved.
struct Sample {
  int64_t masterMs = 0;
  std::optional<Stamp> shown[2];
};

int64_t ToMs(TDateTime t) { return std::llround(t * 86'400'000.0); }

// "hh:nn:ss,zzz" of a local time in ms, as the clock's trace lines write it.
std::string TimeOfDayText(int64_t ms) {
  const int64_t day = ms % 86'400'000;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", static_cast<int>(day / 3'600'000),
                static_cast<int>(day / 60'000 % 60), static_cast<int>(day / 1000 % 60), static_cast<int>(day % 1000));
  return text;
}

TEST_F(PlayAppTest, TwoCamerasPlayOnOneClockOverAGapAndABrokenFileToTheRangeEnd) {
  // A: 10:00-10:01 and 10:05-10:06, a file that will not open between them; B: 10:00:30-10:02.
  WriteArchive({{kCameraA, At(0, 0), 60},
                {kCameraA, At(1, 20), 10, Damage::HeaderBadCheck},
                {kCameraA, At(5, 0), 60},
                {kCameraB, At(0, 30), 90}});
  DebugViewer viewer;
  StartWithCameras(2);
  veltro::MainViews* views = main_->Views();
  ASSERT_EQ(views->Channel(0)->Bars().size(), 3u) << "the broken file is in the catalogue too";
  EXPECT_FALSE(views->Channel(0)->Bars()[1].openFailed);

  // Sixteen times as fast: a tick of the clock covers about a second of recording.
  for (int press = 0; press < 4; ++press) main_->Action("aFast")->trigger();
  const veltro::TSyncPlay& play = main_->Play();
  ASSERT_DOUBLE_EQ(play.SpeedFactor(), 1.0 / 16);
  const int64_t tickMs = std::llround(play.TimerInterval() / play.SpeedFactor());
  const int64_t tolerance = tickMs + kFrameMs;

  main_->Action("aPlay")->trigger();
  ASSERT_TRUE(play.PlaybackOn());
  const TDateTime rangeStart = play.RangeStart();
  // The windows are read as each tick sets the clock to the latest channel
  // time: the ports play on meanwhile, and a reading a busy machine makes
  // late would find them that much further on.
  std::vector<Sample> samples;
  viewer.onLine = [&](const std::string& line) {
    if (line.starts_with("MAIN - SetPlayTime - "))
      samples.push_back({ToMs(play.MasterTime()), {ShownStamp(Window(0)), ShownStamp(Window(1))}});
  };
  std::vector<int64_t> masters;
  ASSERT_TRUE(WaitFor(
      [&] {
        if (!play.PlaybackOn()) return true;
        if (masters.empty() || ToMs(play.MasterTime()) != masters.back()) masters.push_back(ToMs(play.MasterTime()));
        return false;
      },
      120'000))
      << "playback stops by itself";
  viewer.onLine = nullptr;

  // Every window shows its own camera's frame of the master time while its
  // camera records, and the two agree.
  const int cameras[2] = {kCameraA, kCameraB};
  int checked[2] = {0, 0};
  int both = 0;
  std::vector<std::string> faults;
  for (const Sample& s : samples) {
    for (size_t w = 0; w < 2; ++w) {
      if (!RecordsWellInside(cameras[w], s.masterMs, tolerance)) continue;
      ++checked[w];
      if (!s.shown[w] || s.shown[w]->camera != cameras[w] || std::llabs(s.shown[w]->ms - s.masterMs) > tolerance) {
        faults.push_back("window " + std::to_string(w) + " at master " + std::to_string(s.masterMs - At(0, 0)) +
                         " ms shows " +
                         (s.shown[w] ? std::to_string(s.shown[w]->camera) + " at " +
                                           std::to_string(s.shown[w]->ms - At(0, 0)) + " ms"
                                     : std::string("no stamp")));
      }
    }
    if (RecordsWellInside(kCameraA, s.masterMs, tolerance) && RecordsWellInside(kCameraB, s.masterMs, tolerance) &&
        s.shown[0] && s.shown[1]) {
      ++both;
      if (std::llabs(s.shown[0]->ms - s.shown[1]->ms) > tolerance) faults.push_back("windows apart");
    }
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
  EXPECT_GT(checked[0], 20);
  EXPECT_GT(checked[1], 20);
  EXPECT_GT(both, 5);

  // B starts on time: its first frames as the clock passes 10:00:30.
  const auto bStarted = std::find_if(samples.begin(), samples.end(),
                                     [&](const Sample& s) { return s.masterMs >= At(0, 30) + tolerance; });
  ASSERT_NE(bStarted, samples.end());
  ASSERT_TRUE(bStarted->shown[1].has_value());
  EXPECT_EQ(bStarted->shown[1]->camera, kCameraB);
  EXPECT_LE(bStarted->shown[1]->ms, At(0, 30) + 2 * tolerance);

  // The clock never stands in the gap 10:02-10:05: after the last frame
  // before it, at most two ticks bring it to 10:05.
  for (const int64_t master : masters) {
    EXPECT_FALSE(master > At(2, 0) + tolerance && master < At(5, 0)) << master - At(0, 0);
  }
  const std::vector<std::string> ticks = viewer.TickLines();
  const auto shift = std::find(ticks.begin(), ticks.end(), "MAIN - MakeShift - 14.03.2024 10:05:00,000");
  ASSERT_NE(shift, ticks.end()) << "a shift to A's second recording";
  const auto lastBefore = std::find_if(std::make_reverse_iterator(shift), ticks.rend(), [](const std::string& line) {
    return line.starts_with("MAIN - SetPlayTime - ");
  });
  ASSERT_NE(lastBefore, ticks.rend());
  EXPECT_GE(*lastBefore, "MAIN - SetPlayTime - " + TimeOfDayText(At(1, 50))) << "the clock followed B to its end";
  EXPECT_LE(lastBefore - std::make_reverse_iterator(shift), 1) << "ticks between the last frame and the shift";

  // The broken file is drawn red and A went on with its next file.
  ASSERT_EQ(views->Channel(0)->Bars().size(), 3u);
  EXPECT_TRUE(views->Channel(0)->Bars()[1].openFailed);
  EXPECT_FALSE(views->Channel(0)->Bars()[2].openFailed);
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [&](const Sample& s) {
    return s.shown[0] && s.shown[0]->camera == kCameraA && s.shown[0]->ms >= At(5, 50);
  }));

  // Nothing is left after 10:06: the clock goes to the range end and playback stops there.
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.back(), "MAIN - Synchro - NO FRG TO PLAY");
  EXPECT_GE(samples.back().masterMs, At(5, 50)) << "A's second recording played to its end";
  EXPECT_FALSE(main_->Action("aStop")->isEnabled());
  EXPECT_NEAR(main_->MasterTime(), rangeStart, 1e-9) << "stopped, the clock stands at the range start again";
  CloseMain();
}

TEST_F(PlayAppTest, PictureOfTheMainWindowPlayingFourCameras) {
  WriteArchive({{kCameraA, At(0, 0), 60}, {kCameraB, At(0, 0), 60}, {1003, At(0, 0), 60}, {1004, At(0, 0), 60}});
  StartWithCameras(4);
  // Four times as fast, so that the diagram's position mark has left the axis's edge.
  for (int press = 0; press < 2; ++press) main_->Action("aFast")->trigger();
  main_->Action("aPlay")->trigger();
  ASSERT_TRUE(main_->Play().PlaybackOn());
  EXPECT_TRUE(WaitFor([&] {
    for (size_t window = 0; window < 4; ++window) {
      const std::optional<Stamp> shown = ShownStamp(Window(window));
      if (!shown || shown->ms < At(0, 20)) return false;
    }
    return true;
  })) << "every window plays on";
  const QPixmap picture = main_->grab();
  EXPECT_EQ(picture.size(), main_->size());
  EXPECT_GT(DistinctColours(picture.toImage()), 16);
  SavePicture(picture, "veltro_main_window_playing");

  // While playing the diagram shows where the clock stands, and a click on it seeks.
  veltro::TfmDiagram* diagram = main_->Views()->Diagram();
  EXPECT_TRUE(diagram->MarkVisible());
  EXPECT_NEAR(diagram->MasterTime(), main_->MasterTime(), 1e-9);
  const QRect plot = diagram->PlotRect();
  EXPECT_TRUE(diagram->ClickAt(plot.left() + plot.width() / 2));
  main_->Action("aStop")->trigger();
  EXPECT_FALSE(diagram->MarkVisible());
  EXPECT_FALSE(diagram->ClickAt(plot.left() + plot.width() / 2));
  CloseMain();
}

// Play with the automatic template fills its windows one by one: each
// camera's file is opened once and its port stood at the play time once by
// the filling, and once more by the start, every port at once; not once
// more for every window filled after its own, nor opened anew at the start.
TEST_F(PlayAppTest, PlayWithTheAutomaticTemplateOpensAndPlacesEachCameraOnceNotOncePerWindow) {
  DebugViewer viewer;
  constexpr int kCameras = 4;
  WriteArchive({{kCameraA, At(0, 0), 60}, {kCameraB, At(0, 0), 60}, {1003, At(0, 0), 60}, {1004, At(0, 0), 60}});
  StartWithCameras(kCameras);
  main_->Action("aShabAuto")->trigger();
  const size_t before = viewer.Lines().size();
  main_->Action("aPlay")->trigger();
  ASSERT_TRUE(main_->Play().PlaybackOn());
  int opened = 0;
  int placed = 0;
  for (size_t i = before; i < viewer.Lines().size(); ++i) {
    const std::string& line = viewer.Lines()[i];
    if (line.starts_with("Korv_Play_OpenFile Port=")) ++opened;
    if (line.starts_with("Port ") && line.ends_with(" - CheckPlayTime - begin")) ++placed;
  }
  EXPECT_EQ(opened, kCameras) << "files opened";
  EXPECT_EQ(placed, 2 * kCameras) << "ports stood at the play time";
  EXPECT_TRUE(WaitFor([&] {
    for (size_t window = 0; window < kCameras; ++window) {
      const std::optional<Stamp> shown = ShownStamp(Window(window));
      if (!shown || shown->ms <= At(0, 1)) return false;
    }
    return true;
  })) << "every window plays";
  CloseMain();
}

// The tone the null sound device played last.
double LastToneHz() { return testing_support::LastToneHz(platform::NullWaveOutPlayed(0)); }

TEST_F(PlayAppTest, TheActiveWindowSoundsAndTheSoundToggleCarriesIt) {
  // Before anything opens a sound device in this process.
  setenv("KORVANE_SOUND", "null", 1);
  platform::SetNullWaveOutRecording(true);
  WriteArchive({{kCameraA, At(0, 0), 60, Damage::None, true}, {kCameraB, At(0, 0), 60, Damage::None, true}});
  StartWithCameras(2);
  ASSERT_TRUE(main_->Action("aSound")->isChecked());
  main_->Action("aPlay")->trigger();
  ASSERT_TRUE(main_->Play().PlaybackOn());
  veltro::TShablonArea* area = main_->Views()->Area();
  auto playedBytes = [] { return platform::NullWaveOutPlayed(0).size(); };
  // Each camera's tone: 300 Hz + 20 Hz for each camera after the first thousand.
  auto soundsLike = [](int camera) {
    const double hz = 300.0 + 20.0 * (camera % 100);
    return [hz] { return std::abs(LastToneHz() - hz) < 6.0; };
  };

  area->SetActiveCamera(Window(0));
  ASSERT_EQ(main_->ActiveSlot(), Window(0)->PlaySlot());
  EXPECT_TRUE(WaitFor(soundsLike(kCameraA), 20'000)) << "the active window's camera sounds, at " << LastToneHz();

  // The toggle silences it and brings it back.
  main_->Action("aSound")->trigger();
  ASSERT_FALSE(main_->Action("aSound")->isChecked());
  WaitFor([] { return false; }, 400);
  const size_t silentAt = playedBytes();
  WaitFor([] { return false; }, 800);
  EXPECT_EQ(playedBytes(), silentAt) << "nothing plays while the toggle is off";
  main_->Action("aSound")->trigger();
  EXPECT_TRUE(WaitFor([&] { return playedBytes() > silentAt; }, 20'000));

  // Another window made active takes the sound over.
  area->SetActiveCamera(Window(1));
  EXPECT_TRUE(WaitFor(soundsLike(kCameraB), 20'000)) << "the new active window sounds, at " << LastToneHz();
  main_->Action("aStop")->trigger();
  platform::SetNullWaveOutRecording(false);
}

TEST_F(PlayAppTest, PlayDropsASearchOnItsWaySoThatItsAnswerLeavesThePlayedWindowAlone) {
  // Two minutes, and after the hour's window the recording a forward search from its end finds.
  WriteArchive({{kCameraA, At(0, 0), 120}, {kCameraA, At(90, 0), 120}});
  StartWithCameras(1, 3);
  for (int press = 0; press < 4; ++press) main_->Action("aFast")->trigger();

  main_->Action("aFindForward")->trigger();
  ASSERT_EQ(main_->ArchiveSearch().Direction(), 1) << "the search is out";
  main_->Action("aPlay")->trigger();
  const veltro::TSyncPlay& play = main_->Play();
  ASSERT_TRUE(play.PlaybackOn());
  EXPECT_EQ(main_->ArchiveSearch().Direction(), 0);
  const TDateTime rangeStart = play.RangeStart();
  const TDateTime rangeEnd = play.RangeEnd();

  // The clock stays in the play range and plays the recording to its end.
  TDateTime earliest = rangeStart;
  TDateTime latest = rangeStart;
  ASSERT_TRUE(WaitFor(
      [&] {
        if (!play.PlaybackOn()) return true;
        earliest = std::min(earliest, play.MasterTime());
        latest = std::max(latest, play.MasterTime());
        return false;
      },
      120'000))
      << "playback stops by itself";
  EXPECT_GE(earliest, rangeStart);
  EXPECT_LE(latest, rangeEnd);
  EXPECT_GE(ToMs(latest), At(1, 50)) << "the recording played on";
  EXPECT_NEAR(main_->DiagramStart(), rangeStart, 1e-9) << "the diagram stays at the played window";
  CloseMain();
}

TEST_F(PlayAppTest, ThePositionBarFollowsTheMasterTimeThroughPlayAClickStopAndSearch) {
  WriteArchive({{kCameraA, At(0, 0), 120}, {kCameraA, At(60, 0), 120}});
  uint32_t tick = 0;
  diagramTicks_ = [&tick] { return tick; };
  StartWithCameras(1);
  auto* bar = main_->findChild<QScrollBar*>("sbTimePos");
  const TDateTime start = main_->MasterTime();
  veltro::TfmDiagram* diagram = main_->Views()->Diagram();

  struct Case {
    const char* after;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"play",
       [&] {
         main_->Action("aPlay")->trigger();
         ASSERT_TRUE(WaitFor([&] { return main_->MasterTime() > start + 3000 / kMsPerDay; }));
       }},
      {"a diagram click",
       [&] {
         tick = 1000;
         const TDateTime clicked = At(1, 30) / kMsPerDay;
         ASSERT_TRUE(diagram->ClickAt(static_cast<int32_t>(std::lround(veltro::TimeToX(diagram->Axis(), clicked)))));
         ASSERT_TRUE(WaitFor([&] { return !main_->Play().JumpAsked(); })) << "the seek made";
       }},
      {"stop", [&] { main_->Action("aStop")->trigger(); }},
      {"a search",
       [&] {
         main_->Action("aFindForward")->trigger();
         ASSERT_TRUE(WaitFor([&] { return main_->ArchiveSearch().Direction() == 0; }));
         ASSERT_GE(main_->MasterTime(), At(60, 0) / kMsPerDay) << "the next recording's window";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("after ") + c.after);
    ASSERT_NO_FATAL_FAILURE(c.act());
    EXPECT_EQ(bar->maximum(), veltro::SpanInSeconds(main_->ArchiveEnd(), main_->ArchiveStart()));
    EXPECT_EQ(bar->value(), veltro::SpanInSeconds(main_->MasterTime(), main_->ArchiveStart()));
  }
  CloseMain();
}

TEST_F(PlayAppTest, ADoubleClickOnTheTimePanelMovesTheClockOnceWhilePlaying) {
  WriteArchive({{kCameraA, At(0, 0), 60}});
  DebugViewer viewer;
  StartWithCameras(1);
  main_->Action("aPlay")->trigger();
  const veltro::TSyncPlay& play = main_->Play();
  const TDateTime start = play.MasterTime();
  ASSERT_TRUE(WaitFor([&] { return play.MasterTime() > start + 2000 / kMsPerDay; }));
  // Paused, no tick moves the clock: only the double click does.
  main_->Action("aPause")->trigger();
  ASSERT_TRUE(play.Paused());
  const size_t ticks = viewer.TickLines().size();
  const TDateTime reached = play.ChannelStats().Latest;
  ASSERT_GT(reached, 0);

  auto* panel = main_->findChild<QLabel*>("plInform");
  const QPoint centre = panel->rect().center();
  QMouseEvent click(QEvent::MouseButtonDblClick, centre, panel->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &click);
  const std::vector<std::string> lines = viewer.TickLines();
  ASSERT_EQ(lines.size(), ticks + 1) << "one step of the clock";
  EXPECT_TRUE(lines.back().starts_with("MAIN - SetPlayTime - ")) << lines.back();
  EXPECT_EQ(play.MasterTime(), reached);
  EXPECT_EQ(panel->text(), veltro::DateTimeText(reached));
  main_->Action("aStop")->trigger();
  CloseMain();
}

TEST_F(PlayAppTest, WhilePlayingTheDiagramsMarkHintsTheCurrentPosition) {
  WriteArchive({{kCameraA, At(0, 0), 60}});
  StartWithCameras(1);
  main_->Action("aPlay")->trigger();
  ASSERT_TRUE(main_->Play().PlaybackOn());
  veltro::TfmDiagram* diagram = main_->Views()->Diagram();
  ASSERT_TRUE(diagram->MarkVisible());
  const int mark = static_cast<int>(std::lround(veltro::TimeToX(diagram->Axis(), diagram->MasterTime())));
  const int middle = diagram->PlotRect().center().y();
  struct Case {
    const char* where;
    int x;
    bool stop;
    QString hint;
  };
  const Case cases[] = {{"beside the mark", mark + 40, false, QString()},
                        {"on the mark", mark, false, U("текущая позиция")},
                        {"where the mark stood, stopped", mark, true, QString()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    if (c.stop) main_->Action("aStop")->trigger();
    const QPoint at(c.x, middle);
    QHelpEvent help(QEvent::ToolTip, at, diagram->mapToGlobal(at));
    QCoreApplication::sendEvent(diagram, &help);
    EXPECT_EQ((QToolTip::isVisible() ? QToolTip::text() : QString()).toStdString(), c.hint.toStdString());
    QToolTip::hideText();
    ASSERT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }, 5000));
  }
  CloseMain();
}

TEST_F(PlayAppTest, TheActiveWindowsLineGivesItsFilesStartInLocalTimeWithoutAZone) {
  WriteArchive({{kCameraA, At(0, 0), 60}});
  StartWithCameras(1);
  main_->Action("aPlay")->trigger();
  ASSERT_TRUE(main_->Play().PlaybackOn());
  const veltro::TCanal& canal = main_->Views()->Channel(0)->Canal();
  ASSERT_TRUE(WaitFor([&] { return canal.Opened(); }));
  main_->Views()->Area()->SetActiveCamera(Window(0));
  const TDateTime start = At(0, 0) / kMsPerDay;
  const QString text = main_->StatusPanel(3)->text();
  // The file's length as the library gives it: whole seconds from its first frame to its last.
  EXPECT_EQ(text.toStdString(), canal.Caption() + " - Начало: " + veltro::DateTimeText(start).toStdString() +
                                   " - Длительность: 00:59");
  EXPECT_FALSE(text.contains(veltro::ToQDateTime(start).timeZoneAbbreviation())) << text.toStdString();
  main_->Action("aStop")->trigger();
  CloseMain();
}

TEST_F(PlayAppTest, AfterPlayBuildsTheAutomaticTemplateTheStatusLineAndTheFrameToolsNameTheActiveWindow) {
  WriteArchive({{kCameraA, At(0, 0), 60}, {kCameraB, At(0, 0), 60}});
  StartWithCameras(2);
  veltro::TShablonArea* area = main_->Views()->Area();
  main_->activateWindow();
  QApplication::setActiveWindow(main_.get());
  QString offeredFragment;
  main_->SetToolDialogs({}, [&](const QString&, const QString& name) {
    offeredFragment = name;
    return QString();
  });
  const std::filesystem::path images = folder_ / "Image";
  const auto savedFrames = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(images)) names.push_back(entry.path().filename());
    return names;
  };

  // The second camera's window was the active one before each Play, and
  // each Play builds the template anew.
  const char* const starts[] = {"the first Play of the automatic template", "Play again after a stop"};
  for (const char* start : starts) {
    SCOPED_TRACE(start);
    area->SetActiveCamera(Window(1));
    if (start == starts[0]) {
      main_->Action("aShabAuto")->trigger();
      EXPECT_EQ(main_->StatusPanel(3)->text().toStdString(), "") << "the status bar names a window that is gone";
    }
    main_->Action("aPlay")->trigger();
    ASSERT_TRUE(main_->Play().PlaybackOn());

    const veltro::TCamera* active = area->ActiveCamera();
    ASSERT_NE(active, nullptr) << "no window is active";
    EXPECT_EQ(active->PlaySlot(), main_->ActiveSlot()) << "the tools act on another window";
    const veltro::TCanal* canal = main_->Views()->CanalOf(active);
    ASSERT_NE(canal, nullptr);
    ASSERT_TRUE(WaitFor([&] { return canal->FrameTime() != 0 && canal->Current() != nullptr; }));
    const std::string line = main_->StatusPanel(3)->text().toStdString();
    EXPECT_TRUE(line.starts_with(canal->Caption() + " - Начало: ")) << line;

    // Ctrl+S saves the active window's frame; Ctrl+E offers its fragment.
    std::filesystem::remove_all(images);
    std::filesystem::create_directory(images);
    QTest::keyClick(main_.get(), Qt::Key_S, Qt::ControlModifier);
    const std::vector<std::string> saved = savedFrames();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].ends_with("  " + canal->CameraName() + ".bmp")) << saved[0];
    offeredFragment.clear();
    QTest::keyClick(main_.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(offeredFragment.toStdString(), platform::ExtractFileName(canal->Current()->Path));
    main_->Action("aStop")->trigger();
  }
  CloseMain();
}

}  // namespace
