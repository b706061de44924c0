// The playback thread running while a client positions, refreshes and
// changes the speed of the same port. Run under ThreadSanitizer too; the
// assertions only check that every answer stays within the list.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "engine_fixtures.h"

namespace {

using engine_test::kStartMs;
using engine_test::RecordingHooks;
using engine_test::SyntheticList;

TEST(PlaybackThreadTest, ClientPositioningAndRefreshBesideThePlaybackThread) {
  for (int32_t version : {1, 2, 3}) {
    auto list = std::make_unique<SyntheticList>(0, version);
    for (int i = 0; i < 2000; ++i) list->Add(i * 10);
    list->Finish();
    brisca::EngineOptions options;
    options.hooks = std::make_shared<RecordingHooks>();
    brisca::PlayEngine engine(std::move(list), options);
    std::atomic<int> callbacks{0};
    engine.SetDisplayCallback([&](const brisca::DisplayFrame& frame) {
      if (frame.picture.size() == static_cast<size_t>(frame.width * frame.height)) ++callbacks;
    });
    ASSERT_TRUE(engine.Play(nullptr, version == 2));
    ASSERT_TRUE(engine.SetSpeed(1.0 / 64));

    std::thread client([&] {
      for (int i = 0; i < 400; ++i) {
        switch (i % 8) {
          case 0: engine.ShowFrameByTime((i * 37) % 20'000); break;
          case 1: engine.ShowFrameByDTime(static_cast<double>(kStartMs + (i * 53) % 20'000) / 86'400'000.0); break;
          case 2: engine.RefreshPlay(); break;
          case 3: engine.SetPlayPos((i % 100) / 100.0); break;
          case 4: engine.SetSpeed(i % 16 == 4 ? 0.25 : 1.0 / 64); break;
          case 5: engine.ShowFrame(i * 5, i % 2 == 0); break;
          case 6: engine.Pause(i % 16 == 6); break;
          default: engine.ArmPostFrame(); break;
        }
        const int32_t current = engine.CurrentFrame();
        EXPECT_GE(current, 0);
        EXPECT_LT(current, 2000);
        EXPECT_GE(engine.PlayedTime(), -20'000);
        (void)engine.CurrentFrgTime();
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    client.join();
    engine.Pause(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(engine.CurrentFrame(), 0);
  }
}

// Asks, from a thread of its own, for the play time while a frame is being
// decoded: the caller's answer comes back with the decode still running.
class AskingHooks : public RecordingHooks {
 public:
  bool DecodeFrame(brisca::TFrameList& list, const brisca::TFrameInfo& frame, int32_t paired,
                   brisca::DecodedPicture* picture) override {
    if (ask && !answer.valid()) {
      answer = std::async(std::launch::async, ask);
      // Far beyond any answer that does not wait for the decode; without
      // the wait a waiting client would hold the test up for ever.
      answeredDuringDecode = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    return RecordingHooks::DecodeFrame(list, frame, paired, picture);
  }

  std::function<int32_t()> ask;
  std::future<int32_t> answer;
  bool answeredDuringDecode = false;
};

// The video window asks for the play time before it draws each frame: a
// long decode (a large H.264 picture) must not hold that up.
TEST(PlaybackThreadTest, PlayedTimeAnswersWhileAFrameIsDecoded) {
  for (int32_t version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    auto list = std::make_unique<SyntheticList>(0, version);
    for (int i = 0; i < 10; ++i) list->Add(i * 40);
    list->Finish();
    auto hooks = std::make_shared<AskingHooks>();
    brisca::EngineOptions options;
    options.hooks = hooks;
    options.runThread = false;
    brisca::PlayEngine engine(std::move(list), options);
    hooks->ask = [&engine] { return engine.PlayedTime(); };
    const int32_t shownBefore = engine.PlayedTime();
    EXPECT_TRUE(engine.ShowFrame(5, true));
    ASSERT_TRUE(hooks->answer.valid());
    EXPECT_TRUE(hooks->answeredDuringDecode);
    // Until its picture is there, the frame shown is the one before.
    EXPECT_EQ(hooks->answer.get(), shownBefore);
    EXPECT_EQ(engine.PlayedTime(), 200);
  }
}

}  // namespace

// Holds the decode of one frame, after its bytes went into the decode
// buffer, until the test lets it go.
class HeldDecodeHooks : public RecordingHooks {
 public:
  bool DecodeFrame(brisca::TFrameList& list, const brisca::TFrameInfo& frame, int32_t paired,
                   brisca::DecodedPicture* picture) override {
    const bool decoded = RecordingHooks::DecodeFrame(list, frame, paired, picture);
    if (frame.Index == holdAt) {
      entered.set_value();
      release.get_future().wait();
    }
    return decoded;
  }
  bool DrawFrame(brisca::TFrameList& list, const brisca::DecodedPicture& picture, platform::HWND window) override {
    drawnValue = reinterpret_cast<const uint8_t*>(list.ShownBuf.data())[0];
    drawnWidth = picture.width;
    return RecordingHooks::DrawFrame(list, picture, window);
  }

  int32_t holdAt = -1;
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<int> drawnValue{-1};
  std::atomic<int> drawnWidth{-1};
};

// A port whose chain takes long to decode: its window is drawn meanwhile,
// with the last picture finished, and the frame number reported is that
// picture's until the new one is there.
TEST(PlaybackThreadTest, AWindowShowsTheLastFinishedPictureAndItsFrameWhileAChainIsDecoded) {
  auto list = std::make_unique<SyntheticList>(0, 3);
  list->Add(0, 17);
  for (int i = 1; i < 10; ++i) list->Add(i * 40, 16, 0, 0);
  list->Finish();
  auto hooks = std::make_shared<HeldDecodeHooks>();
  brisca::PlayEngine engine(std::move(list), engine_test::Driven(hooks));
  ASSERT_TRUE(engine.ShowFrame(0, true));
  ASSERT_EQ(engine.CurrentFrame(), 0);

  hooks->holdAt = 3;
  std::thread seek([&] { engine.ShowFrame(6, true); });
  auto entered = hooks->entered.get_future();
  // A safety net only: the decode is reached at once.
  ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const int drawsBefore = hooks->Draws();
  EXPECT_TRUE(engine.RefreshPlay());
  EXPECT_EQ(hooks->Draws(), drawsBefore + 1) << "the window is drawn while the chain is decoded";
  EXPECT_EQ(hooks->drawnValue, 0) << "with frame 0's picture, not the one being decoded";
  EXPECT_EQ(hooks->drawnWidth, 8);
  EXPECT_EQ(engine.CurrentFrame(), 0) << "the number shown is the picture's";
  hooks->release.set_value();
  seek.join();

  EXPECT_EQ(engine.CurrentFrame(), 6);
  EXPECT_TRUE(engine.RefreshPlay());
  EXPECT_EQ(hooks->drawnValue, 6);
  EXPECT_EQ(hooks->drawnWidth, 20);
}
