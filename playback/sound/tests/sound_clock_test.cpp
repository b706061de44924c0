// The sound of a playing port against its own picture, through the engine
// and the real sound library on the null sound device (which plays in real
// time), beside a port of the same process that cannot decode as fast as
// its recording plays, and alone. Every sample of the file's sound holds
// its own number, so what the device has played tells where the sound
// stands; the port's clock tells where the picture stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "archive_fixtures.h"
#include "engine/play_engine.h"
#include "engine_fixtures.h"
#include "platform/loader.h"
#include "platform/wave_out.h"
#include "platform/window.h"
#include "sound/file_sound.h"
#include "tellam/tellam_api.h"

namespace brisca {
namespace {

using engine_test::RecordingHooks;
using engine_test::SyntheticList;

constexpr int kSampleRate = 8000;
// Four seconds: sample numbers stay within 16 bits.
constexpr int kSeconds = 4;
constexpr int64_t kFrameMs = 40;
// The sound may stand this far from the picture, at any load.
constexpr double kWithinMs = 80;
// How far the clock is watched.
constexpr int64_t kWatchedMs = 1500;
constexpr uint32_t kDeadlineMs = 120'000;

// The play slot of the sound library, bound by name.
SoundServices WrennaServices() {
  platform::ModuleHandle wrenna = platform::LoadLibrary("Wrenna.dll");
  platform::ModuleHandle tellam = platform::LoadLibrary("Tellam.dll");
  using ParamFn = int32_t (*)(TPlayParam*);
  SoundServices s;
  s.initPlay = platform::GetProc<ParamFn>(wrenna, "kpxInitPlay");
  s.donePlay = platform::GetProc<ParamFn>(wrenna, "kpxDonePlay");
  s.changeParamPlay = platform::GetProc<ParamFn>(wrenna, "kpxChangeParamPlay");
  s.resetPlay = platform::GetProc<ParamFn>(wrenna, "kpxResetPlay");
  s.onFreeBuffer = platform::GetProc<ParamFn>(wrenna, "kpxOnFreeBuffer");
  s.onFreeBufferNew = platform::GetProc<decltype(&kpxOnFreeBufferNew)>(wrenna, "kpxOnFreeBufferNew");
  s.playBuffer = platform::GetProc<decltype(&kpxPlayBuffer)>(wrenna, "kpxPlayBuffer");
  s.createConverter = platform::GetProc<KvCreateDtcObjectFn>(tellam, "kvCreateDtcObject");
  return s;
}

// Shows frames without decoding them, and plays the file's sound at every
// clock step.
class SoundingHooks : public RecordingHooks {
 public:
  bool PlaySoundByTime(TFrameList&, int64_t ms, double divisor) override {
    FileSound* sound = sound_.load();
    return sound != nullptr && sound->PlaySoundByTime(ms, divisor);
  }
  void SetSound(FileSound* sound) { sound_ = sound; }

 private:
  std::atomic<FileSound*> sound_{nullptr};
};

// A port whose decodes take three times as long as its frames last.
class StarvedHooks : public RecordingHooks {
 public:
  bool DecodeFrame(TFrameList& list, const TFrameInfo& frame, int32_t paired, DecodedPicture* picture) override {
    // The cost of a decode this machine cannot afford, not a wait for anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kFrameMs));
    return RecordingHooks::DecodeFrame(list, frame, paired, picture);
  }
};

std::unique_ptr<SyntheticList> StarvedFrames(int32_t port) {
  auto list = std::make_unique<SyntheticList>(port, 3);
  for (int64_t ms = 0; ms < kSeconds * 1000; ms += kFrameMs) list->Add(ms);
  list->Finish();
  return list;
}

class SoundClockTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    setenv("KORVANE_SOUND", "null", 1);
    archive_gen::FragmentSpec spec;
    spec.kind = archive_gen::FrameKind::Opaque;
    spec.frames = static_cast<int>(kSeconds * 1000 / kFrameMs);
    spec.frameIntervalMs = static_cast<int>(kFrameMs);
    spec.sound = true;
    spec.sampleRate = kSampleRate;
    spec.startMs = 46'000LL * 86'400'000 + 9 * 3'600'000;
    archive_gen::Fragment fragment = archive_test::Build(spec);
    // Each 16-bit sample holds its number from the file's first sample on.
    int32_t number = 0;
    for (const auto& block : fragment.sounds) {
      for (int32_t at = 0; at + 1 < block.size; at += 2, ++number) {
        fragment.bytes[static_cast<size_t>(block.offset + at)] = static_cast<uint8_t>(number & 0xFF);
        fragment.bytes[static_cast<size_t>(block.offset + at + 1)] = static_cast<uint8_t>(number >> 8);
      }
    }
    ASSERT_LT(number, 32768);
    auto list = CreateFrameList(0, archive_test::WriteFragment(folder_, "sound.kvf", fragment).c_str());
    ASSERT_NE(list, nullptr);
    hooks_ = std::make_shared<SoundingHooks>();
    EngineOptions options;
    options.hooks = hooks_;
    sounding_ = std::make_unique<PlayEngine>(std::move(list), options);
    auto* v3 = dynamic_cast<TFrameList_v3*>(&sounding_->List());
    ASSERT_NE(v3, nullptr);
    ASSERT_GT(v3->GetTotalSound(), 0);
    int32_t count = 1;
    ASSERT_TRUE(v3->ReadSoundHeaders(0, &count));
    soundStartMs_ = v3->SoundList.At(0)->DifTime;
    sound_ = std::make_unique<FileSound>(*v3, WrennaServices());
    hooks_->SetSound(sound_.get());
    platform::SetNullWaveOutRecording(true);
  }
  void TearDown() override {
    platform::SetNullWaveOutRecording(false);
    if (sounding_) sounding_->Pause(true);
    if (starved_) starved_->Pause(true);
    if (hooks_) hooks_->SetSound(nullptr);
    if (sound_) sound_->StopSound();
    sounding_.reset();
    starved_.reset();
    sound_.reset();
  }

  // Where the sound the device has played so far stands (play ms), or -1.
  double SoundMs() const {
    const std::vector<uint8_t> played = platform::NullWaveOutPlayed(0);
    if (played.size() < 2) return -1;
    const size_t at = played.size() / 2 * 2 - 2;
    // At the play slot's half volume.
    const int32_t halved = static_cast<int16_t>(played[at] | played[at + 1] << 8);
    return soundStartMs_ + (2.0 * halved + 1) * 1000 / kSampleRate;
  }

  testing_support::TempFolder folder_;
  std::shared_ptr<SoundingHooks> hooks_;
  std::unique_ptr<PlayEngine> sounding_, starved_;
  std::unique_ptr<FileSound> sound_;
  int64_t soundStartMs_ = 0;
};

TEST_P(SoundClockTest, TheSoundStaysWithItsPicture) {
  const bool besideStarved = GetParam();
  if (besideStarved) {
    EngineOptions options;
    options.hooks = std::make_shared<StarvedHooks>();
    starved_ = std::make_unique<PlayEngine>(StarvedFrames(1), options);
  }
  // The slot's done reports come to a window of this thread.
  ASSERT_TRUE(sound_->PlaySound(0));
  if (starved_) {
    ASSERT_TRUE(starved_->Play(nullptr, false));
  }
  ASSERT_TRUE(sounding_->Play(nullptr, false));

  // The sound is read before the clock: a reading delayed by a busy machine
  // only makes the sound look later than it was.
  double aheadMs = -1e9, soundMs = -1;
  int64_t clockMs = 0;
  const bool watched = platform::PumpUntil(
      [&] {
        soundMs = SoundMs();
        clockMs = sounding_->PlayedMs();
        if (soundMs >= 0) aheadMs = std::max(aheadMs, soundMs - static_cast<double>(clockMs));
        return clockMs >= kWatchedMs;
      },
      kDeadlineMs);
  ASSERT_TRUE(watched) << "the clock stood at " << clockMs << " ms";
  EXPECT_LE(aheadMs, kWithinMs) << "the sound ran ahead of its picture";
  EXPECT_GT(soundMs, static_cast<double>(kWatchedMs) / 2) << "the sound played on";
}

INSTANTIATE_TEST_SUITE_P(Ports, SoundClockTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "BesideAStarvedPort" : "Alone");
                         });

}  // namespace
}  // namespace brisca
