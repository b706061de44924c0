// The program over a generated archive disk in a drive map of its own, with
// the real playback library and database engine: the catalogue indexes the
// disk, the channels reach the camera list and the diagram, the checked
// cameras' windows show their frames, and what the window remembers comes
// back at the next start.
#include <QComboBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <filesystem>
#include <optional>

#include "archive_app_fixture.h"
#include "calendar.h"
#include "disk_writer.h"
#include "drawn_texts.h"
#include "picture.h"
#include "main_views.h"
#include "platform/drives.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/window_surface.h"
#include "qt_date_time.h"
#include "splash_window.h"
#include "veltro/frame_file_name.h"
#include "veltro/settings.h"
#include "veltro_views/template_area.h"
#include "veltro_views/time_diagram.h"
#include "veltro_views/video_surface_view.h"
#include "veltro_views/video_window.h"

namespace {

using veltro::ChannelKey;

class ArchiveAppTest : public ArchiveAppFixture {
 protected:
  static constexpr int64_t kFirstDayMs = 3'919'536'000'000;  // 2024-03-14 00:00

  // A disk of cameras 1001... (channels 25, 26, ...) over two days, as drive
  // K:. Long recordings: a frame every two seconds in five-minute fragments
  // for over an hour (on longDays days), so that the cameras record at common times.
  void WriteArchive(int cameras, bool longRecordings = false, int longDays = 1) {
    archive_gen::DiskSpec spec;
    spec.cameras = cameras;
    spec.days = 2;
    spec.fragmentsPerDay = 3;
    spec.firstDayMs = kFirstDayMs;
    spec.fragment.frames = 50;
    if (longRecordings) {
      spec.days = longDays;
      spec.fragmentsPerDay = 14;
      spec.fragment.frames = 150;
      spec.fragment.frameIntervalMs = kLongFrameMs;
    }
    std::string error;
    ASSERT_TRUE(archive_gen::WriteDisk(folder_ / "disk", spec, &written_, &error)) << error;
    MapDisk();
  }

  TDateTime FirstStart() const {
    int64_t first = written_.front().startMs;
    for (const auto& fragment : written_) first = std::min(first, fragment.startMs);
    return first / kMsPerDay;
  }

  // Remembers a one-day diagram window from the archive's first fragment.
  void RememberFirstDay() { RememberPosition(FirstStart()); }

  // The frame of that camera due at ms: the last one not after it.
  archive_gen::Stamp DueStamp(int camera, int64_t ms, int frameIntervalMs) const {
    for (const auto& fragment : written_) {
      const int64_t end = fragment.startMs + static_cast<int64_t>(fragment.frames) * frameIntervalMs;
      if (fragment.camera == camera && fragment.startMs <= ms && ms < end) {
        return {camera, fragment.startMs + (ms - fragment.startMs) / frameIntervalMs * frameIntervalMs};
      }
    }
    ADD_FAILURE() << "camera " << camera << " records nothing at " << ms;
    return {};
  }

  // A time every camera records, half a frame away from any frame's time;
  // the first one from fromMs on. It lies before each file's last frame but
  // one: past that frame a file already shows its last one.
  int64_t AllRecordingMs(int cameras, int64_t fromMs = kFirstDayMs + 8 * 3'600'000 + 500) const {
    const auto records = [&](int camera, int64_t ms) {
      return std::any_of(written_.begin(), written_.end(), [&](const archive_gen::WrittenFragment& f) {
        const int64_t lastButOneMs = f.startMs + static_cast<int64_t>(f.frames - 2) * kLongFrameMs;
        return f.camera == camera && f.startMs + 1000 <= ms && ms < lastButOneMs;
      });
    };
    for (int64_t ms = fromMs; ms < kFirstDayMs + 11 * 3'600'000; ms += 10'000) {
      bool all = true;
      for (int camera = 1001; camera < 1001 + cameras && all; ++camera) all = records(camera, ms);
      if (all) return ms;
    }
    ADD_FAILURE() << "no time that every camera records";
    return 0;
  }

  static constexpr int kLongFrameMs = 2000;
  // One camera of long recordings, the window standing at a time it records
  // (firstMs_), its frame shown in the first window of the 2x2 template.
  void ShowOneCamera() {
    WriteArchive(1, true);
    ShowTheCameraAt(AllRecordingMs(1));
  }
  // The program started at ms, the camera's frame of that time shown in
  // the first window of the 2x2 template.
  void ShowTheCameraAt(int64_t ms) {
    firstMs_ = ms;
    RememberPosition(firstMs_ / kMsPerDay);
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(WaitForChannels(1));
    ShowChannelsInWindows(1);
    const veltro::TCamera* window = main_->Views()->Area()->Windows()[0];
    ASSERT_TRUE(WaitFor([&] { return ShownStamp(window) == DueStamp(1001, firstMs_, kLongFrameMs); }));
  }

  static constexpr int64_t kSecondDayMs = kFirstDayMs + 86'400'000;

  // The latest fragment start before ms, and the earliest one at or after it; 0 when none.
  int64_t LastStartBeforeMs(int64_t ms) const {
    int64_t last = 0;
    for (const auto& fragment : written_) {
      if (fragment.startMs < ms) last = std::max(last, fragment.startMs);
    }
    return last;
  }
  int64_t FirstStartFromMs(int64_t ms) const {
    int64_t first = 0;
    for (const auto& fragment : written_) {
      if (fragment.startMs >= ms && (first == 0 || fragment.startMs < first)) first = fragment.startMs;
    }
    return first;
  }

  // Remembers a one-minute window at 03:00 of the second day, before its
  // recordings; answers the window's start.
  TDateTime RememberMinuteBeforeSecondDaysRecordings() {
    veltro::TVeltroSettings settings;
    settings.Date = kSecondDayMs / kMsPerDay;
    settings.Time = 3.0 / 24;
    settings.MashtabIndex = 0;
    EXPECT_TRUE(veltro::WriteSettings(SettingsFile(), settings));
    return settings.Date + settings.Time;
  }

  std::vector<archive_gen::WrittenFragment> written_;
  int64_t firstMs_ = 0;
};

TEST_F(ArchiveAppTest, TheIndexedChannelsReachTheCameraListAndCheckedOnesTheDiagram) {
  WriteArchive(2);
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(2));
  veltro::MainViews* views = main_->Views();
  // Cameras 1001 and 1002: channels 25 and 26 of this computer's server.
  EXPECT_EQ(views->Channel(0)->Key(), (ChannelKey{Server(), 25}));
  EXPECT_EQ(views->Channel(1)->Key(), (ChannelKey{Server(), 26}));
  // Without a remembered position the window stands at the archive's end.
  EXPECT_NEAR(main_->MasterTime(), main_->ArchiveEnd(), 1e-9);
  EXPECT_LE(main_->ArchiveStart(), FirstStart() + 1e-6);

  CloseMain();
  main_.reset();

  // Two cameras checked: their fragments of the diagram's window arrive.
  RememberFirstDay();
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(2));
  views = main_->Views();
  for (int32_t channel : {25, 26}) ASSERT_TRUE(views->Control()->UserSetChecked({Server(), channel}, true));
  ASSERT_EQ(views->Choices().size(), 1u);
  EXPECT_EQ(views->Choices()[0].channels, (std::vector<int32_t>{25, 26}));
  EXPECT_EQ(views->Diagram()->Rows().size(), 2u);
  ASSERT_TRUE(WaitForBars(2));
  EXPECT_EQ(views->Channel(0)->Bars().size(), 3u) << "the first day's three fragments";
  CloseMain();
  EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
}

TEST_F(ArchiveAppTest, EachCheckedCamerasWindowShowsItsFrameOfTheMasterTime) {
  WriteArchive(2, true);
  const int64_t masterMs = AllRecordingMs(2);
  RememberPosition(masterMs / kMsPerDay);
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(2));
  ShowChannelsInWindows(2);
  veltro::MainViews* views = main_->Views();
  const archive_gen::Stamp wanted[] = {DueStamp(1001, masterMs, kLongFrameMs), DueStamp(1002, masterMs, kLongFrameMs)};
  std::optional<archive_gen::Stamp> shown[2];
  const bool both = WaitFor([&] {
    for (size_t window = 0; window < 2; ++window) shown[window] = ShownStamp(views->Area()->Windows()[window]);
    return shown[0] == wanted[0] && shown[1] == wanted[1];
  });
  for (size_t window = 0; window < 2; ++window) {
    SCOPED_TRACE("window " + std::to_string(window));
    ASSERT_TRUE(shown[window].has_value()) << "no frame in the window";
    EXPECT_EQ(shown[window]->camera, wanted[window].camera);
    EXPECT_EQ(shown[window]->ms, wanted[window].ms);
    const veltro::TCanal& canal = views->Channel(static_cast<int32_t>(window))->Canal();
    EXPECT_TRUE(canal.Opened());
    EXPECT_GE(canal.Port(), 0);
    EXPECT_EQ(canal.Window(), views->Area()->Windows()[window]);
  }
  EXPECT_TRUE(both);

  // Unchecked, the camera lets its window and port go.
  ASSERT_TRUE(views->Control()->UserSetChecked(views->Channel(1)->Key(), false));
  EXPECT_EQ(views->Channel(1)->Canal().Port(), -1);
  EXPECT_EQ(views->Channel(1)->Canal().Window(), nullptr);
  EXPECT_GE(views->Channel(0)->Canal().Port(), 0);
  CloseMain();
  EXPECT_EQ(views->Channel(0)->Canal().Port(), -1) << "the close gives every port back";
}

TEST_F(ArchiveAppTest, ADiagramClickShowsTheFrameOfTheClickedTimeAndAClosedWindowFreesItsPort) {
  WriteArchive(1, true);
  const int64_t firstMs = AllRecordingMs(1);
  // Ten minutes on: another fragment of the camera.
  const int64_t clickedMs = AllRecordingMs(1, firstMs + 10 * 60'000);
  RememberPosition(firstMs / kMsPerDay);
  uint32_t tick = 0;
  diagramTicks_ = [&tick] { return tick; };
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(1));
  ShowChannelsInWindows(1);
  veltro::MainViews* views = main_->Views();
  veltro::TCamera* window = views->Area()->Windows()[0];
  const archive_gen::Stamp first = DueStamp(1001, firstMs, kLongFrameMs);
  ASSERT_TRUE(WaitFor([&] { return ShownStamp(window) == first; })) << "the remembered time's frame first";
  const int32_t firstFragment = views->Channel(0)->Canal().FragmentIndex();

  tick = 1000;
  ASSERT_TRUE(views->Diagram()->ClickSeek(clickedMs / kMsPerDay));
  EXPECT_NEAR(main_->MasterTime(), clickedMs / kMsPerDay, 1e-9);
  const archive_gen::Stamp due = DueStamp(1001, clickedMs, kLongFrameMs);
  std::optional<archive_gen::Stamp> shown;
  EXPECT_TRUE(WaitFor([&] {
    shown = ShownStamp(window);
    return shown == due;
  }));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->camera, due.camera);
  EXPECT_EQ(shown->ms, due.ms);
  const veltro::TCanal& canal = views->Channel(0)->Canal();
  EXPECT_NE(canal.FragmentIndex(), firstFragment) << "the fragment that covers the clicked time";
  EXPECT_TRUE(canal.Opened());

  // Its close box hides the window, and the channel lets go of it and of its port.
  ASSERT_GE(canal.Port(), 0);
  const QPoint closeBox(window->width() - veltro::TCamera::kCaptionHeight / 2, veltro::TCamera::kCaptionHeight / 2);
  QMouseEvent press(QEvent::MouseButtonPress, closeBox, window->mapToGlobal(closeBox), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &press);
  EXPECT_TRUE(window->isHidden());
  EXPECT_EQ(canal.Port(), -1);
  EXPECT_EQ(canal.Window(), nullptr);
  CloseMain();
}

TEST_F(ArchiveAppTest, PlayRunsTheClockWithThePortsPauseHoldsItAndStopStandsStillAgain) {
  ASSERT_NO_FATAL_FAILURE(ShowOneCamera());
  veltro::MainViews* views = main_->Views();
  const TDateTime start = main_->MasterTime();

  main_->Action("aPlay")->trigger();
  ASSERT_TRUE(main_->Play().PlaybackOn());
  EXPECT_TRUE(main_->Action("aStop")->isEnabled());
  EXPECT_FALSE(main_->Action("aRefresh")->isEnabled());
  EXPECT_TRUE(WaitFor([&] { return main_->MasterTime() > start + 3 * 1000 / kMsPerDay; })) << "the clock follows the port";

  main_->Action("aPause")->trigger();
  ASSERT_TRUE(main_->Play().Paused());
  const TDateTime held = main_->MasterTime();
  WaitFor([] { return false; }, 2500);
  EXPECT_EQ(main_->MasterTime(), held);

  main_->Action("aStop")->trigger();
  EXPECT_FALSE(main_->Play().PlaybackOn());
  EXPECT_FALSE(main_->Action("aStop")->isEnabled());
  EXPECT_TRUE(main_->Action("aRefresh")->isEnabled());
  EXPECT_NEAR(main_->MasterTime(), start, 1e-9) << "back at the start of the play range";
  EXPECT_GE(views->Channel(0)->Canal().Port(), 0) << "the window shows its still frame again";
  CloseMain();
}

TEST_F(ArchiveAppTest, TheAutomaticTemplateGivesTheCheckedCamerasTheirWindowsAndPausedNextAndPrevStep) {
  WriteArchive(2, true);
  const int64_t masterMs = AllRecordingMs(2);
  RememberPosition(masterMs / kMsPerDay);
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(2));
  veltro::MainViews* views = main_->Views();
  main_->Action("aShabAuto")->trigger();
  for (int32_t channel = 0; channel < 2; ++channel) {
    ASSERT_TRUE(views->Control()->UserSetChecked(views->Channel(channel)->Key(), true));
  }
  // Played before their fragment lists arrive, the cameras would join
  // playback one by one as the lists came, each at the clock of that moment.
  ASSERT_TRUE(WaitForBars(2));

  main_->Action("aPlay")->trigger();
  ASSERT_TRUE(main_->Play().PlaybackOn());
  const std::vector<veltro::TCamera*> windows = views->Area()->Windows();
  ASSERT_EQ(windows.size(), 4u) << "two cameras take the 2x2 template";
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("window " + std::to_string(i));
    EXPECT_EQ(windows[i]->Channel(), views->Channel(static_cast<int32_t>(i))->Key()) << "in list order";
    EXPECT_EQ(windows[i]->PlaySlot(), static_cast<int32_t>(i));
  }
  EXPECT_TRUE(windows[2]->isHidden() && windows[3]->isHidden()) << "windows without a camera are closed";
  EXPECT_EQ(main_->Play().PlayChannels().size(), 2u);
  const TDateTime start = main_->MasterTime();
  // Inside the play range: at its start a step back would search the archive.
  ASSERT_TRUE(WaitFor([&] { return main_->MasterTime() > start + 3 * 1000 / kMsPerDay; }));

  main_->Action("aPause")->trigger();
  ASSERT_TRUE(main_->Play().Paused());
  const TDateTime held = main_->MasterTime();
  ASSERT_TRUE(TriggerJump("aNext"));
  const TDateTime stepped = main_->MasterTime();
  EXPECT_GT(stepped, held) << "a frame on";
  EXPECT_LE(stepped, held + 2.5 * kLongFrameMs / kMsPerDay);
  ASSERT_TRUE(TriggerJump("aPrev"));
  EXPECT_LT(main_->MasterTime(), stepped) << "a frame back";
  EXPECT_TRUE(main_->Play().Paused());
  main_->Action("aStop")->trigger();
  EXPECT_FALSE(main_->Play().PlaybackOn());
  CloseMain();
}

TEST_F(ArchiveAppTest, TheRememberedPositionIsKeptAndFittedIntoTheArchive) {
  WriteArchive(2);
  struct Case {
    const char* label;
    TDateTime saved;
    bool keptAsIs;  // else it becomes the archive's start
  };
  const TDateTime inside = FirstStart() + 1.0 / 86400.0;
  const Case cases[] = {{"inside the archive", inside, true}, {"before the archive", FirstStart() - 400.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    veltro::TVeltroSettings settings;
    settings.Date = std::floor(c.saved);
    settings.Time = c.saved - std::floor(c.saved);
    ASSERT_TRUE(veltro::WriteSettings(SettingsFile(), settings));
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(WaitForChannels(2));
    ASSERT_TRUE(WaitFor([&] { return main_->ArchiveStart() < main_->ArchiveEnd(); }));
    const TDateTime expected = c.keptAsIs ? c.saved : main_->ArchiveStart();
    EXPECT_NEAR(main_->MasterTime(), expected, 1.5 / 86400.0);
    CloseMain();
    const veltro::TVeltroSettings read = veltro::ReadSettings(SettingsFile());
    EXPECT_NEAR(read.Date + read.Time, expected, 1.5 / 86400.0) << "the close writes where the window stood";
    main_.reset();
  }
}

TEST_F(ArchiveAppTest, SearchBackAndForwardCrossTheNightToTheNearestRecording) {
  WriteArchive(1, true, 2);
  const int64_t lastOfFirstDayMs = LastStartBeforeMs(kSecondDayMs);
  const int64_t firstOfSecondDayMs = FirstStartFromMs(kSecondDayMs);
  ASSERT_GT(lastOfFirstDayMs, 0);
  ASSERT_GT(firstOfSecondDayMs, 0);
  const TDateTime windowStart = RememberMinuteBeforeSecondDaysRecordings();
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(1));
  const TDateTime lastStart = LastStartBeforeMs(INT64_MAX) / kMsPerDay;
  ASSERT_TRUE(WaitFor([&] { return main_->ArchiveEnd() >= lastStart; })) << "the whole archive is known";
  ASSERT_TRUE(main_->Views()->Control()->UserSetChecked({Server(), 25}, true));
  ASSERT_NEAR(main_->DiagramStart(), windowStart, 1e-6);

  // Nothing earlier on the second day: the first day's last recording, the
  // window ending with it; the generated disk records no durations, so 10 s on.
  main_->Action("aFindBack")->trigger();
  EXPECT_EQ(main_->ArchiveSearch().Direction(), -1);
  ASSERT_TRUE(WaitFor([&] { return main_->ArchiveSearch().Direction() == 0; }));
  EXPECT_NEAR(main_->DiagramEnd(), (lastOfFirstDayMs + 10'000) / kMsPerDay, 0.5 / 86400);
  EXPECT_NEAR(main_->DiagramEnd() - main_->DiagramStart(), 1.0 / 1440, 1e-6);
  EXPECT_NEAR(main_->MasterTime(), main_->DiagramStart(), 1e-9);

  // Nothing later on the first day: the second day's first recording, the window starting with it.
  main_->Action("aFindForward")->trigger();
  ASSERT_TRUE(WaitFor([&] { return main_->ArchiveSearch().Direction() == 0; }));
  EXPECT_NEAR(main_->DiagramStart(), firstOfSecondDayMs / kMsPerDay, 0.5 / 86400);
  CloseMain();
}

TEST_F(ArchiveAppTest, AStepBackAtThePlayRangesStartSearchesTheArchiveAndStandsAtTheNewWindowsEnd) {
  WriteArchive(1, true, 2);
  const int64_t lastOfFirstDayMs = LastStartBeforeMs(kSecondDayMs);
  ASSERT_GT(lastOfFirstDayMs, 0);
  RememberMinuteBeforeSecondDaysRecordings();
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(1));
  ASSERT_TRUE(WaitFor([&] { return main_->ArchiveStart() < kSecondDayMs / kMsPerDay; }));
  main_->Action("aShabAuto")->trigger();
  ASSERT_TRUE(main_->Views()->Control()->UserSetChecked({Server(), 25}, true));

  main_->Action("aPlay")->trigger();
  main_->Action("aPause")->trigger();
  ASSERT_TRUE(main_->Play().Paused());
  ASSERT_LE(main_->MasterTime(), main_->Play().RangeStart());
  ASSERT_TRUE(TriggerJump("aPrev"));
  // The clock waits for the search's answer, then stands at the end of the
  // window the answer placed: the first day's last recording, 10 s on.
  ASSERT_TRUE(WaitFor([&] { return !main_->Play().EdgeSearchPending(); }));
  EXPECT_NEAR(main_->DiagramEnd(), (lastOfFirstDayMs + 10'000) / kMsPerDay, 0.5 / 86400);
  EXPECT_NEAR(main_->Play().RangeEnd(), main_->DiagramEnd(), 1e-9);
  EXPECT_NEAR(main_->MasterTime(), main_->DiagramEnd(), 1e-9);
  EXPECT_TRUE(main_->Play().PlaybackOn());
  EXPECT_TRUE(main_->Play().Paused());
  main_->Action("aStop")->trigger();
  CloseMain();
}

TEST_F(ArchiveAppTest, ThePositionBarMovesTheMasterTimeAndTheWindowFollowsAtTheScrollsEnd) {
  WriteArchive(1);
  RememberFirstDay();
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(1));
  ASSERT_TRUE(WaitFor([&] { return main_->ArchiveStart() < main_->ArchiveEnd(); }));
  auto* bar = main_->findChild<QScrollBar*>("sbTimePos");
  ASSERT_GT(bar->maximum(), 3600);

  // A step is a whole scroll.
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  const TDateTime stepped = main_->ArchiveStart() + bar->value() / 86400.0;
  EXPECT_GT(bar->value(), 0);
  EXPECT_NEAR(main_->MasterTime(), stepped, 1e-9);
  EXPECT_NEAR(main_->DiagramStart(), stepped, 1e-9);
  EXPECT_EQ(main_->StatusPanel(2)->text(), veltro::DateTimeText(stepped));

  // A drag moves the master time at once and the window at the release.
  bar->setSliderDown(true);
  bar->setSliderPosition(3600);
  const TDateTime dragged = main_->ArchiveStart() + 3600 / 86400.0;
  EXPECT_NEAR(main_->MasterTime(), dragged, 1e-9);
  EXPECT_NEAR(main_->DiagramStart(), stepped, 1e-9);
  bar->setSliderDown(false);
  EXPECT_NEAR(main_->DiagramStart(), dragged, 1e-9);
  CloseMain();
}

TEST_F(ArchiveAppTest, PicturesOfTheSplashTheMainWindowAndTheArchiveDialog) {
  WriteArchive(4, true);
  RememberPosition(AllRecordingMs(4) / kMsPerDay);
  main_ = MakeMain();
  QPixmap splash;
  main_->SetStepObserver([&](const QString& step) {
    if (step == QString::fromUtf8("Загрузка настроек ...")) splash = main_->Splash()->grab();
  });
  ASSERT_TRUE(main_->Create());
  ASSERT_FALSE(splash.isNull());
  EXPECT_GT(DistinctColours(splash.toImage()), 8);
  SavePicture(splash, "veltro_splash");

  ASSERT_TRUE(WaitForChannels(4));
  ShowChannelsInWindows(4);
  ASSERT_TRUE(WaitForBars(4));
  veltro::MainViews* views = main_->Views();
  EXPECT_TRUE(WaitFor([&] {
    for (int32_t window = 0; window < 4; ++window) {
      if (!ShownStamp(views->Area()->Windows()[static_cast<size_t>(window)])) return false;
    }
    return true;
  })) << "every window shows a frame";
  WaitFor([] { return false; }, 300);
  const QPixmap window = main_->grab();
  EXPECT_EQ(window.size(), main_->size());
  EXPECT_GT(DistinctColours(window.toImage()), 16);
  SavePicture(window, "veltro_main_window");

  QDialog* dialog = main_->Monitor()->Dialog();
  dialog->show();
  WaitFor([] { return false; }, 300);
  const QPixmap archive = dialog->grab();
  EXPECT_GT(DistinctColours(archive.toImage()), 8);
  SavePicture(archive, "veltro_archive_dialog");
  dialog->hide();
}

// The label column takes the room its captions need, fractions of a pixel
// included: no caption is cut short with an ellipsis.
TEST_F(ArchiveAppTest, TheDiagramsRowLabelsShowWholeBeforeAndAfterTheCamerasFilesOpen) {
  WriteArchive(4, true);
  RememberPosition(AllRecordingMs(4) / kMsPerDay);
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(4));
  veltro::MainViews* views = main_->Views();
  veltro::TfmDiagram* diagram = views->Diagram();
  struct Case {
    const char* captions;
    const char* picture;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"the camera list's, while only checked", "veltro_main_window_labels_checked",
       [&] {
         for (int32_t channel = 0; channel < 4; ++channel) {
           ASSERT_TRUE(views->Control()->UserSetChecked(views->Channel(channel)->Key(), true));
         }
       }},
      {"with the camera names, once the files are open in windows", "veltro_main_window_labels_in_windows",
       [&] {
         ShowChannelsInWindows(4);
         ASSERT_TRUE(WaitFor([&] {
           for (int32_t channel = 0; channel < 4; ++channel) {
             if (!views->Channel(channel)->Canal().Opened()) return false;
           }
           return true;
         }));
         ASSERT_NE(views->Channel(0)->Caption().find("Камера 1"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.captions);
    ASSERT_NO_FATAL_FAILURE(c.act());
    ASSERT_TRUE(WaitForBars(4));
    const QStringList drawn = DrawnTexts(diagram);
    const QString all = drawn.join(QString());
    for (const veltro::IChannelView* row : diagram->Rows()) {
      const QString caption = QString::fromStdString(row->Caption()).trimmed();
      EXPECT_TRUE(all.contains(caption)) << caption.toStdString() << " is not drawn whole";
    }
    for (const QString& text : drawn) EXPECT_FALSE(text.contains(QChar(0x2026))) << text.toStdString();
    SavePicture(main_->grab(), c.picture);
  }
  CloseMain();
}

// At the height it starts with, the diagram draws every label inside
// itself and clear of every other: with no row, and with all sixteen rows
// the camera list allows, too many for a label on each. Its day starts
// and ends on a tick, whose labels stand at the plot's edges.
TEST_F(ArchiveAppTest, TheDiagramsLabelsStandInsideItAndApartWithNoRowAndWithSixteen) {
  WriteArchive(16);
  RememberPosition((kFirstDayMs + 12 * 3'600'000) / kMsPerDay);
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(16));
  veltro::MainViews* views = main_->Views();
  veltro::TfmDiagram* diagram = views->Diagram();
  ASSERT_LE(diagram->height(), veltro::TVeltroSettings{}.DiagHeight);
  struct Case {
    const char* rows;
    int32_t checked;
    const char* picture;
  };
  const Case cases[] = {{"no row", 0, "veltro_diagram_labels_no_rows"},
                        {"sixteen rows", 16, "veltro_diagram_labels_sixteen_rows"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    for (int32_t channel = 0; channel < c.checked; ++channel) {
      ASSERT_TRUE(views->Control()->UserSetChecked(views->Channel(channel)->Key(), true));
    }
    ASSERT_EQ(diagram->Rows().size(), static_cast<size_t>(c.checked));
    ASSERT_TRUE(WaitForBars(c.checked));
    const std::vector<DrawnText> drawn = DrawnTextBoxes(diagram);
    ASSERT_FALSE(drawn.empty());
    const QRectF inside(diagram->rect());
    for (size_t i = 0; i < drawn.size(); ++i) {
      const DrawnText& text = drawn[i];
      EXPECT_TRUE(inside.contains(text.box)) << text.text.toStdString() << " is cut at the diagram's edge";
      EXPECT_FALSE(text.text.contains(QChar(0x2026))) << text.text.toStdString();
      for (size_t j = i + 1; j < drawn.size(); ++j) {
        EXPECT_FALSE(text.box.intersects(drawn[j].box))
            << text.text.toStdString() << " and " << drawn[j].text.toStdString() << " are drawn over each other";
      }
    }
    if (c.checked > 0) {
      // The top row is the list's first checked camera: its label is there.
      const QString top = QString::fromStdString(diagram->Rows().back()->Caption()).trimmed();
      EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const DrawnText& text) { return text.text == top; }))
          << top.toStdString();
    }
    SavePicture(diagram->grab(), c.picture);
  }
  CloseMain();
}

TEST_F(ArchiveAppTest, ADoubleClickThatFillsTheAreaWhileStoppedDrawsTheStillPictureAtTheNewSize) {
  WriteArchive(1, true);
  struct Case {
    const char* where;
    int64_t ms;
  };
  const Case cases[] = {{"inside a file", AllRecordingMs(1)},
                        {"on a file's first frame", std::llround(FirstStart() * kMsPerDay)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_NO_FATAL_FAILURE(ShowTheCameraAt(c.ms));
    veltro::TCamera* window = main_->Views()->Area()->Windows()[0];
    const QSize before = window->Surface()->size();
    const QPoint centre = window->rect().center();
    QMouseEvent click(QEvent::MouseButtonDblClick, centre, window->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &click);
    ASSERT_TRUE(window->FullPanel());
    const QSize after = window->Surface()->size();
    ASSERT_GT(after.width(), before.width());
    ASSERT_GT(after.height(), before.height());

    // The picture is drawn anew over the whole window, not left at its old
    // size in a corner: its stamp reads at the new size, and the part beyond
    // the old size shows picture.
    EXPECT_TRUE(WaitFor([&] { return ShownStamp(window) == DueStamp(1001, c.ms, kLongFrameMs); }, 5000))
        << "the picture at the new size";
    const QImage shown = window->Surface()->grab().toImage();
    ASSERT_EQ(shown.size(), after);
    const QSize grown = after - before;
    EXPECT_GT(DistinctColours(shown.copy(before.width(), before.height(), grown.width(), grown.height())), 8)
        << "nothing drawn beyond the old size";
    CloseMain();
    main_.reset();
  }
}

TEST_F(ArchiveAppTest, TheFrameToolsSavePrintAndCopyTheActiveWindowsFrameAndFragment) {
  ASSERT_NO_FATAL_FAILURE(ShowOneCamera());
  veltro::MainViews* views = main_->Views();
  veltro::TCamera* window = views->Area()->Windows()[0];

  // Reloading the list brings the checked camera back with its fragments.
  main_->Action("aRefresh")->trigger();
  ASSERT_TRUE(WaitForChannels(1));
  EXPECT_TRUE(views->Control()->IsChecked(views->Channel(0)->Key()));
  ASSERT_TRUE(WaitForBars(1));

  main_->Action("aPlay")->trigger();
  ASSERT_TRUE(main_->Play().PlaybackOn());
  window->SetPlaySlot(0);
  views->Area()->SetActiveCamera(window);
  ASSERT_EQ(main_->ActiveSlot(), 0);
  const veltro::TCanal& canal = *main_->Play().PlayChannels()[0];
  ASSERT_TRUE(WaitFor([&] { return canal.FrameTime() != 0; }));
  main_->Action("aPause")->trigger();
  ASSERT_TRUE(main_->Play().Paused());
  std::optional<archive_gen::Stamp> shown;
  ASSERT_TRUE(WaitFor([&] { return (shown = ShownStamp(window)).has_value(); }));

  // The saved file is named by the frame's time and camera and holds the frame shown.
  const std::string imageFolder = folder_ / "Image";
  main_->Action("aSaveBmp")->trigger();
  const std::string saved =
      imageFolder + "/" + veltro::SavedFrameName(canal.FrameTime(), canal.CameraName()) + ".bmp";
  ASSERT_TRUE(std::filesystem::exists(saved)) << saved;
  const QImage picture(QString::fromStdString(saved));
  ASSERT_FALSE(picture.isNull());
  const QImage grey = picture.scaled(kPictureWidth, kPictureHeight).convertToFormat(QImage::Format_Grayscale8);
  EXPECT_EQ(archive_gen::ReadStamp(grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine(), 1), shown);

  // Printing holds playback paused while the dialog is open, and leaves it as it found it.
  const std::string pdf = folder_ / "frame.pdf";
  std::vector<bool> pausedInDialog;
  main_->SetToolDialogs(
      [&](QPrinter& printer) {
        pausedInDialog.push_back(main_->Play().Paused());
        if (QPrinterInfo::availablePrinters().isEmpty()) {
          // Without a printer the page is offered as a PDF file beside the saved frames.
          EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
          EXPECT_TRUE(printer.outputFileName().startsWith(QString::fromStdString(imageFolder + "/")));
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
      },
      {});
  for (const bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    if (main_->Play().Paused() != paused) main_->Action("aPause")->trigger();
    std::filesystem::remove(pdf);
    main_->Action("aPrintBmp")->trigger();
    ASSERT_FALSE(pausedInDialog.empty());
    EXPECT_TRUE(pausedInDialog.back());
    EXPECT_EQ(main_->Play().Paused(), paused);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
    EXPECT_EQ(folder_.read("frame.pdf").substr(0, 5), "%PDF-");
    EXPECT_FALSE(std::filesystem::exists(imageFolder + "/tmp.bmp")) << "the temporary picture is gone";
  }
  EXPECT_EQ(pausedInDialog.size(), 2u);

  // The fragment goes under its own name to the chosen path, never over an existing file.
  ASSERT_NE(canal.Current(), nullptr);
  const std::optional<std::string> fragment = platform::ResolvePath(canal.Current()->Path);
  ASSERT_TRUE(fragment.has_value());
  std::string chosen = folder_ / "Export/taken.frg";
  QString offeredName;
  main_->SetToolDialogs({}, [&](const QString& folder, const QString& name) {
    EXPECT_EQ(folder.toStdString(), folder_ / "Export");
    offeredName = name;
    return QString::fromStdString(chosen);
  });
  folder_.write("Export/taken.frg", "the user's own file");
  boxes_.clear();
  main_->Action("aSaveFrg")->trigger();
  EXPECT_EQ(offeredName.toStdString(), platform::ExtractFileName(canal.Current()->Path));
  EXPECT_EQ(boxes_, std::vector<std::string>{"Ошибка при сохранении файла !"});
  EXPECT_EQ(folder_.read("Export/taken.frg"), "the user's own file");
  chosen = folder_ / "Export/copy.frg";
  boxes_.clear();
  main_->Action("aSaveFrg")->trigger();
  EXPECT_TRUE(boxes_.empty());
  const auto bytes = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_EQ(bytes(folder_ / "Export/copy.frg"), bytes(*fragment));
  EXPECT_GT(bytes(*fragment).size(), 1000u);
  EXPECT_FALSE(main_->Play().Paused()) << "running again after the dialog";
  CloseMain();
}

TEST_F(ArchiveAppTest, RefreshKeepsTheCheckedCamerasWhereverTheyStandInTheList) {
  WriteArchive(5);
  RememberFirstDay();
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(5));
  veltro::MainViews* views = main_->Views();
  // Cameras below the top of the list: channels 26, 28 and 29 of 25 to 29.
  const std::vector<int32_t> checked = {26, 28, 29};
  for (int32_t channel : checked) ASSERT_TRUE(views->Control()->UserSetChecked({Server(), channel}, true));

  main_->Action("aRefresh")->trigger();
  ASSERT_EQ(views->ChannelCount(), 5);
  for (int32_t position = 0; position < 5; ++position) {
    const ChannelKey key = views->Channel(position)->Key();
    SCOPED_TRACE("channel " + std::to_string(key.channelIndex));
    const bool wanted = std::find(checked.begin(), checked.end(), key.channelIndex) != checked.end();
    EXPECT_EQ(views->Control()->IsChecked(key), wanted);
  }
  ASSERT_EQ(views->Choices().size(), 1u);
  EXPECT_EQ(views->Choices()[0].channels, checked);
  EXPECT_EQ(views->Diagram()->Rows().size(), 3u);
  // The new channels get their fragments: they were asked for.
  EXPECT_TRUE(WaitFor([&] {
    for (int32_t position : {1, 3, 4}) {
      if (views->Channel(position)->Bars().empty()) return false;
    }
    return true;
  }));
  CloseMain();
}

}  // namespace
