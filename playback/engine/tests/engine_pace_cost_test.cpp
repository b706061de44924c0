// The paces of the play clocks on a test clock: every decode costs ticks of
// it, and the ports are stepped as their playback threads step them. How
// fast the clocks run is told in play time per tick, never by the wall.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock_pace.h"
#include "engine_fixtures.h"

namespace {

using brisca::PlayEngine;
using engine_test::Driven;
using engine_test::ManualClockScope;
using engine_test::RecordingHooks;
using engine_test::SyntheticList;

constexpr int64_t kFrameMs = 40;
constexpr int kGop = 50;

// H.264 frames kFrameMs apart (25 a second), a key frame every gop.
std::unique_ptr<SyntheticList> Chains(int32_t port, int frames, int gop = kGop) {
  return engine_test::H264Chains(port, frames, kFrameMs, gop);
}

// Decodes that cost costMs ticks of the test clock each.
class CostlyHooks : public RecordingHooks {
 public:
  CostlyHooks(platform::ManualClock& clock, uint64_t costMs) : clock_(clock), costMs_(costMs) {}
  bool DecodeFrame(brisca::TFrameList& list, const brisca::TFrameInfo& frame, int32_t paired,
                   brisca::DecodedPicture* picture) override {
    clock_.advance(costMs_);
    return RecordingHooks::DecodeFrame(list, frame, paired, picture);
  }

 private:
  platform::ManualClock& clock_;
  const uint64_t costMs_;
};

// A port stepped at every step instant, or only at every n-th: its thread
// is busy with other work in between.
struct Stepped {
  PlayEngine* engine;
  int every = 1;
};

// Told after each step, with the tick count the step began at.
using StepSeen = std::function<void(PlayEngine&, uint64_t)>;

// Steps the engines for ms of the clock as their threads would on one
// processor: at each step instant every port due steps in turn; after a
// step that overran, at once.
void StepFor(platform::ManualClock& clock, const std::vector<Stepped>& engines, uint64_t ms,
             const StepSeen& seen = {}) {
  const uint64_t end = clock.monotonicMs() + ms;
  for (int instant = 0; clock.monotonicMs() < end; ++instant) {
    bool overran = false;
    for (const Stepped& stepped : engines) {
      if (instant % stepped.every != 0) continue;
      const uint64_t start = clock.monotonicMs();
      stepped.engine->ClockStep();
      if (seen) seen(*stepped.engine, start);
      overran = overran || clock.monotonicMs() - start >= brisca::kClockStepMs;
    }
    if (!overran) clock.advance(brisca::WaitForClockStep(platform::GetTickCount()));
  }
}

// The engine's play time since it was played from had at start, per tick,
// as a share of the speed asked: read by a step of its own, so that the
// ticks since its last step count too.
double ShareOfSpeed(platform::ManualClock& clock, PlayEngine& engine, int64_t playedFrom, uint64_t start,
                    double divisor) {
  const uint64_t ticks = clock.monotonicMs() - start;
  engine.ClockStep();
  return static_cast<double>(engine.PlayedMs() - playedFrom) * divisor / static_cast<double>(ticks);
}

struct KeepingUpCase {
  int ports;
  uint64_t costMs;  // of each decode; all the ports' decodes together take less than the frames last
};

std::ostream& operator<<(std::ostream& out, const KeepingUpCase& c) {
  return out << c.ports << " ports, " << c.costMs << " ms a decode";
}

class PaceKeepingUpTest : public ::testing::TestWithParam<KeepingUpCase> {};

// Each port shows frames now and then a step late, never lastingly: the
// clocks run at the speed asked.
TEST_P(PaceKeepingUpTest, ASetTheMachineCarriesRunsOnTheTickCount) {
  const KeepingUpCase c = GetParam();
  ManualClockScope scope;
  constexpr uint64_t kRunMs = 120'000;
  std::vector<std::unique_ptr<PlayEngine>> engines;
  std::vector<Stepped> stepped;
  for (int p = 0; p < c.ports; ++p) {
    engines.push_back(std::make_unique<PlayEngine>(Chains(p, kRunMs / kFrameMs + 500),
                                                   Driven(std::make_shared<CostlyHooks>(scope.clock, c.costMs))));
    stepped.push_back({engines.back().get()});
  }
  for (auto& engine : engines) ASSERT_TRUE(engine->Play(nullptr, false));
  const uint64_t start = scope.clock.monotonicMs();
  StepFor(scope.clock, stepped, kRunMs);
  for (int p = 0; p < c.ports; ++p) {
    EXPECT_GE(ShareOfSpeed(scope.clock, *engines[p], 0, start, 1.0), 0.995)
        << "port " << p << " played " << engines[p]->PlayedMs() << " ms in " << kRunMs << " ms of ticks";
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, PaceKeepingUpTest,
                         ::testing::Values(KeepingUpCase{1, 25}, KeepingUpCase{2, 12}, KeepingUpCase{4, 6}));

class FastPlayTest : public ::testing::TestWithParam<double> {};

// Searching footage: the clock moves at the speed asked, and the window
// shows the frames its decodes reach.
TEST_P(FastPlayTest, TheFootageMovesAtTheSpeedAskedWhateverTheDecodesCost) {
  const double divisor = GetParam();
  ManualClockScope scope;
  constexpr uint64_t kRunMs = 3000;
  auto hooks = std::make_shared<CostlyHooks>(scope.clock, 5);
  PlayEngine engine(Chains(0, static_cast<int>(kRunMs / divisor / kFrameMs) + 500), Driven(hooks));
  ASSERT_TRUE(engine.Play(nullptr, false));
  ASSERT_TRUE(engine.SetSpeed(divisor));
  const uint64_t start = scope.clock.monotonicMs();
  StepFor(scope.clock, {{&engine}}, kRunMs);
  EXPECT_GE(ShareOfSpeed(scope.clock, engine, 0, start, divisor), 0.97)
      << "played " << engine.PlayedMs() << " ms in " << kRunMs << " ms of ticks at x" << 1 / divisor;
  EXPECT_GT(engine.CurrentFrame(), 0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, FastPlayTest, ::testing::Values(1.0 / 4, 1.0 / 16, 1.0 / 64));

struct SearchCase {
  double divisor;
  uint64_t costMs;  // of each decode
};

std::ostream& operator<<(std::ostream& out, const SearchCase& c) {
  return out << "x" << 1 / c.divisor << ", " << c.costMs << " ms a decode";
}

// Searching footage, one port stepped as its thread steps it, the clock's
// time at each step read off the tick count it runs on.
class SearchTest : public ::testing::TestWithParam<SearchCase> {
 protected:
  static constexpr uint64_t kRunMs = 6000;

  // Steps for kRunMs; seen is told the clock's time when each step began
  // and when it ended.
  void Search(const std::function<void(PlayEngine&, int64_t, int64_t)>& seen) {
    const SearchCase c = GetParam();
    auto hooks = std::make_shared<CostlyHooks>(scope_.clock, c.costMs);
    PlayEngine engine(Chains(0, static_cast<int>(kRunMs / c.divisor / kFrameMs) + 500), Driven(hooks));
    ASSERT_TRUE(engine.Play(nullptr, false));
    ASSERT_TRUE(engine.SetSpeed(c.divisor));
    const int64_t playedFrom = engine.PlayedMs();
    const uint64_t start = scope_.clock.monotonicMs();
    const auto clockAt = [&](uint64_t ticks) {
      return playedFrom + static_cast<int64_t>(std::floor(static_cast<double>(ticks - start) / c.divisor));
    };
    StepFor(scope_.clock, {{&engine}}, kRunMs, [&](PlayEngine& stepped, uint64_t stepStart) {
      seen(stepped, clockAt(stepStart), clockAt(scope_.clock.monotonicMs()));
    });
    EXPECT_GE(ShareOfSpeed(scope_.clock, engine, playedFrom, start, c.divisor), 0.97)
        << "played " << engine.PlayedMs() - playedFrom << " ms in " << kRunMs << " ms of ticks";
  }

  ManualClockScope scope_;
};

using LaggingSearchTest = SearchTest;

// A port that cannot decode its chains as fast as they play goes to the
// frames it can reach: the window stays within about a chain of its clock.
TEST_P(LaggingSearchTest, TheWindowStaysWithinAChainOfItsClock) {
  const SearchCase c = GetParam();
  // A chain's footage, and what the clock runs in a step's period and two
  // decodes (the one during which it left the chain, and the frame then
  // shown).
  const auto bound = static_cast<int64_t>(kGop * kFrameMs + (brisca::kClockStepMs + 2 * c.costMs) / c.divisor);
  int64_t worst = 0;
  int32_t worstFrame = -1;
  int64_t worstAt = 0;
  Search([&](PlayEngine& engine, int64_t /*began*/, int64_t ended) {
    const int64_t behind = ended - engine.FramePosition(engine.CurrentFrame());
    if (behind > worst) {
      worst = behind;
      worstFrame = engine.CurrentFrame();
      worstAt = ended;
    }
  });
  EXPECT_LE(worst, bound) << "frame " << worstFrame << " shown at " << worstAt << " ms of the clock";
}

INSTANTIATE_TEST_SUITE_P(Speeds, LaggingSearchTest,
                         ::testing::Values(SearchCase{1.0 / 4, 40}, SearchCase{1.0 / 16, 40},
                                           SearchCase{1.0 / 64, 40}));

using KeepingUpSearchTest = SearchTest;

// Decodes quick enough for the speed: every step shows the frame due.
TEST_P(KeepingUpSearchTest, EveryStepShowsTheFrameDue) {
  int misses = 0;
  Search([&](PlayEngine& engine, int64_t began, int64_t /*ended*/) {
    const int32_t due = engine.FrameForTime(began);
    if (engine.CurrentFrame() != due && ++misses <= 3) {
      ADD_FAILURE() << "frame " << engine.CurrentFrame() << " shown at " << began << " ms, frame " << due << " due";
    }
  });
  EXPECT_EQ(misses, 0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, KeepingUpSearchTest,
                         ::testing::Values(SearchCase{1.0 / 4, 5}, SearchCase{1.0 / 16, 1}, SearchCase{1.0 / 64, 0}));

struct NeighbourCase {
  double divisor;      // of the port with instant decodes
  double slowDivisor;  // of the port that shows a frame only every 4th step
};

std::ostream& operator<<(std::ostream& out, const NeighbourCase& c) {
  return out << "divisor " << c.divisor << " beside " << c.slowDivisor;
}

class SlowNeighbourTest : public ::testing::TestWithParam<NeighbourCase> {};

TEST_P(SlowNeighbourTest, APortAtAnotherSpeedRunsOnTheTickCountBesideAPortThatCannotKeepUp) {
  const NeighbourCase c = GetParam();
  ManualClockScope scope;
  constexpr uint64_t kRunMs = 6000;
  PlayEngine quick(Chains(0, 2000), Driven(std::make_shared<RecordingHooks>()));
  PlayEngine slow(Chains(1, 2000), Driven(std::make_shared<RecordingHooks>()));
  for (PlayEngine* engine : {&quick, &slow}) ASSERT_TRUE(engine->Play(nullptr, false));
  ASSERT_TRUE(quick.SetSpeed(c.divisor));
  ASSERT_TRUE(slow.SetSpeed(c.slowDivisor));
  const int64_t before = quick.PlayedMs();
  const uint64_t start = scope.clock.monotonicMs();
  StepFor(scope.clock, {{&quick}, {&slow, 4}}, kRunMs);
  EXPECT_GE(ShareOfSpeed(scope.clock, quick, before, start, c.divisor), 0.995)
      << "played " << quick.PlayedMs() - before << " ms in " << kRunMs << " ms of ticks";
}

INSTANTIATE_TEST_SUITE_P(Speeds, SlowNeighbourTest,
                         ::testing::Values(NeighbourCase{0.5, 1.0}, NeighbourCase{1.0, 2.0}));

// Decodes that stop, once armed, until released: a stalled disk.
class HangingHooks : public RecordingHooks {
 public:
  bool DecodeFrame(brisca::TFrameList& list, const brisca::TFrameInfo& frame, int32_t paired,
                   brisca::DecodedPicture* picture) override {
    {
      std::unique_lock lock(mutex_);
      if (armed_) {
        armed_ = false;
        hung_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hung_; });
      }
    }
    return RecordingHooks::DecodeFrame(list, frame, paired, picture);
  }
  void Arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  bool WaitHung() {
    std::unique_lock lock(mutex_);
    // A safety net only: the stepping thread reaches the decode at once.
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return hung_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    hung_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool hung_ = false;
};

TEST(HungNeighbourTest, APortPlaysOnBesideAPortAtItsSpeedWhoseStepHangs) {
  ManualClockScope scope;
  PlayEngine quick(Chains(0, 2000), Driven(std::make_shared<RecordingHooks>()));
  auto hanging = std::make_shared<HangingHooks>();
  PlayEngine stalled(Chains(1, 2000), Driven(hanging));
  for (PlayEngine* engine : {&quick, &stalled}) ASSERT_TRUE(engine->Play(nullptr, false));
  StepFor(scope.clock, {{&quick}, {&stalled}}, 300);

  hanging->Arm();
  scope.clock.advance(kFrameMs);
  std::thread stepper([&] { stalled.ClockStep(); });
  struct Unhang {
    HangingHooks& hooks;
    std::thread& thread;
    ~Unhang() {
      hooks.Release();
      thread.join();
    }
  } unhang{*hanging, stepper};
  ASSERT_TRUE(hanging->WaitHung());

  constexpr uint64_t kRunMs = 5000;
  const int64_t before = quick.PlayedMs();
  StepFor(scope.clock, {{&quick}}, kRunMs);
  // Held at most until the stalled step counts as stuck.
  EXPECT_GE(quick.PlayedMs() - before, static_cast<int64_t>(kRunMs - brisca::ClockPace::kStuckMs))
      << "the port beside the stalled one played " << quick.PlayedMs() - before << " ms in " << kRunMs
      << " ms of ticks";
}

// While the pace waits for a port that is behind, the ports ahead of it do
// not stand idle: each decodes its next pictures, and shows them without
// decoding them again when their time comes.
TEST(DecodeAheadTest, APortWaitingForTheOthersDecodesItsNextPicturesMeanwhile) {
  ManualClockScope scope;
  auto hooks = std::make_shared<RecordingHooks>();
  PlayEngine ahead(Chains(0, 2000, 2000), Driven(hooks));
  PlayEngine behind(Chains(1, 2000, 2000), Driven(std::make_shared<RecordingHooks>()));
  for (PlayEngine* engine : {&ahead, &behind}) ASSERT_TRUE(engine->Play(nullptr, false));
  StepFor(scope.clock, {{&ahead}, {&behind, 8}}, 1000);
  // Stepped alone, it soon waits for the other's next frame.
  int32_t shown = -1;
  for (int step = 0; step < 100 && ahead.CurrentFrame() != shown; ++step) {
    shown = ahead.CurrentFrame();
    scope.clock.advance(brisca::kClockStepMs);
    ahead.ClockStep();
  }
  ASSERT_EQ(ahead.CurrentFrame(), shown);
  ASSERT_FALSE(hooks->Decoded().empty());
  EXPECT_EQ(hooks->Decoded().back(), shown + static_cast<int32_t>(brisca::AheadPictures::kMost))
      << "showing frame " << shown;

  // Until the pace lets it show its next frame.
  for (int step = 0; step < 100 && ahead.CurrentFrame() == shown; ++step) {
    scope.clock.advance(brisca::kClockStepMs);
    behind.ClockStep();
    ahead.ClockStep();
  }
  EXPECT_EQ(ahead.CurrentFrame(), shown + 1);
  const std::vector<int32_t> decoded = hooks->Decoded();
  EXPECT_EQ(std::count(decoded.begin(), decoded.end(), shown + 1), 1) << "frame " << shown + 1;
}

struct PauseCase {
  double divisor;
  uint64_t costMs;  // of each decode
};

std::ostream& operator<<(std::ostream& out, const PauseCase& c) {
  return out << "divisor " << c.divisor << ", " << c.costMs << " ms a decode";
}

class PausedPictureTest : public ::testing::TestWithParam<PauseCase> {};

// A still or an export taken after Pause is of the time shown.
TEST_P(PausedPictureTest, APausedPortShowsTheFrameOfItsClocksTime) {
  const PauseCase c = GetParam();
  ManualClockScope scope;
  PlayEngine engine(Chains(0, 8000), Driven(std::make_shared<CostlyHooks>(scope.clock, c.costMs)));
  ASSERT_TRUE(engine.Play(nullptr, false));
  ASSERT_TRUE(engine.SetSpeed(c.divisor));
  std::mt19937 random(7);
  for (int pause = 0; pause < 20; ++pause) {
    StepFor(scope.clock, {{&engine}}, std::uniform_int_distribution<uint64_t>(50, 600)(random));
    // Between two steps.
    scope.clock.advance(std::uniform_int_distribution<uint64_t>(0, brisca::kClockStepMs - 1)(random));
    ASSERT_TRUE(engine.Pause(true));
    const int64_t played = engine.PlayedMs();
    EXPECT_EQ(engine.CurrentFrame(), engine.FrameForTime(played)) << "pause " << pause << " at " << played << " ms";
    ASSERT_TRUE(engine.Pause(false));
  }
}

INSTANTIATE_TEST_SUITE_P(Speeds, PausedPictureTest,
                         ::testing::Values(PauseCase{1.0, 5}, PauseCase{0.5, 5}, PauseCase{0.25, 5},
                                           PauseCase{1.0 / 16, 5}, PauseCase{1.0 / 16, 30}));

struct OverrunCase {
  uint64_t costMs;  // of each step's decode
  uint64_t lateMs;  // every wake comes this late
};

std::ostream& operator<<(std::ostream& out, const OverrunCase& c) {
  return out << c.costMs << " ms a step, woken " << c.lateMs << " ms late";
}

class OverranStepTest : public ::testing::TestWithParam<OverrunCase> {};

// A step that ran past the next step instant, because it ran longer than the
// period or began late, is followed at once, on the playback thread itself,
// its waits counted on the test clock.
TEST_P(OverranStepTest, APortWhoseStepOverranIsSteppedAgainAtOnce) {
  ManualClockScope scope;
  const uint64_t kCostMs = GetParam().costMs;
  const uint64_t lateMs = GetParam().lateMs;
  const uint64_t kSpanMs = 20 * kCostMs;
  std::mutex mutex;
  std::condition_variable stepped;
  std::vector<uint64_t> starts;
  // Every step decodes one frame: frames 20 ms apart at four times speed,
  // where no pace holds the port.
  class CountingHooks : public CostlyHooks {
   public:
    CountingHooks(platform::ManualClock& clock, uint64_t costMs, std::mutex& mutex, std::condition_variable& stepped,
                  std::vector<uint64_t>& starts)
        : CostlyHooks(clock, costMs), clock_(clock), mutex_(mutex), stepped_(stepped), starts_(starts) {}
    bool DecodeFrame(brisca::TFrameList& list, const brisca::TFrameInfo& frame, int32_t paired,
                     brisca::DecodedPicture* picture) override {
      {
        std::lock_guard lock(mutex_);
        starts_.push_back(clock_.monotonicMs());
      }
      stepped_.notify_all();
      return CostlyHooks::DecodeFrame(list, frame, paired, picture);
    }

   private:
    platform::ManualClock& clock_;
    std::mutex& mutex_;
    std::condition_variable& stepped_;
    std::vector<uint64_t>& starts_;
  };
  auto list = std::make_unique<SyntheticList>(0, 3);
  for (int i = 0; i < 2000; ++i) list->Add(i * 20, 17);
  list->Finish();
  brisca::EngineOptions options;
  options.hooks = std::make_shared<CountingHooks>(scope.clock, kCostMs, mutex, stepped, starts);
  options.waitForStep = [&scope, lateMs](uint32_t ms) { scope.clock.advance(ms > 0 ? ms + lateMs : 0); };
  PlayEngine engine(std::move(list), options);
  ASSERT_TRUE(engine.SetSpeed(0.25));
  ASSERT_TRUE(engine.Play(nullptr, false));
  {
    std::unique_lock lock(mutex);
    // A safety net only: the thread steps on the test clock without waiting.
    ASSERT_TRUE(stepped.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return !starts.empty() && starts.back() >= starts.front() + kSpanMs; }));
  }
  engine.Stop();
  std::lock_guard lock(mutex);
  // Each step decodes first thing: its decode began when it began.
  for (size_t i = 1; i + 1 < starts.size() && starts[i] < starts.front() + kSpanMs; ++i) {
    const uint64_t end = starts[i] + kCostMs;
    const uint64_t instant = starts[i] + brisca::WaitForClockStep(static_cast<uint32_t>(starts[i]));
    const uint64_t expected = end >= instant ? end : instant + lateMs;
    ASSERT_EQ(starts[i + 1], expected) << "step " << i << " began at " << starts[i] << " and ended at " << end;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, OverranStepTest, ::testing::Values(OverrunCase{45, 0}, OverrunCase{25, 10}));

// Sound that takes long to stop.
class SlowSoundHooks : public RecordingHooks {
 public:
  explicit SlowSoundHooks(platform::ManualClock& clock) : clock_(clock) {}
  bool StopSound(brisca::TFrameList&) override {
    clock_.advance(200);
    return true;
  }

 private:
  platform::ManualClock& clock_;
};

TEST(PauseTogetherTest, PortsPausedByOneCallStopAsOfOneMomentHoweverLongTheirSoundTakesToStop) {
  ManualClockScope scope;
  PlayEngine slow(Chains(0, 500), Driven(std::make_shared<SlowSoundHooks>(scope.clock)));
  PlayEngine quick(Chains(1, 500), Driven(std::make_shared<RecordingHooks>()));
  for (PlayEngine* engine : {&slow, &quick}) ASSERT_TRUE(engine->Play(nullptr, false));
  StepFor(scope.clock, {{&slow}, {&quick}}, 1000);
  scope.clock.advance(10);
  const brisca::ClockPace::Moment moment = PlayEngine::PaceMoment();
  for (PlayEngine* engine : {&slow, &quick}) ASSERT_TRUE(engine->Pause(true, -1, moment));
  EXPECT_EQ(slow.PlayedMs(), quick.PlayedMs());
}

// A test clock on which one thread's next reading is held once read, as if
// the thread were preempted there, until another thread reads (or, when no
// other thread can read, at most a moment).
class PreemptingClock : public platform::ManualClock {
 public:
  PreemptingClock() : ManualClock(1'000'000) {}
  uint64_t monotonicMs() override {
    const uint64_t value = ManualClock::monotonicMs();
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() == held_) {
      held_ = {};
      holding_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::milliseconds(200), [this] { return !holding_; });
      holding_ = false;
    } else if (holding_ && releases_) {
      holding_ = false;
      changed_.notify_all();
    }
    return value;
  }
  void HoldNextReadOfThisThread() {
    std::lock_guard lock(mutex_);
    held_ = std::this_thread::get_id();
  }
  bool WaitHolding() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return holding_; });
  }
  // Whether other threads' readings release a held one.
  void ReadingsRelease(bool on) {
    std::lock_guard lock(mutex_);
    releases_ = on;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id held_;
  bool holding_ = false;
  bool releases_ = false;
};

TEST(PreemptedTickReadTest, APortStepPreemptedAfterReadingTheTickCountDoesNotRunThePaceAhead) {
  PreemptingClock clock;
  platform::SetTestClock(&clock);
  struct Restore {
    ~Restore() { platform::SetTestClock(nullptr); }
  } restore;
  PlayEngine preempted(Chains(0, 500), Driven(std::make_shared<RecordingHooks>()));
  PlayEngine other(Chains(1, 500), Driven(std::make_shared<RecordingHooks>()));
  for (PlayEngine* engine : {&preempted, &other}) ASSERT_TRUE(engine->Play(nullptr, false));
  const uint32_t start = brisca::ClockPace::At(PlayEngine::PaceMoment(), 1.0);

  std::thread stepper([&] {
    clock.HoldNextReadOfThisThread();
    preempted.ClockStep();
  });
  ASSERT_TRUE(clock.WaitHolding());
  clock.advance(5);
  // Another thread reads the pace 5 ms later, then the preempted one goes on.
  other.ClockStep();
  clock.ReadingsRelease(true);
  (void)platform::GetTickCount();
  stepper.join();
  clock.advance(5);
  const uint32_t end = brisca::ClockPace::At(PlayEngine::PaceMoment(), 1.0);
  EXPECT_EQ(end - start, 10u) << "the pace ran " << end - start << " ms in 10 ms of ticks";
}

}  // namespace
