// A wall the machine cannot carry, on processors of the test clock: the
// playback threads run as they do, each decode takes a processor for the
// ticks it costs, and the clock moves on only when every thread waits. How
// much of the processors stood idle is counted in ticks, never by the wall.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock_pace.h"
#include "engine_fixtures.h"
#include "platform/processors.h"
#include "platform/threads.h"

namespace {

using brisca::PlayEngine;
using engine_test::ManualClockScope;
using engine_test::RecordingHooks;
using engine_test::SyntheticList;

// Processors on a test clock. A thread takes no time except while it
// computes, which holds a processor (the first free one, in the order asked)
// for as many ticks; the clock moves on, to the earliest moment a thread is
// due, only when every thread waits: for a processor, for its computing to
// end or for its next step.
class Processors {
 public:
  Processors(platform::ManualClock& clock, int count, int threads)
      : clock_(clock), count_(count), running_(threads) {}

  void Compute(uint64_t ms) {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    Block block;
    if (busy_ < count_ && queue_.empty()) {
      ++busy_;
    } else {
      queue_.push_back(&block);
      Wait(lock, block);  // woken holding a processor
    }
    SleepLocked(lock, block, ms);
    --busy_;
    if (!queue_.empty() && !stopped_) {
      Block* next = queue_.front();
      queue_.pop_front();
      ++busy_;
      Release(*next);
    }
  }

  void Sleep(uint64_t ms) {
    std::unique_lock lock(mutex_);
    Block block;
    SleepLocked(lock, block, ms);
  }

  // Moves the clock from moment to moment for ms; at each moment every
  // thread waits, and sample may look at what they did (taking no lock a
  // thread may hold while it computes).
  template <class Sample>
  bool RunFor(uint64_t ms, Sample&& sample) {
    std::unique_lock lock(mutex_);
    const uint64_t end = clock_.monotonicMs() + ms;
    for (;;) {
      // A safety net only: the threads run in no time of this clock.
      if (!idle_.wait_for(lock, std::chrono::seconds(60), [this] { return running_ == 0; })) return false;
      sample();
      if (timed_.empty()) return false;
      const uint64_t now = clock_.monotonicMs();
      const uint64_t next = std::max(now, (*timed_.begin())->due);
      if (next > end) return true;
      idleTicks_ += static_cast<uint64_t>(count_ - busy_) * (next - now);
      allTicks_ += static_cast<uint64_t>(count_) * (next - now);
      clock_.advance(next - now);
      while (!timed_.empty() && (*timed_.begin())->due <= next) {
        Block* due = *timed_.begin();
        timed_.erase(timed_.begin());
        Release(*due);
      }
    }
  }

  // Every wait ends at once from now on, so that the threads can stop.
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (Block* block : timed_) Release(*block);
    for (Block* block : queue_) Release(*block);
    timed_.clear();
    queue_.clear();
  }

  void StartCounting() {
    std::lock_guard lock(mutex_);
    idleTicks_ = allTicks_ = 0;
  }
  double IdleShare() const { return static_cast<double>(idleTicks_) / static_cast<double>(allTicks_); }

 private:
  struct Block {
    uint64_t due = 0;
    bool released = false;
  };
  struct EarlierDue {
    bool operator()(const Block* a, const Block* b) const { return a->due != b->due ? a->due < b->due : a < b; }
  };

  void SleepLocked(std::unique_lock<std::mutex>& lock, Block& block, uint64_t ms) {
    if (stopped_) return;
    block.due = clock_.monotonicMs() + ms;
    timed_.insert(&block);
    Wait(lock, block);
  }
  // The one who releases the block counts its thread running again, so that
  // the clock cannot move before the thread has run.
  void Wait(std::unique_lock<std::mutex>& lock, Block& block) {
    --running_;
    idle_.notify_all();
    woken_.wait(lock, [&block] { return block.released; });
    block.released = false;
  }
  void Release(Block& block) {
    block.released = true;
    ++running_;
    woken_.notify_all();
  }

  platform::ManualClock& clock_;
  const int count_;
  std::mutex mutex_;
  std::condition_variable idle_, woken_;
  int running_;
  int busy_ = 0;
  bool stopped_ = false;
  std::deque<Block*> queue_;
  std::set<Block*, EarlierDue> timed_;
  uint64_t idleTicks_ = 0, allTicks_ = 0;
};

constexpr int64_t kFrameMs = 40;
constexpr int kGop = 25;

// Decodes that compute: a key frame three times as long as the others.
class ComputingHooks : public RecordingHooks {
 public:
  ComputingHooks(Processors& processors, uint64_t costMs) : processors_(processors), costMs_(costMs) {}
  bool DecodeFrame(brisca::TFrameList& list, const brisca::TFrameInfo& frame, int32_t paired,
                   brisca::DecodedPicture* picture) override {
    processors_.Compute(frame.Type == 17 ? 3 * costMs_ : costMs_);
    return RecordingHooks::DecodeFrame(list, frame, paired, picture);
  }

 private:
  Processors& processors_;
  const uint64_t costMs_;
};

// H.264 frames 25 a second whose groups of pictures begin at a frame of the
// camera's own.
std::unique_ptr<SyntheticList> Camera(int32_t port, int frames) {
  auto list = std::make_unique<SyntheticList>(port, 3);
  int key = 0;
  for (int i = 0; i < frames; ++i) {
    if (i == 0 || (i + port * 7) % kGop == 0) key = i;
    list->Add(i * kFrameMs, i == key ? 17 : 16, 0, i == key ? -1 : key);
  }
  list->Finish();
  return list;
}

struct OverloadCase {
  int ports;
  int processors;
  uint64_t costMs;  // of a dependent frame's decode
};

std::ostream& operator<<(std::ostream& out, const OverloadCase& c) {
  return out << c.ports << " ports on " << c.processors << " processors, " << c.costMs << " ms a decode";
}

class OverloadTest : public ::testing::TestWithParam<OverloadCase> {};

// The ports together need more processors than there are: the clocks run
// slower than asked, every window within two frames of the others, and the
// processors work all the while: a port that waits for the slowest decodes
// its next pictures meanwhile.
TEST_P(OverloadTest, AWallTheMachineCannotCarryKeepsEveryProcessorBusyAndItsWindowsTogether) {
  const OverloadCase c = GetParam();
  ManualClockScope scope;
  constexpr uint64_t kRunMs = 20'000;
  Processors processors(scope.clock, c.processors, c.ports);
  struct ProcessorsOfThePace {
    explicit ProcessorsOfThePace(int count) { brisca::ClockPace::Shared().SetProcessors(count); }
    ~ProcessorsOfThePace() { brisca::ClockPace::Shared().SetProcessors(platform::UsableProcessors()); }
  } paceProcessors(c.processors);
  std::vector<std::unique_ptr<PlayEngine>> engines;
  for (int p = 0; p < c.ports; ++p) {
    brisca::EngineOptions options;
    options.hooks = std::make_shared<ComputingHooks>(processors, c.costMs);
    options.waitForStep = [&processors](uint32_t ms) { processors.Sleep(ms); };
    engines.push_back(std::make_unique<PlayEngine>(Camera(p, 2 * kRunMs / kFrameMs), options));
  }
  // Before the engines go, whatever ends the test: their threads wait on it.
  struct StopFirst {
    Processors& processors;
    ~StopFirst() { processors.Stop(); }
  } stopFirst{processors};
  for (auto& engine : engines) ASSERT_TRUE(engine->Play(nullptr, false));
  ASSERT_TRUE(processors.RunFor(2'000, [] {}));  // the start, every port's first chain
  processors.StartCounting();
  const int64_t playedFrom = engines[0]->PlayedMs();
  const uint64_t start = scope.clock.monotonicMs();
  int64_t widest = 0;
  int64_t widestAt = 0;
  const bool ran = processors.RunFor(kRunMs, [&] {
    int64_t earliest = std::numeric_limits<int64_t>::max();
    int64_t latest = std::numeric_limits<int64_t>::min();
    for (auto& engine : engines) {
      const int64_t shown = engine->CurrentFrame() * kFrameMs;
      earliest = std::min(earliest, shown);
      latest = std::max(latest, shown);
    }
    if (latest - earliest > widest) {
      widest = latest - earliest;
      widestAt = engines[0]->PlayedMs();
    }
  });
  const double played = static_cast<double>(engines[0]->PlayedMs() - playedFrom);
  const double ticks = static_cast<double>(scope.clock.monotonicMs() - start);
  ASSERT_TRUE(ran) << "the threads stopped stepping";
  // The machine cannot carry it.
  EXPECT_LT(played / ticks, 0.97) << "played " << played << " ms in " << ticks << " ms of ticks";
  EXPECT_LE(processors.IdleShare(), 0.05) << "played " << played << " ms in " << ticks << " ms of ticks";
  EXPECT_LE(widest, 2 * kFrameMs) << "at " << widestAt << " ms";
}

// A decode ahead takes only a processor that no step showing its frame and
// no other decode ahead takes; a port refused one is woken as soon as one
// is free, not at its next step.
TEST(DecodeAheadProcessorsTest, ArePassedOnAsTheyFreeAndNeverTakenFromAStepShowingItsFrame) {
  ManualClockScope scope;
  brisca::ClockPace pace;
  pace.SetProcessors(2);
  int port = 0;
  pace.Join(&port, 1.0);
  pace.BeginStep(&port, 1.0);
  ASSERT_TRUE(pace.BeginDecodeAhead());
  platform::Event woken(false, false);
  platform::Event forgotten(false, false);
  EXPECT_FALSE(pace.BeginDecodeAhead(&woken)) << "the step showing its frame holds the other processor";
  EXPECT_FALSE(pace.BeginDecodeAhead(&forgotten));
  pace.Shown(&port, kFrameMs);
  pace.ForgetWake(&forgotten);
  pace.EndDecodeAhead();
  EXPECT_TRUE(woken.wait(0));
  EXPECT_TRUE(pace.BeginDecodeAhead());
  EXPECT_TRUE(pace.BeginDecodeAhead());
  EXPECT_FALSE(pace.BeginDecodeAhead());
  pace.EndDecodeAhead();
  pace.EndDecodeAhead();
  EXPECT_FALSE(forgotten.wait(0));
  pace.EndStep(&port, kFrameMs);
  pace.Leave(&port);
}

INSTANTIATE_TEST_SUITE_P(Walls, OverloadTest,
                         ::testing::Values(OverloadCase{16, 3, 9}, OverloadCase{9, 2, 10}, OverloadCase{4, 1, 12}));

}  // namespace
