// The master clock on a scripted port whose clock the test moves: one tick
// a second, fragment ends delivered as the window would.
#include "veltro/sync_play.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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

  TDateTime MasterTime() const override { return play->MasterTime(); }
  double SpeedFactor() const override { return play->SpeedFactor(); }
  bool PauseChecked() const override { return play->Paused(); }
  void FreezeCan(bool freeze) override { play->FreezeCan(freeze); }

  bool TimerRunning() const override { return timerOn; }
  void StartTimer(int32_t ms) override { timerOn = true, interval = ms; }
  void StopTimer() override { timerOn = false; }
  void Trace(std::string_view, std::string_view step, std::string_view) override { steps.emplace_back(step); }
  void ShowPlayPosition() override {}
  int Steps(const std::string& step) const { return static_cast<int>(std::count(steps.begin(), steps.end(), step)); }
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
  // Seconds of virtual time; the timer fires once a second while armed.
  void Run(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      if (brisca.Advance(1)) canal.OnFrgEnded();
      if (host.timerOn) play.Tick();
    }
  }

  FakeBrisca brisca;
  SyncHost host;
  veltro::TSyncPlay play{brisca.Api(), host};
  FakeWindow window;
  std::vector<std::string> paths{"D:\\Korvane\\"};
  veltro::TCanal canal{brisca.Api(), host, 30, "rec1", " REC1 Gate "};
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

TEST_F(SyncPlayTest, PauseHoldsTheClockAndResumeGoesOnFromIt) {
  Load({kTen});
  Start(kTen + kHour);
  Run(5);
  play.SetPaused(true);
  EXPECT_FALSE(host.timerOn);
  EXPECT_EQ(brisca.Count("Pause -1 1"), 1);
  const TDateTime held = play.MasterTime();
  Run(20);
  EXPECT_EQ(play.MasterTime(), held);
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

TEST(SpeedCaptionTest, SlowerShowsTheDivisorFasterItsInverse) {
  const struct {
    double factor;
    const char* caption;
  } cases[] = {{1, "1:1"}, {2, "2:1"}, {64, "64:1"}, {0.5, "1:2"}, {1.0 / 64, "1:64"}};
  for (const auto& c : cases) EXPECT_EQ(veltro::SpeedCaption(c.factor), c.caption) << c.factor;
}

}  // namespace
}  // namespace veltro_test
