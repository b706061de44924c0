// The master clock on a scripted port whose clock the test moves: one tick
// a second, fragment ends delivered as the window would.
#include "veltro/sync_play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "canal_fixture.h"

namespace veltro_test {
namespace {

constexpr TDateTime kMinute = 60 * kSecond;
constexpr TDateTime kHour = 60 * kMinute;

// The main window as the clock and its channel see it.
class SyncHost : public FakeHost, public veltro::ISyncPlayHost {
 public:
  veltro::TSyncPlay* play = nullptr;
  bool timerOn = false;
  int32_t interval = 0;
  std::vector<std::string> steps;

  std::vector<std::string> errors;
  bool throwOnShow = false;
  std::vector<int32_t> searches;
  bool searchStarts = true;
  std::function<void()> onSearch;  // an answer before SearchFromEdge returns

  // As in the main window, a channel's SetMasterTime does not reach the clock.
  TDateTime MasterTime() const override { return play->MasterTime(); }
  TDateTime RunningTime() const override { return play->RunningTime(); }
  double SpeedFactor() const override { return play->SpeedFactor(); }
  bool PauseChecked() const override { return play->Paused(); }
  TDateTime PlayRangeStart() const override { return play->RangeStart(); }
  TDateTime PlayRangeEnd() const override { return play->RangeEnd(); }
  void FreezeCan(bool freeze) override { play->FreezeCan(freeze); }

  bool TimerRunning() const override { return timerOn; }
  void StartTimer(int32_t ms) override { timerOn = true, interval = ms; }
  void StopTimer() override { timerOn = false; }
  void Trace(std::string_view, std::string_view step, std::string_view) override { steps.emplace_back(step); }
  void ShowSeekStarted() override {}
  void ShowPlayPosition() override {
    if (throwOnShow) throw std::runtime_error("no position");
  }
  void ShowError(std::string_view text) override { errors.emplace_back(text); }
  bool SearchFromEdge(int32_t direction) override {
    searches.push_back(direction);
    if (onSearch) onSearch();
    return searchStarts;
  }
  int Steps(const std::string& step) const { return static_cast<int>(std::count(steps.begin(), steps.end(), step)); }
  void MakeAskedJumpLater() override { ++jumpsPosted; }
  int jumpsPosted = 0;
};

class SyncPlayTest : public ::testing::Test {
 protected:
  SyncPlayTest() {
    brisca.clocked = true;
    host.play = &play;
    canal.SetBars(std::make_unique<FakeBars>());
    canal.SetShown(true);
    canal.AttachWindow(&window);
  }
  // 600 s fragments starting at the given times.
  void Load(const std::vector<TDateTime>& starts) {
    std::vector<korvane::TFrgListItem> items;
    for (TDateTime start : starts) items.push_back({korvane::DateTimeToFileTime(start), 0, 600});
    host.diagramStart = starts.front();
    host.diagramEnd = starts.back() + 600 * kSecond;
    canal.LoadFragments(items, paths);
    for (const veltro::TFragment& fragment : canal.Fragments()) brisca.fileStart[fragment.Path] = fragment.StartTime;
  }
  void Start(TDateTime rangeEnd) { play.StartPlay({&canal}, kTen, rangeEnd); }
  // Paused frame by frame, a second apart, the channel of slot 1 on frame 5;
  // the calls made so far forgotten.
  void PausedOnFrameFive() {
    brisca.clocked = false;
    brisca.positionsFrames = true;
    Load({kTen});
    play.StartPlay({&empty, &canal}, kTen, kTen + kHour);
    play.SetPaused(true);
    play.Seek(kTen + 5.5 * kSecond);
    ASSERT_EQ(brisca.frame, 5);
    brisca.calls.clear();
  }
  // Seconds of virtual time; the timer fires once a second while armed.
  void Run(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      if (brisca.Advance(1)) {
        // The end message comes after what was queued before it.
        platform::PumpMessages();
        canal.OnFrgEnded();
      }
      if (host.timerOn) play.Tick();
    }
  }

  FakeBrisca brisca;
  SyncHost host;
  veltro::TSyncPlay play{brisca.Api(), host};
  FakeWindow window;
  std::vector<std::string> paths{"D:\\Korvane\\"};
  veltro::TCanal canal{brisca.Api(), host, 30, "rec1", " REC1 Gate "};
  // A channel with nothing recorded in the window: no port, no time.
  veltro::TCanal empty{brisca.Api(), host, 31, "rec1", " REC1 Yard "};
};

TEST_F(SyncPlayTest, ClockFollowsThePortAndChainsIntoTheNextFile) {
  Load({kTen, kTen + 10 * kMinute});
  Start(kTen + kHour);
  ASSERT_TRUE(canal.Playing());
  EXPECT_TRUE(host.timerOn);
  Run(605);
  EXPECT_EQ(canal.FragmentIndex(), 1);
  // The next file starts at the clock of the last tick, up to a tick behind.
  EXPECT_NEAR(play.MasterTime(), kTen + 605 * kSecond, 1.1 * kSecond);
  EXPECT_EQ(host.Steps("MakeShift"), 0);
  EXPECT_TRUE(host.timerOn);
}

// The master time is that of the last tick, up to a tick behind the ports:
// a file that follows on is positioned where the ports are now.
TEST_F(SyncPlayTest, TheNextFileJoinsThePortsWhereTheyAreNotWhereTheLastTickLeftTheClock) {
  Load({kTen, kTen + 10 * kMinute});
  Start(kTen + kHour);
  Run(599);
  ASSERT_EQ(canal.FragmentIndex(), 0);
  ASSERT_TRUE(brisca.Advance(1.4));  // the file ends between two ticks
  platform::PumpMessages();
  canal.OnFrgEnded();
  EXPECT_EQ(canal.FragmentIndex(), 1);
  EXPECT_NEAR(brisca.clock, kTen + 600.4 * kSecond, kSecond / 1000);
  EXPECT_LT(play.MasterTime(), kTen + 599.1 * kSecond) << "the clock of the last tick";
}

TEST_F(SyncPlayTest, GapBetweenFragmentsIsSkippedToTheNextStart) {
  const TDateTime next = kTen + 70 * kMinute;
  Load({kTen, next});
  Start(kTen + 2 * kHour);
  Run(600);  // the first file ends; the port waits an hour before the next one's first frame
  ASSERT_EQ(canal.FragmentIndex(), 1);
  Run(3);
  EXPECT_FALSE(play.ShiftPending());
  EXPECT_EQ(host.Steps("MakeShift"), 1);
  EXPECT_GE(play.MasterTime(), next);
  EXPECT_LT(play.MasterTime(), next + 3 * kSecond);
}

TEST_F(SyncPlayTest, ShiftGoesToTheFirstFrameWhenItComesLateInItsFile) {
  Load({kTen});
  brisca.firstFrameDelay[canal.Fragments()[0].Path] = 5;
  Start(kTen + kHour);
  Run(10);
  EXPECT_FALSE(play.ShiftPending());
  EXPECT_EQ(host.Steps("MakeShift"), 1);
  EXPECT_GT(play.MasterTime(), kTen + 5 * kSecond);
}

TEST_F(SyncPlayTest, FailedShiftIsTriedAgainAtTheNextTick) {
  Load({kTen, kTen + 70 * kMinute});
  Start(kTen + 2 * kHour);
  Run(600);
  brisca.shiftSucceeds = false;
  Run(5);
  EXPECT_TRUE(play.ShiftPending());
  EXPECT_TRUE(host.timerOn);
  EXPECT_LT(play.MasterTime(), kTen + 11 * kMinute);
  brisca.shiftSucceeds = true;
  Run(1);
  EXPECT_FALSE(play.ShiftPending());
  EXPECT_GE(play.MasterTime(), kTen + 70 * kMinute);
}

TEST_F(SyncPlayTest, PortsStandAtTheMasterTimeWhenStartingThemTookTime) {
  // Each start and drawing takes 50 ms: the ports started first run on
  // meanwhile and would stay ahead of the ones started last.
  Load({kTen});
  brisca.drawSeconds = 0.05;
  const TDateTime millisecond = kSecond / 1000;
  Start(kTen + kHour);
  EXPECT_NEAR(brisca.clock, kTen, millisecond) << "after the start";
  Run(5);
  play.Seek(kTen + kMinute);
  EXPECT_NEAR(brisca.clock, kTen + kMinute, millisecond) << "after a seek";
}

// A start or a seek positions every port once, all together, while every
// port stands paused, and then starts their clocks together: a port that
// ran while the others were being positioned would stay ahead of them.
TEST_F(SyncPlayTest, AStartOrASeekPositionsEveryPortOnceWithAllClocksHeld) {
  Load({kTen});
  const auto check = [&](const char* what, bool opens) {
    SCOPED_TRACE(what);
    const auto at = [&](const std::string& call) {
      return std::find(brisca.calls.begin(), brisca.calls.end(), call) - brisca.calls.begin();
    };
    EXPECT_EQ(brisca.Count("SetPlayedDTimeEx"), 1) << "one positioning";
    const auto positioned = at("SetPlayedDTimeEx -1");
    EXPECT_LT(at("Pause -1 1"), positioned) << "every clock held first";
    if (opens) {
      EXPECT_LT(at("Pause 3 1"), positioned) << "a port just started is held too";
    }
    EXPECT_GT(at("Pause -1 0"), positioned) << "every clock started together after";
    EXPECT_EQ(brisca.Count("Pause -1 0"), 1);
    EXPECT_EQ(brisca.Count("Pause 3 0"), 0) << "no clock started on its own";
  };
  Start(kTen + kHour);
  check("start", true);
  Run(5);
  brisca.calls.clear();
  play.Seek(kTen + kMinute);
  check("seek while playing", false);
  EXPECT_DOUBLE_EQ(brisca.clock, kTen + kMinute);
}

TEST_F(SyncPlayTest, PauseHoldsTheClockAndResumeGoesOnFromIt) {
  Load({kTen});
  Start(kTen + kHour);
  Run(5);
  brisca.calls.clear();
  play.SetPaused(true);
  EXPECT_FALSE(host.timerOn);
  EXPECT_EQ(brisca.Count("Pause -1 1"), 1);
  const TDateTime held = play.MasterTime();
  Run(20);
  EXPECT_EQ(play.MasterTime(), held);
  brisca.calls.clear();
  play.SetPaused(false);
  EXPECT_TRUE(host.timerOn);
  EXPECT_EQ(brisca.Count("Pause -1 0"), 1);
  Run(3);
  EXPECT_NEAR(play.MasterTime(), held + 3 * kSecond, kSecond / 10);
}

TEST_F(SyncPlayTest, RangeEndStopsOrStartsOver) {
  struct Case {
    bool cycle;
    bool playingAfter;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.cycle);
    Load({kTen});
    Start(kTen + 30 * kSecond);
    play.SetCycle(c.cycle);
    Run(31);
    EXPECT_EQ(play.PlaybackOn(), c.playingAfter);
    EXPECT_EQ(host.timerOn, c.playingAfter);
    EXPECT_LT(play.MasterTime(), kTen + 2 * kSecond);
    EXPECT_EQ(canal.Port() >= 0, c.playingAfter);
    play.Stop();
  }
}

TEST_F(SyncPlayTest, NothingLeftToPlayEndsPlayback) {
  Load({kTen});
  Start(kTen + 20 * kMinute);
  Run(600);  // the only file ends
  EXPECT_FALSE(canal.Playing());
  Run(2);
  EXPECT_EQ(host.Steps("NO FRG TO PLAY") + host.Steps("Synchro"), 2);
  EXPECT_FALSE(play.PlaybackOn());
  EXPECT_FALSE(host.timerOn);
}

TEST_F(SyncPlayTest, SpeedStopsAtItsLimitsAndEveryPortGetsIt) {
  Load({kTen});
  Start(kTen + kHour);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(play.Faster());
  EXPECT_FALSE(play.Faster());
  EXPECT_EQ(play.TimerInterval(), 16);
  EXPECT_EQ(brisca.Count("Fast -1"), 6);
  EXPECT_EQ(brisca.calls.back(), "SetCurrentSpeed 3 " + std::to_string(1.0 / 64));
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(play.Slower());
  EXPECT_FALSE(play.Slower());
  EXPECT_EQ(play.TimerInterval(), 64000);
  EXPECT_EQ(brisca.calls.back(), "SetCurrentSpeed 3 " + std::to_string(64.0));
}

TEST_F(SyncPlayTest, ATickWithoutAnyChannelTimeSetsTheShiftAndTheNextTickMakesIt) {
  const TDateTime next = kTen + kHour;
  Load({kTen, next});
  Start(kTen + 2 * kHour);
  Run(600);  // the last tick opened the next file, an hour before its first frame
  ASSERT_EQ(canal.FragmentIndex(), 1);
  EXPECT_TRUE(play.ShiftPending());
  EXPECT_LT(play.MasterTime(), kTen + 601 * kSecond);
  EXPECT_EQ(host.Steps("MakeShift"), 0);
  Run(1);
  EXPECT_FALSE(play.ShiftPending());
  EXPECT_EQ(host.Steps("MakeShift"), 1);
  EXPECT_DOUBLE_EQ(play.MasterTime(), next);
  EXPECT_DOUBLE_EQ(brisca.clock, next);
}

TEST_F(SyncPlayTest, AShiftNeverMovesTheClockBack) {
  Load({kTen});
  Start(kTen + kHour);
  Run(5);
  const TDateTime held = play.MasterTime();
  brisca.clock = kTen - kMinute;  // the port lost its time; its fragment started before the clock
  Run(1);
  ASSERT_TRUE(play.ShiftPending());
  Run(1);
  EXPECT_FALSE(play.ShiftPending());
  EXPECT_EQ(host.Steps("TimeShift Incorrect: diff = 5000"), 1);
  EXPECT_DOUBLE_EQ(play.MasterTime(), held);
  EXPECT_DOUBLE_EQ(brisca.clock, held);
}

TEST_F(SyncPlayTest, StartingPassesOverAFirstFileThatEndedBeforeTheRange) {
  Load({kTen, kTen + 10 * kMinute});
  brisca.fileSeconds = 60;  // the catalogue takes each for ten minutes
  play.StartPlay({&canal}, kTen + 5 * kMinute, kTen + kHour);
  EXPECT_EQ(canal.FragmentIndex(), 1);
  Run(2);
  EXPECT_DOUBLE_EQ(play.MasterTime(), kTen + 10 * kMinute) << "the shift to the next recording";
}

TEST_F(SyncPlayTest, TheClockStaysInThePlayRangeWhenAPortIsBeforeIt) {
  Load({kTen});
  const TDateTime rangeStart = kTen + 5 * kMinute;
  play.StartPlay({&canal}, rangeStart, kTen + kHour);
  brisca.clock = kTen + kMinute;  // the port plays footage from before the range
  Run(1);
  EXPECT_DOUBLE_EQ(play.MasterTime(), rangeStart);
  EXPECT_TRUE(play.PlaybackOn());
}

TEST_F(SyncPlayTest, SixSpeedStepsReachTheLimitAndASeventhChangesNothing) {
  const struct {
    bool faster;
    const char* caption;
    int32_t interval;
    const char* call;
  } cases[] = {{true, "1:64", 16, "Fast -1"}, {false, "64:1", 64000, "Slow -1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    veltro::TSyncPlay clock{brisca.Api(), host};
    brisca.calls.clear();
    const auto press = [&] { return c.faster ? clock.Faster() : clock.Slower(); };
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(press());
    EXPECT_FALSE(press());
    EXPECT_EQ(veltro::SpeedCaption(clock.SpeedFactor()), c.caption);
    EXPECT_EQ(clock.TimerInterval(), c.interval);
    EXPECT_EQ(brisca.Count(c.call), 6);
  }
}

TEST_F(SyncPlayTest, PrevAndNextWhilePlayingTakeEveryChannelToTheActiveOnesFragment) {
  const TDateTime second = kTen + 20 * kMinute;
  Load({kTen, second});
  play.StartPlay({&empty, &canal}, kTen, kTen + kHour);
  Run(5);
  play.Next(1);
  EXPECT_EQ(host.Steps("NextFrg"), 1);
  EXPECT_EQ(canal.FragmentIndex(), 1);
  EXPECT_TRUE(canal.Playing());
  EXPECT_DOUBLE_EQ(play.MasterTime(), second);
  EXPECT_DOUBLE_EQ(brisca.clock, second);
  Run(3);
  play.Prev(1);
  EXPECT_EQ(host.Steps("PrevFrg"), 1);
  EXPECT_EQ(canal.FragmentIndex(), 0);
  EXPECT_DOUBLE_EQ(play.MasterTime(), kTen);
  EXPECT_DOUBLE_EQ(brisca.clock, kTen);
  play.Next(0);  // the active channel has nothing to move to
  play.Next(7);  // no such slot
  EXPECT_EQ(canal.FragmentIndex(), 0);
  EXPECT_DOUBLE_EQ(play.MasterTime(), kTen);
  EXPECT_TRUE(host.timerOn);
}

TEST_F(SyncPlayTest, PausedPrevAndNextStepTheActiveChannelAndTheOthersFollowItsFrame) {
  brisca.clocked = false;  // frame by frame, a second apart
  Load({kTen});
  play.StartPlay({&empty, &canal}, kTen, kTen + kHour);
  play.SetPaused(true);
  host.lines.clear();
  brisca.calls.clear();
  play.Next(1);
  play.Next(1);
  EXPECT_EQ(brisca.frame, 2);
  EXPECT_NEAR(play.MasterTime(), kTen + 2 * kSecond, 1e-9);
  EXPECT_EQ(brisca.Count("SetPlayedDTimeEx -1"), 2) << "the others follow, all ports positioned at once";
  EXPECT_EQ(brisca.Count("SetPlayedDTimeEx 3"), 0) << "no port on its own";
  EXPECT_EQ(std::count(host.lines.begin(), host.lines.end(), "Port -1 - No_Opened_Frg"), 2) << "the other channel";
  play.Prev(1);
  EXPECT_EQ(brisca.frame, 1);
  EXPECT_NEAR(play.MasterTime(), kTen + kSecond, 1e-9);
  EXPECT_TRUE(host.searches.empty());
  EXPECT_TRUE(play.Paused());
  EXPECT_FALSE(host.timerOn);
}

// The frame before's time is in the file's index: a step back positions
// every port once, together, the stepped one on its frame before, rather
// than decoding the stepped camera's chain alone before the others start.
TEST_F(SyncPlayTest, APausedStepBackIsOnePositioningOfEveryPort) {
  ASSERT_NO_FATAL_FAILURE(PausedOnFrameFive());
  play.Prev(1);
  EXPECT_EQ(brisca.frame, 4);
  EXPECT_NEAR(play.MasterTime(), kTen + 4 * kSecond, 1e-9);
  EXPECT_EQ(brisca.Count("SetPlayedDTimeEx"), 1) << "one positioning";
  EXPECT_EQ(brisca.Count("SetPlayedDTimeEx -1"), 1) << "of every port at once";
  EXPECT_EQ(brisca.Count("OneByOneBack") + brisca.Count("SetCurrentFrameNum"), 0) << "no port stepped on its own";
  EXPECT_EQ(window.caption, canal.Caption() + " - 5/10 кдр");
}

// Clicks on the diagram that came while a jump was being made: one
// positioning, at the newest target, made once the input has been handled.
TEST_F(SyncPlayTest, SeeksAskedWhileOneWaitsBecomeOnePositioningAtTheNewest) {
  Load({kTen});
  Start(kTen + kHour);
  Run(2);
  brisca.calls.clear();
  for (const int minute : {10, 3, 7, 5}) play.AskSeek(kTen + minute * kMinute);
  EXPECT_EQ(host.jumpsPosted, 1) << "one jump waits";
  EXPECT_TRUE(play.JumpAsked());
  EXPECT_EQ(brisca.Count("SetPlayedDTimeEx"), 0) << "nothing moves before the input is handled";
  play.MakeAskedJump();
  EXPECT_FALSE(play.JumpAsked());
  EXPECT_EQ(brisca.Count("SetPlayedDTimeEx"), 1) << "one positioning";
  EXPECT_DOUBLE_EQ(brisca.clock, kTen + 5 * kMinute);
  EXPECT_DOUBLE_EQ(play.MasterTime(), kTen + 5 * kMinute);
  play.MakeAskedJump();
  EXPECT_EQ(brisca.Count("SetPlayedDTimeEx"), 1) << "nothing more asked";
}

// The repeats of a held Prev or Next key that came while a step was being
// made: one move of that many frames, the others positioned once. Back more
// than one frame, the stepped port goes to its frame by number first, so
// that its own time is the one every port takes.
TEST_F(SyncPlayTest, StepsAskedWhileOneWaitsBecomeOneMoveOfThatManyFrames) {
  struct Case {
    const char* name;
    std::vector<int32_t> asked;  // directions, in order
    int32_t frame;                // where the stepped port stands after
    int oneByOne;                 // frames decoded one after another on it
    int byNumber;                 // positionings of it by frame number
  };
  const Case cases[] = {
      {"back three", {-1, -1, -1}, 2, 0, 1},
      {"forward three", {+1, +1, +1}, 8, 3, 0},
      {"back four, forward one", {-1, -1, +1, -1, -1}, 2, 0, 1},
      {"back past the file's start", {-1, -1, -1, -1, -1, -1, -1}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(PausedOnFrameFive());
    host.jumpsPosted = 0;
    for (const int32_t direction : c.asked) play.AskStep(1, direction);
    EXPECT_EQ(host.jumpsPosted, 1);
    EXPECT_EQ(brisca.frame, 5) << "nothing moves before the input is handled";
    play.MakeAskedJump();
    EXPECT_EQ(brisca.frame, c.frame);
    EXPECT_NEAR(play.MasterTime(), kTen + c.frame * kSecond, 1e-9);
    EXPECT_EQ(brisca.Count("SetPlayedDTimeEx"), 1) << "every port positioned once";
    EXPECT_EQ(brisca.Count("SetPlayedDTimeEx -1"), 1);
    EXPECT_EQ(brisca.Count("OneByOne 3"), c.oneByOne);
    EXPECT_EQ(brisca.Count("OneByOneBack"), 0);
    EXPECT_EQ(brisca.Count("SetCurrentFrameNum 3 " + std::to_string(c.frame)), c.byNumber);
    EXPECT_EQ(brisca.Count("SetCurrentFrameNum"), c.byNumber);
    play.Stop();
  }
}

// Steps back over frames that are not evenly spaced (a camera at one frame
// a second, then five): the stepped frame is the one that many frames
// before, and the clock and every port stand at its own time.
TEST_F(SyncPlayTest, StepsBackOverUnevenFramesLeaveEveryPortAndTheClockAtTheSteppedFrame) {
  struct Case {
    int32_t steps;
    int32_t frame;  // where the stepped port stands after
  };
  const Case cases[] = {{1, 8}, {3, 6}, {5, 4}, {7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    brisca.clocked = false;
    brisca.positionsFrames = true;
    brisca.frameSeconds = {0, 1, 2, 3, 4, 4.2, 4.4, 4.6, 4.8, 5.0};
    Load({kTen});
    play.StartPlay({&empty, &canal}, kTen, kTen + kHour);
    play.SetPaused(true);
    play.Seek(kTen + 5.0005 * kSecond);
    ASSERT_EQ(brisca.frame, 9) << "paused on the last frame";
    brisca.calls.clear();
    for (int32_t step = 0; step < c.steps; ++step) play.AskStep(1, -1);
    play.MakeAskedJump();
    const TDateTime frameTime = kTen + brisca.frameSeconds[static_cast<size_t>(c.frame)] * kSecond;
    EXPECT_EQ(brisca.frame, c.frame);
    EXPECT_NEAR(play.MasterTime(), frameTime, 1e-3 * kSecond) << "the time shown";
    EXPECT_EQ(brisca.Count("SetPlayedDTimeEx -1"), 1) << "every port positioned once, together";
    EXPECT_NEAR(brisca.clock, frameTime, 2e-3 * kSecond) << "where every port was positioned";
    EXPECT_EQ(brisca.Count("OneByOneBack"), 0);
    play.Stop();
  }
}

// A seek asked after steps supersedes them; steps asked after a seek start
// from its target; a stop forgets what was asked.
TEST_F(SyncPlayTest, TheNewestJumpAskedCountsAndAStopForgetsThem) {
  brisca.clocked = false;
  brisca.positionsFrames = true;
  Load({kTen});
  play.StartPlay({&empty, &canal}, kTen, kTen + kHour);
  play.SetPaused(true);
  play.AskStep(1, +1);
  play.AskSeek(kTen + 3.5 * kSecond);
  play.MakeAskedJump();
  EXPECT_EQ(brisca.frame, 3);
  EXPECT_NEAR(play.MasterTime(), kTen + 3.5 * kSecond, 1e-9);
  play.AskSeek(kTen + 6.5 * kSecond);
  play.AskStep(1, -1);
  play.MakeAskedJump();
  EXPECT_EQ(brisca.frame, 5);
  EXPECT_NEAR(play.MasterTime(), kTen + 5 * kSecond, 1e-9);
  play.AskSeek(kTen + 8.5 * kSecond);
  play.Stop();
  brisca.calls.clear();
  play.StartPlay({&empty, &canal}, kTen, kTen + kHour);
  play.MakeAskedJump();
  EXPECT_NEAR(play.MasterTime(), kTen, 1e-9) << "the stopped playback's seek is not made";
}

TEST_F(SyncPlayTest, PausedAtTheRangeEdgeStartsOverOrSearchesAndSeeksWhenTheAnswerPlacedTheWindow) {
  enum class Answer { Later, AtOnce, NoSearch };
  const struct {
    const char* name;
    int32_t direction;
    bool cycle;
    Answer answer;
  } cases[] = {
      {"prev, cycle", -1, true, Answer::Later},        {"next, cycle", +1, true, Answer::Later},
      {"prev, answer later", -1, false, Answer::Later}, {"next, answer later", +1, false, Answer::Later},
      {"prev, answer at once", -1, false, Answer::AtOnce}, {"prev, no search", -1, false, Answer::NoSearch},
  };
  const TDateTime oldStart = kTen, oldEnd = kTen + kHour;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TDateTime newStart = c.direction < 0 ? kTen - 2 * kHour : kTen + 2 * kHour;
    const TDateTime newEnd = newStart + kHour;
    host.searches.clear();
    host.searchStarts = c.answer != Answer::NoSearch;
    host.onSearch = nullptr;
    if (c.answer == Answer::AtOnce) host.onSearch = [&] { play.EdgeSearchDone(newStart, newEnd); };
    Load({kTen});
    play.StartPlay({&canal}, oldStart, oldEnd);
    play.SetCycle(c.cycle);
    play.SetPaused(true);
    if (c.direction > 0) play.Seek(oldEnd);
    if (c.direction < 0) play.Prev(0);
    if (c.direction > 0) play.Next(0);

    const bool searched = !c.cycle;
    EXPECT_EQ(host.searches, searched ? std::vector<int32_t>{c.direction} : std::vector<int32_t>{});
    if (c.answer == Answer::Later && searched) {
      // Until the answer the channels stand without ports and the clock stays.
      EXPECT_TRUE(play.EdgeSearchPending());
      EXPECT_EQ(canal.Port(), -1);
      const TDateTime held = play.MasterTime();
      play.Seek(kTen + kMinute);
      play.Prev(0);
      play.SetPaused(false);
      EXPECT_DOUBLE_EQ(play.MasterTime(), held);
      EXPECT_TRUE(play.Paused());
      play.EdgeSearchDone(newStart, newEnd);
    }
    EXPECT_FALSE(play.EdgeSearchPending());
    const bool moved = searched && c.answer != Answer::NoSearch;
    EXPECT_DOUBLE_EQ(play.RangeStart(), moved ? newStart : oldStart);
    EXPECT_DOUBLE_EQ(play.RangeEnd(), moved ? newEnd : oldEnd);
    EXPECT_DOUBLE_EQ(play.MasterTime(), c.direction < 0 ? play.RangeEnd() : play.RangeStart());
    EXPECT_EQ(canal.Port(), 3) << "prepared again";
    EXPECT_TRUE(play.Paused());
    play.EdgeSearchDone(kTen, kTen + 1);  // a late second answer changes nothing
    EXPECT_DOUBLE_EQ(play.RangeStart(), moved ? newStart : oldStart);
    play.Stop();
  }
}

TEST_F(SyncPlayTest, StopWhileTheEdgeSearchIsPendingForgetsIt) {
  Load({kTen});
  Start(kTen + kHour);
  play.SetPaused(true);
  play.Prev(0);
  ASSERT_TRUE(play.EdgeSearchPending());
  play.Stop();
  EXPECT_FALSE(play.EdgeSearchPending());
  play.EdgeSearchDone(kTen - kHour, kTen);
  EXPECT_FALSE(play.PlaybackOn());
  EXPECT_EQ(canal.Port(), -1);
}

TEST_F(SyncPlayTest, AnErrorInTheTickIsShownOnceAndLeavesTheTimerOff) {
  Load({kTen});
  Start(kTen + kHour);
  Run(2);
  host.throwOnShow = true;
  Run(5);
  EXPECT_EQ(host.errors, std::vector<std::string>{"Ошибка воспроизведения !"});
  EXPECT_FALSE(host.timerOn);
  EXPECT_TRUE(play.PlaybackOn());
}

TEST_F(SyncPlayTest, AnEndMessageThatASeekOvertookDoesNotMoveOn) {
  const TDateTime second = kTen + 10 * kMinute;
  for (const TDateTime seekTo : {kTen + kMinute, second + 5 * kMinute}) {
    SCOPED_TRACE(seekTo < second ? "back into the file" : "into the next file");
    Load({kTen, second});
    Start(kTen + kHour);
    Run(599);
    platform::PumpMessages();
    ASSERT_TRUE(brisca.Advance(1));  // the library posts the end message...
    play.Seek(seekTo);                // ...and a seek is handled before it
    const int32_t index = canal.FragmentIndex();
    canal.OnFrgEnded();
    EXPECT_EQ(canal.FragmentIndex(), index);
    EXPECT_EQ(index, seekTo < second ? 0 : 1);
    EXPECT_TRUE(canal.Playing());
    EXPECT_DOUBLE_EQ(brisca.clock, seekTo);
    play.Stop();
  }
}

TEST(SpeedCaptionTest, SlowerShowsTheDivisorFasterItsInverse) {
  const struct {
    double factor;
    const char* caption;
  } cases[] = {{1, "1:1"}, {2, "2:1"}, {64, "64:1"}, {0.5, "1:2"}, {1.0 / 64, "1:64"}};
  for (const auto& c : cases) EXPECT_EQ(veltro::SpeedCaption(c.factor), c.caption) << c.factor;
}

}  // namespace
}  // namespace veltro_test
