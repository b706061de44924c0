// The all-ports positioning exports: every port positioned once, all at
// once on threads of their own, each at its target when the export returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "archive/create_frame_list.h"
#include "brisca/brisca_api.h"
#include "brisca_test_support.h"
#include "engine/position_together.h"
#include "port_table.h"
#include "testing/cpu_affinity.h"

namespace {

using brisca_test::LibraryTest;

// Decodes of every port meet: each waits until as many decodes are running
// as the positioning can run at once. Decodes made one after another never
// meet, and the first waiter gives up, noting it.
class Meeting {
 public:
  explicit Meeting(size_t expected) : expected_(expected) {}

  void Arrive(int32_t port) {
    std::unique_lock lock(mutex_);
    decodes_[port] += 1;
    threads_.insert(std::this_thread::get_id());
    ++arrived_;
    met_.notify_all();
    // A safety net only: decodes that run together meet at once.
    if (!met_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= expected_ || apart_; })) apart_ = true;
  }
  bool Apart() {
    std::lock_guard lock(mutex_);
    return apart_;
  }
  std::map<int32_t, int> Decodes() {
    std::lock_guard lock(mutex_);
    return decodes_;
  }
  size_t Threads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable met_;
  const size_t expected_;
  size_t arrived_ = 0;
  bool apart_ = false;
  std::map<int32_t, int> decodes_;
  std::set<std::thread::id> threads_;
};

class MeetingHooks : public brisca::RawFrameHooks {
 public:
  std::function<Meeting*()> meeting;
  std::function<void()> decoding;
  bool DecodeFrame(brisca::TFrameList& list, const brisca::TFrameInfo& frame, int32_t paired,
                   brisca::DecodedPicture* picture) override {
    decoding();
    if (Meeting* m = meeting()) m->Arrive(list.Port);
    return RawFrameHooks::DecodeFrame(list, frame, paired, picture);
  }
};

class AllPortsPositioning : public LibraryTest {
 protected:
  // Without playback threads a clock runs only as a flag: nothing decodes
  // but the positioning.
  void OpenPorts(int32_t count, bool playbackThreads = true) {
    const auto spec = RawSpec(3, 50);
    const std::string path = WriteFragment("a.frg", spec);
    startMs_ = spec.startMs;
    for (int32_t port = 0; port < count; ++port) {
      auto hooks = std::make_shared<MeetingHooks>();
      hooks->meeting = [this] { return meeting_.get(); };
      hooks->decoding = [this] {
        if (decoding_) decoding_();
      };
      brisca::EngineOptions options;
      options.hooks = hooks;
      options.runThread = playbackThreads;
      auto list = brisca::CreateFrameList(port, path);
      ASSERT_NE(list, nullptr);
      auto open = std::make_unique<brisca::OpenPort>();
      open->engine = std::make_unique<brisca::PlayEngine>(std::move(list), options);
      engines_.push_back(open->engine.get());
      platform::CriticalSectionLock lock(brisca::GlobalLock());
      brisca::StorePort(port, std::move(open));
    }
  }
  // One all-ports call with every port's decode counted, on `together`
  // threads (0: as many as the positioning may use).
  void Expect(int32_t count, const std::function<brisca_api::Bool()>& call, int32_t frame, const char* what,
              size_t together = 0) {
    SCOPED_TRACE(what);
    if (together == 0) together = std::min<size_t>(static_cast<size_t>(count), brisca::PositioningThreads());
    meeting_ = std::make_unique<Meeting>(together);
    EXPECT_EQ(call(), 1);
    EXPECT_FALSE(meeting_->Apart()) << "the ports were positioned one after another";
    EXPECT_EQ(meeting_->Threads(), together) << "each port on a thread of its own";
    const auto decodes = meeting_->Decodes();
    for (int32_t port = 0; port < count; ++port) {
      EXPECT_EQ(decodes.count(port) != 0 ? decodes.at(port) : 0, 1) << "port " << port << " positioned once";
      EXPECT_EQ(Korv_Play_GetCurrentFrameNum(port), frame) << "port " << port << " at its target on return";
    }
    meeting_.reset();
  }

  std::unique_ptr<Meeting> meeting_;
  std::function<void()> decoding_;
  std::vector<brisca::PlayEngine*> engines_;
  int64_t startMs_ = 0;
};

TEST_F(AllPortsPositioning, EveryPortOnceAndAllAtOnce) {
  const int32_t kPorts = 6;
  OpenPorts(kPorts);
  // 40 ms frames: the frame before 10 ms past frame 20 is frame 20.
  Expect(kPorts, [&] { return Korv_Play_SetPlayedDTimeEx(-1, archive_gen::MsToDateTime(startMs_ + 20 * 40 + 10)); },
         20, "by date and time");
  Expect(kPorts, [] { return Korv_Play_SetCurrentFrameNum(-1, 31); }, 31, "by frame");
  Expect(kPorts, [] { return Korv_Play_SetPlayedTimeEx(-1, 12 * 40 + 10); }, 12, "by play time");
}

// On fewer CPUs than the machine has (taskset, a container's cpuset) the
// ports are positioned on as many threads as the process may run at once.
TEST_F(AllPortsPositioning, AsManyThreadsAsTheProcessMayRunOn) {
  const int32_t kPorts = 6;
  OpenPorts(kPorts);
  const int32_t unrestricted = brisca::PositioningThreads();
  for (int cpus : {2, 3}) {
    SCOPED_TRACE(cpus);
    const testing_support::CpuAffinityLimit limit(cpus);
    ASSERT_GT(limit.Kept(), 0) << "the host refused the affinity";
    const int32_t allowed = std::min(limit.Kept(), unrestricted);
    EXPECT_EQ(brisca::PositioningThreads(), allowed);
    Expect(kPorts, [&] { return Korv_Play_SetCurrentFrameNum(-1, 10 + cpus); }, 10 + cpus, "by frame",
           static_cast<size_t>(allowed));
  }
}

// No port's clock runs on from its target while another port is still
// being positioned: every clock is held until all stand, then exactly those
// that ran start again.
TEST_F(AllPortsPositioning, EveryClockIsHeldWhileThePortsArePositioned) {
  const int32_t kPorts = 4;
  OpenPorts(kPorts, false);
  const std::vector<bool> played{true, true, false, true};
  for (int32_t port = 0; port < kPorts; ++port) {
    if (played[static_cast<size_t>(port)]) {
      ASSERT_EQ(Korv_Play_Play(port, nullptr), 1) << port;
    }
  }
  std::mutex mutex;
  int decodes = 0;
  std::set<int32_t> runningMeanwhile;
  decoding_ = [&] {
    std::lock_guard lock(mutex);
    ++decodes;
    for (int32_t port = 0; port < kPorts; ++port)
      if (engines_[static_cast<size_t>(port)]->IsPlaying()) runningMeanwhile.insert(port);
  };
  EXPECT_EQ(Korv_Play_SetPlayedDTimeEx(-1, archive_gen::MsToDateTime(startMs_ + 20 * 40 + 10)), 1);
  decoding_ = nullptr;
  EXPECT_EQ(decodes, kPorts);
  EXPECT_TRUE(runningMeanwhile.empty()) << "clocks ran meanwhile: " << ::testing::PrintToString(runningMeanwhile);
  for (int32_t port = 0; port < kPorts; ++port) {
    EXPECT_EQ(engines_[static_cast<size_t>(port)]->IsPlaying(), played[static_cast<size_t>(port)]) << port;
    EXPECT_EQ(Korv_Play_GetCurrentFrameNum(port), 20) << port;
  }
}

}  // namespace
