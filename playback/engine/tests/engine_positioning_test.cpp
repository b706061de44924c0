// Positioning by time, by date and time, by relative position and by steps,
// the same for every format version, and the cursor search and the frame
// positions proven equal to the walk from frame 0.
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "archive/frame_list_v3.h"
#include "engine_fixtures.h"

namespace {

using archive_gen::Damage;
using engine_test::Driven;
using engine_test::kStartMs;
using engine_test::ManualClockScope;
using engine_test::OpenFragment;
using engine_test::RawSpec;
using engine_test::RecordingHooks;
using engine_test::SyntheticList;

constexpr int kFrames = 100;
constexpr int kInterval = 40;

struct Variant {
  const char* name;
  int version;
  Damage damage;
};
const Variant kVariants[] = {{"v1-no-tail", 1, Damage::TailMissing},
                             {"v1", 1, Damage::None},
                             {"v2", 2, Damage::None},
                             {"v3", 3, Damage::None}};

std::vector<std::unique_ptr<brisca::PlayEngine>> SameContentInEveryVersion(const testing_support::TempFolder& folder) {
  std::vector<std::unique_ptr<brisca::PlayEngine>> engines;
  for (const Variant& v : kVariants) {
    auto list = OpenFragment(folder, std::string(v.name) + ".frg", RawSpec(v.version, kFrames, kInterval), v.damage);
    if (!list) return {};
    engines.push_back(std::make_unique<brisca::PlayEngine>(std::move(list), Driven(std::make_shared<RecordingHooks>())));
  }
  return engines;
}

TEST(PositioningEquivalenceTest, SameContentSameFrameInEveryVersion) {
  testing_support::TempFolder folder;
  ManualClockScope scope;
  auto engines = SameContentInEveryVersion(folder);
  ASSERT_EQ(engines.size(), std::size(kVariants));

  // Between frames: every version shows the frame before the time (the end
  // differs: LastFramesTest).
  for (int k : {0, 1, 17, 50, 97}) {
    const int64_t ms = int64_t{k} * kInterval + 7;
    for (size_t e = 0; e < engines.size(); ++e) {
      SCOPED_TRACE(std::string(kVariants[e].name) + " k=" + std::to_string(k));
      EXPECT_TRUE(engines[e]->ShowFrameByTime(ms));
      EXPECT_EQ(engines[e]->CurrentFrame(), k);
      EXPECT_EQ(engines[e]->PlayedMs(), ms);

      EXPECT_TRUE(engines[e]->ShowFrameByDTime(archive_gen::MsToDateTime(kStartMs + ms)));
      EXPECT_EQ(engines[e]->CurrentFrame(), k);
      // At frame 0 versions 0 to 2 answer minus the gap to frame 1.
      const int expectedPlayed = k > 0 || kVariants[e].version == 3 ? k * kInterval : -kInterval;
      EXPECT_EQ(engines[e]->PlayedTime(), expectedPlayed);
      // The full date and time of the current frame, whatever the version stores.
      EXPECT_NEAR(engines[e]->CurrentFrameDateTime() * 86'400'000.0, static_cast<double>(kStartMs + k * kInterval),
                  0.5);

      engines[0]->ShowFrame(0, true);  // a time of day alone lies on the file's date
      EXPECT_TRUE(engines[e]->ShowFrameByDTime(archive_gen::MsToTimeOfDay(kStartMs + ms)));
      EXPECT_EQ(engines[e]->CurrentFrame(), k);
    }
  }
  // Beyond the end: the last frame; a negative time shows nothing.
  for (size_t e = 0; e < engines.size(); ++e) {
    EXPECT_TRUE(engines[e]->ShowFrameByTime(10'000'000));
    EXPECT_EQ(engines[e]->CurrentFrame(), kFrames - 1);
    EXPECT_FALSE(engines[e]->ShowFrameByTime(-1));
    EXPECT_EQ(engines[e]->CurrentFrame(), kFrames - 1);
  }
}

TEST(PositioningEquivalenceTest, ExactlyOnAFramesPosition) {
  testing_support::TempFolder folder;
  ManualClockScope scope;
  auto engines = SameContentInEveryVersion(folder);
  ASSERT_EQ(engines.size(), std::size(kVariants));
  for (size_t e = 0; e < engines.size(); ++e) {
    engines[e]->ShowFrameByTime(10 * kInterval);
    // Versions 0 to 2 show the frame at the time, version 3 the one before.
    EXPECT_EQ(engines[e]->CurrentFrame(), kVariants[e].version == 3 ? 9 : 10) << kVariants[e].name;
  }
}

TEST(LastFramesTest, Version3ShowsTheLastFrameBeyondTheLastButOnesPosition) {
  testing_support::TempFolder folder;
  ManualClockScope scope;
  auto engines = SameContentInEveryVersion(folder);
  ASSERT_EQ(engines.size(), std::size(kVariants));
  constexpr int kLast = kFrames - 1;
  struct Case {
    int64_t ms;
    int32_t upToV2;  // versions 0 to 2
    int32_t v3;
  };
  // Versions 0 to 2: a frame from its own position on. Version 3: a frame
  // after its position, the last one after the last but one's position.
  const Case cases[] = {{(kLast - 2) * kInterval + 7, kLast - 2, kLast - 2},
                        {(kLast - 1) * kInterval, kLast - 1, kLast - 2},
                        {(kLast - 1) * kInterval + 1, kLast - 1, kLast},
                        {kLast * kInterval - 1, kLast - 1, kLast},
                        {kLast * kInterval, kLast, kLast}};
  for (const Case& c : cases) {
    for (size_t e = 0; e < engines.size(); ++e) {
      SCOPED_TRACE(std::string(kVariants[e].name) + " ms=" + std::to_string(c.ms));
      const int32_t expected = kVariants[e].version == 3 ? c.v3 : c.upToV2;
      EXPECT_TRUE(engines[e]->ShowFrameByTime(c.ms));
      EXPECT_EQ(engines[e]->CurrentFrame(), expected);
      EXPECT_EQ(engines[e]->WalkFrameForTime(c.ms), expected);
    }
  }
}

// Files of versions 0 to 2 without a date (0 in the file): a full date and
// time finds its frame by the time of day.
TEST(FileWithoutDateTest, FullDatesFindTheFrameByTheTimeOfDay) {
  struct Row {
    const char* name;
    int version;
    Damage damage;
    archive_gen::FileDateMode date;
    int64_t startMs;
  };
  constexpr int64_t kDayMs = 86'400'000;
  // 23:59:58: frame 50 lies just after midnight.
  constexpr int64_t kBeforeMidnight = (kStartMs / kDayMs + 1) * kDayMs - 2000;
  const Row rows[] = {{"v0", 0, Damage::None, archive_gen::FileDateMode::None, kStartMs},
                      {"v1", 1, Damage::None, archive_gen::FileDateMode::None, kStartMs},
                      {"v1-no-tail", 1, Damage::TailMissing, archive_gen::FileDateMode::None, kStartMs},
                      {"v2", 2, Damage::None, archive_gen::FileDateMode::None, kStartMs},
                      {"v0-midnight", 0, Damage::None, archive_gen::FileDateMode::None, kBeforeMidnight},
                      {"v1-midnight", 1, Damage::None, archive_gen::FileDateMode::None, kBeforeMidnight},
                      {"v1-no-tail-midnight", 1, Damage::TailMissing, archive_gen::FileDateMode::None, kBeforeMidnight},
                      {"v2-midnight", 2, Damage::None, archive_gen::FileDateMode::None, kBeforeMidnight},
                      {"v1-dated-midnight", 1, Damage::None, archive_gen::FileDateMode::Midnight, kBeforeMidnight},
                      {"v2-dated-midnight", 2, Damage::None, archive_gen::FileDateMode::Midnight, kBeforeMidnight}};
  testing_support::TempFolder folder;
  ManualClockScope scope;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto spec = RawSpec(row.version, kFrames, kInterval, row.startMs);
    spec.fileDate = row.date;
    auto list = OpenFragment(folder, std::string(row.name) + ".frg", spec, row.damage);
    ASSERT_NE(list, nullptr);
    if (row.date == archive_gen::FileDateMode::None) {
      ASSERT_EQ(list->FileDate, 0.0);
    } else {
      ASSERT_GT(list->FileDate, 1.0);
    }
    brisca::PlayEngine engine(std::move(list), Driven(std::make_shared<RecordingHooks>()));
    for (int k : {1, 17, 49, 50, 51, 97}) {
      const int64_t ms = int64_t{k} * kInterval + 7;
      EXPECT_TRUE(engine.ShowFrameByDTime(archive_gen::MsToDateTime(row.startMs + ms))) << k;
      EXPECT_EQ(engine.CurrentFrame(), k);
      EXPECT_EQ(engine.PlayedMs(), ms) << k;
    }
    engine.ShowFrameByDTime(archive_gen::MsToDateTime(row.startMs + 60'000));
    EXPECT_EQ(engine.CurrentFrame(), kFrames - 1) << "after the end";
    if (row.startMs == kStartMs) {
      // Without a date an earlier time of day cannot be told from an earlier
      // day: frame 0.
      engine.ShowFrameByDTime(archive_gen::MsToDateTime(row.startMs + 20 * kInterval));
      engine.ShowFrameByDTime(archive_gen::MsToDateTime(row.startMs - 3'600'000));
      EXPECT_EQ(engine.CurrentFrame(), 0) << "an hour before";
      EXPECT_EQ(engine.PlayedMs(), 0);
      // A time of day alone before the first frame: the clock waits.
      engine.ShowFrameByDTime(archive_gen::MsToTimeOfDay(row.startMs - 500));
      EXPECT_EQ(engine.CurrentFrame(), 0);
      EXPECT_EQ(engine.PlayedMs(), -500);
    }
  }
}

// Runs check on each version's engine of the same content, standing on frame
// 50, with the test's clock.
void OnFrame50InEveryVersion(
    const std::function<void(brisca::PlayEngine&, const Variant&, platform::ManualClock&)>& check) {
  testing_support::TempFolder folder;
  ManualClockScope scope;
  auto engines = SameContentInEveryVersion(folder);
  ASSERT_EQ(engines.size(), std::size(kVariants));
  for (size_t e = 0; e < engines.size(); ++e) {
    SCOPED_TRACE(kVariants[e].name);
    engines[e]->ShowFrame(50, true);
    check(*engines[e], kVariants[e], scope.clock);
  }
}

TEST(PositioningEquivalenceTest, BeforeTheFirstFrameTheClockWaits) {
  OnFrame50InEveryVersion([](brisca::PlayEngine& engine, const Variant& variant, platform::ManualClock& clock) {
    engine.ShowFrameByDTime(archive_gen::MsToDateTime(kStartMs - 500));
    EXPECT_EQ(engine.CurrentFrame(), 0);
    EXPECT_EQ(engine.PlayedMs(), -500);
    // Versions 0 to 2 count the gap to frame 1 in as well.
    EXPECT_EQ(engine.PlayedTime(), variant.version == 3 ? -500 : -500 - kInterval);
    ASSERT_TRUE(engine.Play(nullptr, false));
    for (int i = 0; i < 10; ++i) {
      clock.advance(30);
      engine.ClockStep();
    }
    EXPECT_EQ(engine.PlayedMs(), -200);
    EXPECT_EQ(engine.CurrentFrame(), 0);
    for (int i = 0; i < 10; ++i) {
      clock.advance(30);
      engine.ClockStep();
    }
    EXPECT_EQ(engine.PlayedMs(), 100);
    EXPECT_EQ(engine.CurrentFrame(), 2);
    engine.Stop();
  });
}

TEST(PositioningEquivalenceTest, BeforeTheFirstFrameNothingIsDrawnUntilItIsDue) {
  OnFrame50InEveryVersion([](brisca::PlayEngine& engine, const Variant&, platform::ManualClock& clock) {
    auto& hooks = static_cast<RecordingHooks&>(engine.Hooks());
    const int draws = hooks.Draws();
    engine.ShowFrameByDTime(archive_gen::MsToDateTime(kStartMs - 100));
    EXPECT_TRUE(engine.RefreshPlay()) << "nothing to draw is no failure";
    EXPECT_EQ(hooks.Draws(), draws) << "frame 50's picture drawn before the file's first frame";
    ASSERT_TRUE(engine.Play(nullptr, false));
    for (int i = 0; i < 3; ++i) {
      clock.advance(30);
      engine.ClockStep();
      engine.RefreshPlay();
    }
    ASSERT_EQ(engine.PlayedMs(), -10);
    EXPECT_EQ(hooks.Draws(), draws) << "a picture drawn while frame 0 is awaited";
    clock.advance(30);
    engine.ClockStep();
    EXPECT_EQ(engine.CurrentFrame(), 0);
    EXPECT_EQ(hooks.Draws(), draws + 1) << "frame 0 is drawn when it is due";
    ASSERT_FALSE(hooks.Decoded().empty());
    EXPECT_EQ(hooks.Decoded().back(), 0) << "the picture drawn is frame 0's";
    engine.Stop();
  });
}

// Random irregular gaps, frames 0..n-1.
std::unique_ptr<brisca::TFrameList> IrregularList(int32_t version, uint32_t seed, int frames) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> gap(0, 160);
  auto list = std::make_unique<SyntheticList>(0, version);
  int64_t ms = 0;
  for (int i = 0; i < frames; ++i) {
    list->Add(ms);
    ms += gap(random);
  }
  list->Finish();
  return list;
}

class CursorEqualsWalkTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(CursorEqualsWalkTest, AnyOrderOfTimesGivesTheWalksFrame) {
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    brisca::PlayEngine engine(IrregularList(GetParam(), seed, 400), Driven());
    const int64_t end = engine.FramePosition(399);
    std::mt19937 random(seed * 7);
    std::uniform_int_distribution<int64_t> time(0, end + 100);
    for (int q = 0; q < 600; ++q) {
      // Random times, plus each frame's position and its neighbours.
      int64_t ms = time(random);
      if (q % 3 == 0) ms = engine.FramePosition(static_cast<int32_t>(ms % 400)) + (q % 2);
      ASSERT_EQ(engine.FrameForTime(ms), engine.WalkFrameForTime(ms)) << "seed " << seed << " ms " << ms;
    }
  }
}

// Version 2 sums its index gaps; version 1 walks the times; version 3 uses
// stored positions.
INSTANTIATE_TEST_SUITE_P(Versions, CursorEqualsWalkTest, ::testing::Values(1, 2, 3));

TEST(CursorEqualsWalkTest, LazilyReadFileWithoutTail) {
  testing_support::TempFolder folder;
  archive_gen::FragmentSpec spec;
  spec.version = 1;
  spec.kind = archive_gen::FrameKind::RawGrey;
  spec.width = 48;
  spec.height = 16;
  spec.frames = 300;
  spec.startMs = kStartMs;
  auto list = OpenFragment(folder, "lazy.frg", spec, Damage::TailMissing);
  ASSERT_NE(list, nullptr);
  brisca::PlayEngine engine(std::move(list), Driven());
  for (int64_t ms : {5000, 100, 11'999, 12'000, 0, 7777, 40'000, 39, 40}) {
    EXPECT_EQ(engine.FrameForTime(ms), engine.WalkFrameForTime(ms)) << ms;
  }
  EXPECT_EQ(engine.FrameForTime(7777), 194);
}

// A version-2 position as a walk from frame 0 finds it: the stored gaps of
// frames 1 to index summed, read from the list as it stands now.
int64_t SumOfStoredGaps(brisca::TFrameList& list, int32_t index) {
  int64_t sum = 0;
  for (int32_t i = 1; i <= index; ++i) sum += list.FrameAt(i)->DifTime;
  return sum;
}

// Every version and the lazily read variants, asked in an order that jumps
// back and forth: each frame's position is its time after frame 0's.
TEST(FramePositionTest, GeneratedFilesOfEveryVersionGiveTheFramesTimes) {
  const Variant rows[] = {{"v0", 0, Damage::None},          {"v1", 1, Damage::None},
                          {"v1-no-tail", 1, Damage::TailMissing}, {"v2", 2, Damage::None},
                          {"v2-no-tail", 2, Damage::TailMissing}, {"v2-bad-index", 2, Damage::IndexBadCheck},
                          {"v3", 3, Damage::None}};
  constexpr int kCount = 300;
  testing_support::TempFolder folder;
  for (const Variant& row : rows) {
    SCOPED_TRACE(row.name);
    const archive_gen::FragmentSpec spec = RawSpec(row.version, kCount, kInterval);
    std::string error;
    const auto fragment = archive_gen::BuildFragment(spec, &error);
    ASSERT_TRUE(fragment) << error;
    auto list = OpenFragment(folder, std::string(row.name) + ".frg", spec, row.damage);
    ASSERT_NE(list, nullptr);
    brisca::PlayEngine engine(std::move(list), Driven(std::make_shared<RecordingHooks>()));
    std::mt19937 random(static_cast<uint32_t>(row.version) * 13 + static_cast<uint32_t>(row.damage));
    std::uniform_int_distribution<int32_t> anyFrame(1, kCount - 1);
    for (int q = 0; q < 400; ++q) {
      const int32_t i = q == 0 ? kCount / 2 : q == 1 ? kCount - 1 : anyFrame(random);
      const int64_t expected = fragment->frames[static_cast<size_t>(i)].ms - fragment->frames[0].ms;
      ASSERT_EQ(engine.FramePosition(i), expected) << "frame " << i;
      if (q % 10 == 0) {
        engine.ShowFrame(i, true);
        EXPECT_EQ(engine.PlayedTime(), expected) << "frame " << i;
      }
    }
  }
}

// Version 2 with its index sums the stored gaps. Irregular gaps, some zero
// or negative as damaged files hold them, and a few so large that the sum
// leaves 32 bits; the client reads the low 32 bits of a position.
TEST(FramePositionTest, SummedGapsEqualTheWalkWhateverTheOrderAndWhenAGapIsFilledIn) {
  constexpr int32_t kCount = 2000;
  constexpr int32_t kFilledIn = 1201;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> gap(-40, 160);
  auto synthetic = std::make_unique<SyntheticList>(0, 2);
  int64_t ms = 0;
  for (int32_t i = 0; i < kCount; ++i) {
    synthetic->Add(ms);
    ms += i % 500 == 499 ? 1'500'000'000 : i + 1 == kFilledIn ? 40 : gap(random);
  }
  synthetic->Finish();
  // Two stored gaps of 0 in a row between frames whose times differ: reading
  // the first frame fills in the second one's gap from the times.
  const auto zeroGap = [](brisca::TFrameInfo& e) { e.DifTime = 0; };
  synthetic->UpdateFrame(kFilledIn - 1, zeroGap);
  synthetic->UpdateFrame(kFilledIn, zeroGap);
  brisca::PlayEngine engine(std::move(synthetic), Driven(std::make_shared<RecordingHooks>()));
  brisca::TFrameList& list = engine.List();

  std::mt19937 order(5);
  std::uniform_int_distribution<int32_t> anyFrame(0, kCount - 1);
  bool crossed32Bits = false;
  for (int q = 0; q < 4000; ++q) {
    if (q == 2000) {
      list.GetFrameInfo(kFilledIn - 1);
      ASSERT_EQ(list.FrameAt(kFilledIn)->DifTime, 40) << "the gap was filled in";
    }
    const int32_t i = q == 0 ? kCount - 1 : q == 1 ? 0 : anyFrame(order);
    ASSERT_EQ(engine.FramePosition(i), SumOfStoredGaps(list, i)) << "frame " << i << " query " << q;
    if (q % 7 == 0 && i > 0) {
      engine.ShowFrame(i, true);
      const int64_t position = SumOfStoredGaps(list, i);
      crossed32Bits = crossed32Bits || position > INT32_MAX;
      EXPECT_EQ(engine.PlayedTime(), static_cast<int32_t>(position)) << "frame " << i;
    }
  }
  EXPECT_TRUE(crossed32Bits);
  EXPECT_EQ(engine.FramePosition(kCount), -1) << "past the end";
}

TEST(SetPlayPosTest, RoundsHalvesToEvenAndRefusesNaN) {
  struct Case {
    int frames;
    double position;
    bool result;
    int32_t frame;
  };
  const Case cases[] = {{4, 0.5, true, 2}, {6, 0.5, true, 2}, {6, 0.7, true, 4}, {6, 0.0, true, 0},
                        {6, 1.0, true, 5}, {6, 7.0, true, 5}, {6, -3.0, true, 0}};
  for (const Case& c : cases) {
    auto list = std::make_unique<SyntheticList>(0, 1);
    for (int i = 0; i < c.frames; ++i) list->Add(i * 40);
    list->Finish();
    brisca::PlayEngine engine(std::move(list), Driven(std::make_shared<RecordingHooks>()));
    EXPECT_EQ(engine.SetPlayPos(c.position), c.result) << c.position;
    EXPECT_EQ(engine.CurrentFrame(), c.frame) << c.frames << " " << c.position;
  }
  auto list = std::make_unique<SyntheticList>(0, 1);
  list->Add(0);
  list->Add(40);
  list->Finish();
  brisca::PlayEngine engine(std::move(list), Driven(std::make_shared<RecordingHooks>()));
  engine.ShowFrame(1, true);
  EXPECT_FALSE(engine.SetPlayPos(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(engine.CurrentFrame(), 1);
  EXPECT_FALSE(engine.ShowFrameByDTime(std::numeric_limits<double>::infinity()));
}

TEST(StepTest, StepsOnlyWithAStoppedClockAndStopAtTheEnds) {
  ManualClockScope scope;
  auto list = std::make_unique<SyntheticList>(0, 2);
  for (int i = 0; i < 3; ++i) list->Add(i * 40);
  list->Finish();
  brisca::PlayEngine engine(std::move(list), Driven(std::make_shared<RecordingHooks>()));
  EXPECT_TRUE(engine.StepForward(false));
  EXPECT_EQ(engine.CurrentFrame(), 1);
  EXPECT_FALSE(engine.StepForward(false));  // now at the last frame
  EXPECT_EQ(engine.CurrentFrame(), 2);
  EXPECT_FALSE(engine.StepForward(false));
  EXPECT_TRUE(engine.StepBack(false));
  EXPECT_TRUE(engine.StepBack(false));
  engine.StepBack(false);  // limited to frame 0
  EXPECT_EQ(engine.CurrentFrame(), 0);
  ASSERT_TRUE(engine.Play(nullptr, false));
  EXPECT_FALSE(engine.StepForward(false));
  EXPECT_FALSE(engine.StepBack(false));
}

std::unique_ptr<brisca::TFrameList> V3WithGap(int64_t gapMs) {
  auto list = std::make_unique<brisca::TFrameList_v3>(0, nullptr, "gap");
  const double base = static_cast<double>(kStartMs) / 86'400'000.0;
  const int64_t positions[] = {0, 40, 80, 80 + gapMs, 120 + gapMs};
  for (int64_t ms : positions) {
    brisca::TFrameInfo e;
    e.HeaderRead = true;
    e.Time = base + static_cast<double>(ms) / 86'400'000.0;
    e.Offset = 100;
    e.Type = 5;
    e.DifTime = static_cast<int32_t>(ms);
    list->AddFrame(e);
  }
  list->FrameCount = 5;
  list->flEofCorrect = true;
  list->FirstFrameTime = base;
  list->LastFrameTime = base + static_cast<double>(120 + gapMs) / 86'400'000.0;
  list->DurationMS = 120 + gapMs;
  list->SkipDelayMode = true;
  return list;
}

TEST(SkipDelayTest, GapsAboveTwoSecondsAreJumped) {
  struct Case {
    int64_t gap;
    int32_t frame;
    int64_t clock;
  };
  for (const Case& c : {Case{2001, 3, 2081}, Case{2000, 2, 90}}) {
    ManualClockScope scope;
    brisca::PlayEngine engine(V3WithGap(c.gap), Driven(std::make_shared<RecordingHooks>()));
    ASSERT_TRUE(engine.Play(nullptr, false));
    for (int i = 0; i < 3; ++i) {
      scope.clock.advance(30);
      engine.ClockStep();
    }
    EXPECT_EQ(engine.CurrentFrame(), c.frame) << c.gap;
    EXPECT_EQ(engine.PlayedMs(), c.clock) << c.gap;
  }
}

}  // namespace
