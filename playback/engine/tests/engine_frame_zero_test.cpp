// Frame 0 as the file opens: the first single step, and (versions 0 to 2)
// frame 0's DifTime, from which the client reads the frame rate and the
// play time at frame 0.
#include <gtest/gtest.h>

#include "engine_fixtures.h"

namespace {

using archive_gen::Damage;
using namespace engine_test;

TEST(FirstStepTest, OneStepAfterOpeningShowsTheNextPicture) {
  struct Row {
    const char* name;
    int version;
    Damage damage;
    bool fields;
    int32_t firstStep, secondStep, paired;
  };
  // Version 0 stores no field parity: its fields never pair.
  const Row rows[] = {{"v0", 0, Damage::None, false, 1, 2, -1},
                      {"v0-fields", 0, Damage::None, true, 1, 2, -1},
                      {"v1", 1, Damage::None, false, 1, 2, -1},
                      {"v1-no-tail", 1, Damage::TailMissing, false, 1, 2, -1},
                      {"v1-fields", 1, Damage::None, true, 2, 4, 5},
                      {"v2", 2, Damage::None, false, 1, 2, -1},
                      {"v2-fields", 2, Damage::None, true, 2, 4, 5},
                      {"v3", 3, Damage::None, false, 1, 2, -1},
                      {"v3-fields", 3, Damage::None, true, 2, 4, 5}};
  testing_support::TempFolder folder;
  ManualClockScope scope;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto list = OpenFragment(folder, std::string(row.name) + ".frg", RawSpec(row.version, 20, 40, kStartMs, row.fields),
                             row.damage);
    ASSERT_NE(list, nullptr);
    brisca::PlayEngine engine(std::move(list), Driven(std::make_shared<RecordingHooks>()));
    const bool fullFrame = engine.List().FullFrameMode;
    EXPECT_TRUE(engine.StepForward(fullFrame));
    EXPECT_EQ(engine.CurrentFrame(), row.firstStep);
    EXPECT_TRUE(engine.StepForward(fullFrame));
    EXPECT_EQ(engine.CurrentFrame(), row.secondStep);
    EXPECT_EQ(engine.PairedFrame(), row.paired);
  }
}

TEST(FrameZeroTest, DifTimeIsTheGapToFrameOneAndTheWaitBeforeFrameZero) {
  struct Row {
    const char* name;
    int version;
    Damage damage;
  };
  const Row rows[] = {{"v0", 0, Damage::None},
                      {"v1", 1, Damage::None},
                      {"v1-no-tail", 1, Damage::TailMissing},
                      {"v2", 2, Damage::None},
                      {"v2-no-index", 2, Damage::IndexBadCheck}};
  constexpr int kGap = 100;  // 10 frames a second
  testing_support::TempFolder folder;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ManualClockScope scope;
    auto list = OpenFragment(folder, std::string(row.name) + ".frg", RawSpec(row.version, 30, kGap),
                             row.damage);
    ASSERT_NE(list, nullptr);
    brisca::PlayEngine engine(std::move(list), Driven(std::make_shared<RecordingHooks>()));
    const auto frameZeroDifTime = [&] { return engine.List().GetFrameInfo(0).DifTime; };
    EXPECT_EQ(frameZeroDifTime(), kGap) << "as opened";
    EXPECT_EQ(engine.PlayedTime(), -kGap);

    engine.ShowFrame(5, true);
    EXPECT_TRUE(engine.ShowFrameByTime(kGap - 1));
    EXPECT_EQ(engine.CurrentFrame(), 0);
    EXPECT_EQ(engine.PlayedTime(), -kGap);

    // 300 ms before the first frame: the wait counts in and counts down.
    engine.ShowFrameByDTime(archive_gen::MsToDateTime(kStartMs - 300));
    EXPECT_EQ(frameZeroDifTime(), 300 + kGap);
    EXPECT_EQ(engine.PlayedTime(), -300 - kGap);
    ASSERT_TRUE(engine.Play(nullptr, false));
    for (int i = 0; i < 5; ++i) {
      scope.clock.advance(30);
      engine.ClockStep();
    }
    EXPECT_EQ(engine.PlayedTime(), -150 - kGap);
    for (int i = 0; i < 6; ++i) {
      scope.clock.advance(30);
      engine.ClockStep();
    }
    EXPECT_EQ(engine.CurrentFrame(), 0);
    EXPECT_EQ(engine.PlayedTime(), -kGap) << "frame 0 is shown";
    for (int i = 0; i < 3; ++i) {
      scope.clock.advance(30);
      engine.ClockStep();
    }
    EXPECT_EQ(engine.CurrentFrame(), 1);
    EXPECT_EQ(engine.PlayedTime(), kGap);
    engine.Stop();
  }
}

TEST(FrameZeroTest, Version3PlaysFrameZeroAtZero) {
  testing_support::TempFolder folder;
  ManualClockScope scope;
  auto list = OpenFragment(folder, "v3.frg", RawSpec(3, 30, 100));
  ASSERT_NE(list, nullptr);
  brisca::PlayEngine engine(std::move(list), Driven(std::make_shared<RecordingHooks>()));
  EXPECT_EQ(engine.PlayedTime(), 0);
  engine.ShowFrameByDTime(archive_gen::MsToDateTime(kStartMs - 300));
  EXPECT_EQ(engine.PlayedTime(), -300);
}

}  // namespace
