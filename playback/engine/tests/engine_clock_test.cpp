// The play clock: no drift at any divisor, speed limits, refused values.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/play_clock.h"
#include "engine_fixtures.h"

namespace {

using engine_test::Driven;
using engine_test::ManualClockScope;
using engine_test::SyntheticList;

// Frames lie 40 ms apart from 0 to 60,000 ms, both ends included, which makes 1501 frames. Frame n
// is therefore at n * 40 ms.
std::unique_ptr<brisca::PlayEngine> MinuteLongEngine(int32_t version) {
  auto list = std::make_unique<SyntheticList>(0, version);
  for (int64_t ms = 0; ms <= 60'000; ms += 40) list->Add(ms);
  list->Finish();
  return std::make_unique<brisca::PlayEngine>(std::move(list), Driven());
}

// The parameter is the divisor followed by the list version, the order in which Combine supplies
// them below.
class ClockDriftTest : public ::testing::TestWithParam<std::tuple<double, int32_t>> {};

TEST_P(ClockDriftTest, SixtySecondsOfTicksGiveSixtySecondsOverDivisor) {
  const auto [divisor, version] = GetParam();
  // Declared before the engine so that it is destroyed after it.
  ManualClockScope scope;
  auto engine = MinuteLongEngine(version);
  // Set before Play so that the whole run is counted at one divisor.
  ASSERT_TRUE(engine->SetSpeed(divisor));
  ASSERT_TRUE(engine->Play(nullptr, false));
  const int64_t start = engine->PlayedMs();
  for (int step = 0; step < 2000; ++step) {
    scope.clock.advance(30);
    engine->ClockStep();
  }
  // The 2000 steps of 30 ms make 60,000 ms of clock time. Divisor 64 should give 937.5 ms played
  // and divisor 1/64 should give 3,840,000 ms, far past the last frame's time. The same 3 ms
  // tolerance applies to both, so rounding lost on each step would show up.
  const double expected = 60'000.0 / divisor;
  EXPECT_NEAR(static_cast<double>(engine->PlayedMs() - start), expected, 3.0) << "divisor " << divisor;
}

INSTANTIATE_TEST_SUITE_P(Divisors, ClockDriftTest,
                         ::testing::Combine(::testing::Values(1.0 / 64, 0.5, 1.0, 2.0, 3.0, 16.0, 32.0, 64.0),
                                            ::testing::Values(1, 3)));

// From 0xFFFFFFF0 there are 16 ticks to the wrap and 16 more to 0x10, so unsigned subtraction
// gives 32.
TEST(PlayClockTest, TickCountWrapCountsForward) {
  brisca::PlayClock clock;
  clock.Start(0xFFFF'FFF0u, 0);
  EXPECT_EQ(clock.Step(0x10u), 32);
}

// The step at 1030 must neither subtract 10 ms nor move the reference back from 1040. The next
// step then adds 1070 - 1040 = 30 to 500; a reference moved back to 1030 would give 540.
TEST(PlayClockTest, ATimeReadBeforeTheClockWasSetCountsNothing) {
  brisca::PlayClock clock;
  clock.Start(1000, 0);
  clock.SetPlayed(500, 1040);  // another thread, after the step read 1030
  EXPECT_EQ(clock.Step(1030), 500);
  EXPECT_EQ(clock.Step(1070), 530);
}

// A divisor change must first settle the elapsed time at the old rate. Dividing all 30 ms by 4
// would give only 7.5 instead of 10 + 5.
TEST(PlayClockTest, SpeedChangeKeepsTimeCountedAtTheOldSpeed) {
  brisca::PlayClock clock;
  clock.Start(1000, 0);
  clock.SetDivisor(4.0, 1010);  // 10 ms at 1.0
  EXPECT_EQ(clock.Step(1030), 15);  // + 20 / 4
}

// Each step adds 30 / 64, less than half a millisecond. If SetPlayed dropped the fraction when
// given the unchanged whole value, the clock would never leave 0; kept, the 64 steps add up to
// exactly 30 ms.
TEST(PlayClockTest, SettingTheSameTimeKeepsTheFraction) {
  brisca::PlayClock clock;
  clock.SetDivisor(64.0, 0);
  clock.Start(0, 0);
  for (uint32_t t = 30; t <= 64 * 30; t += 30) {
    const auto played = clock.Step(t);
    ASSERT_TRUE(played);
    clock.SetPlayed(*played, t);  // what a frame step does when nothing moved
  }
  EXPECT_EQ(clock.Played(), 30);
}

// While the played time is below zero, Start ignores the 1234 it is given. The first run goes from
// -500 to -300, the stopped time from 200 to 400 is not counted, and the second run's 300 ms bring
// it to 0.
TEST(PlayClockTest, NegativeTimeKeepsCountingOnRestart) {
  brisca::PlayClock clock;
  clock.SetPlayed(-500, 0);
  clock.Start(0, 1234);
  EXPECT_EQ(clock.Step(200), -300);
  clock.Stop();
  clock.Start(400, 1234);
  EXPECT_EQ(clock.Step(700), 0);
}

class ClockRestartTest : public ::testing::TestWithParam<int32_t> {};

// Ports paused and resumed together keep their clocks as they stood, so a
// pause puts none of them behind the others; a frame chosen by a step while
// paused is where its clock goes on from.
TEST_P(ClockRestartTest, APauseKeepsTheClockAndAStepBringsItToTheFrame) {
  ManualClockScope scope;
  auto engine = MinuteLongEngine(GetParam());
  ASSERT_TRUE(engine->Play(nullptr, false));
  for (int step = 0; step < 3; ++step) {
    scope.clock.advance(30);
    engine->ClockStep();
  }
  // After 90 ms the current frame is frame 2 at 80 ms, so the clock and the frame's time differ.
  // The checks below rely on that difference.
  ASSERT_EQ(engine->CurrentFrame(), 2);
  // No ClockStep follows this advance, so Pause itself has to count the last 5 ms.
  scope.clock.advance(5);
  ASSERT_TRUE(engine->Pause(true));
  EXPECT_EQ(engine->PlayedMs(), 95) << "stopped at the time it reached";
  scope.clock.advance(1000);
  ASSERT_TRUE(engine->Pause(false));
  scope.clock.advance(10);
  engine->ClockStep();
  EXPECT_EQ(engine->PlayedMs(), 105) << "went on from where it stood, not from frame 2's 80 ms";

  ASSERT_TRUE(engine->Pause(true));
  // Stepping moves the clock from 105 ms to frame 3's 120 ms, and the 10 ms after resuming are
  // added to that.
  ASSERT_TRUE(engine->StepForward(false));
  ASSERT_EQ(engine->CurrentFrame(), 3);
  ASSERT_TRUE(engine->Pause(false));
  scope.clock.advance(10);
  engine->ClockStep();
  EXPECT_EQ(engine->PlayedMs(), 130) << "went on from the stepped frame's 120 ms";
}

INSTANTIATE_TEST_SUITE_P(Versions, ClockRestartTest, ::testing::Values(1, 3));

TEST(ClockStepTest, PortsStartedAtDifferentMomentsStepAtTheSameInstants) {
  // Threads started anywhere within one step period, and across the tick
  // count's wrap, wake for their first step together.
  const struct {
    uint32_t first, last;
  } periods[] = {{0, 29}, {30, 59}, {1'000'020, 1'000'049}, {0xFFFF'FFF0u - 30, 0xFFFF'FFF0u - 1}};
  // Each period is 30 ticks long and starts at a multiple of 30. The last one ends just below
  // 0xFFFFFFF0, so the loop's 32-bit counter can pass its end without wrapping.
  for (const auto& period : periods) {
    // The sum is 64 bits wide so that a wait reaching past the tick count's wrap is not mistaken
    // for an early tick.
    const uint64_t step = uint64_t{period.first} + brisca::WaitForClockStep(period.first);
    for (uint32_t now = period.first; now <= period.last; ++now) {
      const uint32_t wait = brisca::WaitForClockStep(now);
      EXPECT_GE(wait, 1u) << now;
      EXPECT_LE(wait, brisca::kClockStepMs) << now;
      EXPECT_EQ(uint64_t{now} + wait, step) << now;
    }
  }
}

// The speed is a divisor, so Faster lowers it and Slower raises it. Slower stops at 16 although
// SetSpeed accepts 64, and from 64 it returns false yet still changes the divisor, so false does
// not mean that nothing changed.
TEST(EngineSpeedTest, FasterAndSlowerStopAtTheirLimits) {
  ManualClockScope scope;
  auto engine = MinuteLongEngine(3);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(engine->Faster());  // 1/64
  EXPECT_DOUBLE_EQ(engine->GetSpeed(), 1.0 / 64);
  EXPECT_FALSE(engine->Faster());
  EXPECT_DOUBLE_EQ(engine->GetSpeed(), 1.0 / 64);
  ASSERT_TRUE(engine->SetSpeed(16.0));
  EXPECT_FALSE(engine->Slower());
  EXPECT_DOUBLE_EQ(engine->GetSpeed(), 16.0);
  ASSERT_TRUE(engine->SetSpeed(64.0));
  EXPECT_FALSE(engine->Slower());  // beyond the stepping limit: back to 16
  EXPECT_DOUBLE_EQ(engine->GetSpeed(), 16.0);
}

TEST(EngineSpeedTest, ClientDivisorsAreRefusedOrClamped) {
  ManualClockScope scope;
  auto engine = MinuteLongEngine(3);
  struct Case {
    double divisor;
    bool accepted;
    double after;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The cases run in order on one engine, so a refused value must leave the 2.0 set by the first
  // case. Positive finite values are clamped to the range 1/64 to 64. That includes 5e-324, the
  // smallest positive double, whose reciprocal overflows to infinity.
  const Case cases[] = {{2.0, true, 2.0},       {nan, false, 2.0},    {inf, false, 2.0},      {-inf, false, 2.0},
                        {0.0, false, 2.0},      {-1.0, false, 2.0},   {1e-300, true, 1.0 / 64}, {1e300, true, 64.0},
                        {5e-324, true, 1.0 / 64}, {0.25, true, 0.25}};
  for (const Case& c : cases) {
    EXPECT_EQ(engine->SetSpeed(c.divisor), c.accepted) << c.divisor;
    EXPECT_DOUBLE_EQ(engine->GetSpeed(), c.after) << c.divisor;
  }
}

// A list built with -1 refuses playing, speed changes and stepping, but can still be positioned by
// time. Asking for 130 ms shows frame 3 at 120 ms, while the played time stays 0.
TEST(EngineSpeedTest, InformationListHasNoClock) {
  auto list = std::make_unique<SyntheticList>(-1, 1);
  for (int64_t ms = 0; ms < 400; ms += 40) list->Add(ms);
  list->Finish();
  brisca::PlayEngine engine(std::move(list), Driven());
  EXPECT_FALSE(engine.Play(nullptr, false));
  EXPECT_FALSE(engine.Faster());
  EXPECT_FALSE(engine.SetSpeed(2.0));
  EXPECT_DOUBLE_EQ(engine.GetSpeed(), 1.0);
  EXPECT_FALSE(engine.StepForward(false));
  EXPECT_TRUE(engine.ShowFrameByTime(130));  // positioning still shows frames
  EXPECT_EQ(engine.CurrentFrame(), 3);
  EXPECT_EQ(engine.PlayedMs(), 0);
}

}  // namespace
