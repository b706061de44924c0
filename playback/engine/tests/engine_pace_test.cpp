// Ports playing side by side on their own threads while one of them cannot
// decode as fast as its recording plays: the windows stay within two frames
// of each other, every port showing fewer frames a second, instead of the
// starved one falling further behind at every frame of its chain.
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine_fixtures.h"

namespace {

using engine_test::RecordingHooks;
using engine_test::SyntheticList;

constexpr int64_t kFrameMs = 100;
constexpr int kFrames = 300;
constexpr int kGop = 100;
// The starved port's decode of one frame: longer than the frame lasts.
constexpr auto kStarvedDecode = std::chrono::milliseconds(3 * kFrameMs / 2);

// Tells the test of every picture shown; the starved port's decodes take
// longer than its frames last.
class ShowingHooks : public RecordingHooks {
 public:
  ShowingHooks(bool starved, std::mutex& mutex, std::condition_variable& shown)
      : starved_(starved), mutex_(mutex), shown_(shown) {}

  bool DecodeFrame(brisca::TFrameList& list, const brisca::TFrameInfo& frame, int32_t paired,
                   brisca::DecodedPicture* picture) override {
    // The cost of a decode this machine cannot afford, not a wait for anything.
    if (starved_) std::this_thread::sleep_for(kStarvedDecode);
    return RecordingHooks::DecodeFrame(list, frame, paired, picture);
  }
  bool DrawFrame(brisca::TFrameList& list, const brisca::DecodedPicture& picture, platform::HWND window) override {
    {
      std::lock_guard lock(mutex_);
    }
    shown_.notify_all();
    return RecordingHooks::DrawFrame(list, picture, window);
  }

 private:
  const bool starved_;
  std::mutex& mutex_;
  std::condition_variable& shown_;
};

// H.264 frames kFrameMs apart, a key frame every kGop.
std::unique_ptr<SyntheticList> Chains(int32_t port) { return engine_test::H264Chains(port, kFrames, kFrameMs, kGop); }

TEST(ClockPaceTest, AStarvedPortKeepsEveryWindowWithinTwoFramesOfTheOthers) {
  constexpr size_t kPorts = 3;
  std::mutex mutex;
  std::condition_variable shown;
  std::array<std::unique_ptr<brisca::PlayEngine>, kPorts> engines;
  for (size_t p = 0; p < kPorts; ++p) {
    brisca::EngineOptions options;
    options.hooks = std::make_shared<ShowingHooks>(p == 0, mutex, shown);
    engines[p] = std::make_unique<brisca::PlayEngine>(Chains(static_cast<int32_t>(p)), options);
  }
  for (auto& engine : engines) ASSERT_TRUE(engine->Play(nullptr, false));

  // The frames the ports show at one moment: two readings alike.
  auto frames = [&] {
    std::array<int32_t, kPorts> first{}, second{};
    do {
      for (size_t p = 0; p < kPorts; ++p) first[p] = engines[p]->CurrentFrame();
      for (size_t p = 0; p < kPorts; ++p) second[p] = engines[p]->CurrentFrame();
    } while (first != second);
    return first;
  };
  // Until every port shows frame 20 or later: at each picture shown, how
  // far apart the windows are.
  constexpr int32_t kReached = 20;
  // A safety net only: at the pace asked the ports reach it in seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int64_t worstMs = 0;
  std::array<int32_t, kPorts> worst{};
  std::unique_lock lock(mutex);
  for (;;) {
    const std::array<int32_t, kPorts> now = frames();
    const auto [earliest, latest] = std::minmax_element(now.begin(), now.end());
    if ((*latest - *earliest) * kFrameMs > worstMs) {
      worstMs = (*latest - *earliest) * kFrameMs;
      worst = now;
    }
    if (*earliest >= kReached) break;
    ASSERT_TRUE(std::chrono::steady_clock::now() < deadline &&
                shown.wait_until(lock, deadline) == std::cv_status::no_timeout)
        << "the windows show frames " << now[0] << ", " << now[1] << " and " << now[2] << " after two minutes";
  }
  lock.unlock();
  EXPECT_LE(worstMs, 2 * kFrameMs) << "the windows showed frames " << worst[0] << ", " << worst[1] << " and "
                                   << worst[2] << " at once";
  for (auto& engine : engines) engine->Stop();
}

}  // namespace
