// Helpers of the engine tests: fragments written by archive-gen, synthetic
// frame lists with chosen times and types, hooks that record what the
// engine asked for, and a message window that counts what was posted.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/create_frame_list.h"
#include "archive/frame_list.h"
#include "engine/play_engine.h"
#include "fragment_builder.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "testing/temp_folder.h"

namespace engine_test {

constexpr double kMsPerDay = 86'400'000.0;
// 2026-03-14 10:00:00 local, ms since 1899-12-30.
constexpr int64_t kStartMs = (46'095LL * 86'400LL + 10 * 3600LL) * 1000LL;

// Grey raw pictures of 48 x 16 (fields: two of 48 x 16 each), intervalMs
// apart from startMs.
inline archive_gen::FragmentSpec RawSpec(int version, int frames, int intervalMs, int64_t startMs = kStartMs,
                                         bool fields = false) {
  archive_gen::FragmentSpec spec;
  spec.version = version;
  spec.kind = archive_gen::FrameKind::RawGrey;
  spec.width = 48;
  spec.height = fields ? 32 : 16;
  spec.frames = frames;
  spec.fields = fields;
  spec.frameIntervalMs = intervalMs;
  spec.startMs = startMs;
  return spec;
}

inline std::unique_ptr<brisca::TFrameList> OpenFragment(const testing_support::TempFolder& folder,
                                                       const std::string& name, const archive_gen::FragmentSpec& spec,
                                                       archive_gen::Damage damage = archive_gen::Damage::None,
                                                       int32_t port = 0) {
  std::string error;
  auto fragment = archive_gen::BuildFragment(spec, &error);
  EXPECT_TRUE(fragment.has_value()) << error;
  if (!fragment) return nullptr;
  if (damage != archive_gen::Damage::None) {
    EXPECT_TRUE(archive_gen::ApplyDamage(*fragment, damage));
  }
  const std::string path = folder / name;
  EXPECT_TRUE(archive_gen::WriteBytes(path, fragment->bytes));
  auto list = brisca::CreateFrameList(port, path);
  EXPECT_NE(list, nullptr);
  return list;
}

// A frame list whose entries a test sets: every header counts as read.
class SyntheticList : public brisca::TFrameList {
 public:
  SyntheticList(int32_t port, int32_t version) : TFrameList(port, nullptr, "synthetic", version, 36) {}
  bool OpenFrg() override { return true; }
  bool ReadFrameHeader(int64_t, brisca::FrameHeader*) override { return false; }

  // Appends a frame at ms after the first one; DifTime is the gap to the
  // previous frame (versions 0 to 2) or the position (version 3).
  void Add(int64_t ms, int32_t type = 5, int32_t odd = 0, int32_t ref = -1, int32_t width = 16, int32_t height = 8) {
    brisca::TFrameInfo e;
    e.HeaderRead = true;
    e.Time = base_ + static_cast<double>(ms) / kMsPerDay;
    e.Offset = 1000 + ListCount();
    e.Size = width * height;
    e.Width = width;
    e.Height = height;
    e.Type = type;
    e.Odd = odd;
    e.BWC = type % 2 == 1 ? 0 : 1;
    e.RefIndex = ref;
    e.SIdx = -1;
    e.DifTime = Version == 3 ? static_cast<int32_t>(ms) : static_cast<int32_t>(ms - lastMs_);
    lastMs_ = ms;
    AddFrame(e);
  }
  void Finish() {
    FrameCount = static_cast<uint32_t>(ListCount());
    flEofCorrect = true;
    FileDate = std::floor(base_);
    const auto first = FrameAt(0)->Time;
    const auto last = FrameAt(ListCount() - 1)->Time;
    FirstFrameTime = Version == 3 ? first : first - FileDate;
    LastFrameTime = Version == 3 ? last : last - FileDate;
    Duration = last - first;
    DurationMS = std::llround((last - first) * kMsPerDay);
  }

 private:
  double base_ = static_cast<double>(kStartMs) / kMsPerDay;
  int64_t lastMs_ = 0;
};

// Version-3 H.264 frames frameMs apart, a key frame every gop.
inline std::unique_ptr<SyntheticList> H264Chains(int32_t port, int frames, int64_t frameMs, int gop) {
  auto list = std::make_unique<SyntheticList>(port, 3);
  for (int i = 0; i < frames; ++i) {
    const int key = i - i % gop;
    list->Add(i * frameMs, i == key ? 17 : 16, 0, i == key ? -1 : key);
  }
  list->Finish();
  return list;
}

// Records decodes and draws; a decoded picture of frame i is (8 + 2s) x
// (4 + s) bytes of value s = i mod 32, one byte a pixel.
class RecordingHooks : public brisca::PlaybackHooks {
 public:
  bool DecodeFrame(brisca::TFrameList& list, const brisca::TFrameInfo& frame, int32_t paired,
                   brisca::DecodedPicture* picture) override {
    std::lock_guard lock(mutex_);
    decoded.push_back(frame.Index);
    pairedSeen.push_back(paired);
    picture->frame = frame.Index;
    if (frame.Index == goesOnFrom) {
      // Like an H.264 frame that completes no picture: the next one is fed too.
      picture->frame = frame.Index + 1;
      decoded.push_back(frame.Index + 1);
    }
    const int32_t s = frame.Index % 32;
    picture->width = 8 + 2 * s;
    picture->height = 4 + s;
    picture->bytesPerPixel = 1;
    picture->type = frame.Type;
    auto* bytes = reinterpret_cast<uint8_t*>(list.PictureBuf.data());
    std::fill(bytes, bytes + picture->width * picture->height, static_cast<uint8_t>(s));
    return !failDecode;
  }
  void ForgetReferences(brisca::TFrameList&) override {
    std::lock_guard lock(mutex_);
    ++forgotten;
  }
  bool DrawFrame(brisca::TFrameList&, const brisca::DecodedPicture&, platform::HWND) override {
    std::lock_guard lock(mutex_);
    ++draws;
    return true;
  }
  int32_t DecodeCounter() override { return 77; }
  std::vector<int32_t> Decoded() {
    std::lock_guard lock(mutex_);
    return decoded;
  }
  int Draws() {
    std::lock_guard lock(mutex_);
    return draws;
  }

  bool failDecode = false;
  int32_t goesOnFrom = -1;  // the frame whose decode goes on to the next
  std::vector<int32_t> decoded;
  std::vector<int32_t> pairedSeen;
  int draws = 0;
  int forgotten = 0;  // ForgetReferences calls

 private:
  std::mutex mutex_;
};

// A message window of the test thread that counts messages by number.
class MessageCounter {
 public:
  MessageCounter() {
    window_ = platform::CreateMessageWindow([this](platform::HWND, uint32_t message, platform::WPARAM,
                                                   platform::LPARAM lParam) -> platform::LRESULT {
      ++counts_[message];
      lastLParam_[message] = lParam;
      return 0;
    });
  }
  ~MessageCounter() { platform::DestroyWindow(window_); }
  platform::HWND window() const { return window_; }
  int Count(uint32_t message) {
    platform::PumpMessages();
    return counts_[message];
  }
  platform::LPARAM LastLParam(uint32_t message) { return lastLParam_[message]; }

 private:
  platform::HWND window_ = nullptr;
  std::map<uint32_t, int> counts_;
  std::map<uint32_t, platform::LPARAM> lastLParam_;
};

// Installs a manual clock for the test's lifetime.
class ManualClockScope {
 public:
  ManualClockScope() { platform::SetTestClock(&clock); }
  ~ManualClockScope() { platform::SetTestClock(nullptr); }
  platform::ManualClock clock{1'000'000};
};

inline brisca::EngineOptions Driven(std::shared_ptr<brisca::PlaybackHooks> hooks = nullptr) {
  brisca::EngineOptions options;
  options.hooks = std::move(hooks);
  options.runThread = false;
  return options;
}

}  // namespace engine_test
