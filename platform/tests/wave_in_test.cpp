// The wave-in calls on the null input devices, paced by a test clock: which
// blocks are complete, what they hold, stop, reset, close and the checks of
// the arguments.
#include "platform/wave_in.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace {

using namespace platform;

// Chosen at the first wave call, so set before any test runs.
const bool kNullSound = [] { return setenv("KORVANE_SOUND", "null", 1) == 0; }();

WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, align * rate, align, bits, 0};
}

// 8 kHz 16-bit mono: a 4096-byte block is 256 ms.
const WAVEFORMATEX kVoice = Pcm(1, 8000, 16);
constexpr uint32_t kBlockBytes = 4096;

uint32_t Flags(WAVEHDR& header) { return std::atomic_ref(header.dwFlags).load(std::memory_order_acquire); }

class WaveInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNullWaveInDevices(2);
    SetTestClock(&clock_);
    // Each byte tells the device and its offset in the stream.
    SetNullWaveInGenerator([](uint32_t device, uint64_t offset, std::span<uint8_t> bytes) {
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(device * 100 + (offset + i) % 97);
    });
    ASSERT_EQ(waveInOpen(&handle_, 1, &kVoice, reinterpret_cast<uintptr_t>(&event_), 0, CALLBACK_EVENT),
              MMSYSERR_NOERROR);
    for (size_t i = 0; i < blocks_.size(); ++i) {
      buffers_[i].assign(kBlockBytes, 0xEE);
      blocks_[i].lpData = reinterpret_cast<char*>(buffers_[i].data());
      blocks_[i].dwBufferLength = kBlockBytes;
      ASSERT_EQ(waveInPrepareHeader(handle_, &blocks_[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
  }

  void TearDown() override {
    waveInReset(handle_);
    EXPECT_EQ(waveInClose(handle_), MMSYSERR_NOERROR);
    SetNullWaveInGenerator(nullptr);
    SetTestClock(nullptr);
    SetNullWaveInDevices(0);
  }

  void AddAll() {
    for (WAVEHDR& block : blocks_) ASSERT_EQ(waveInAddBuffer(handle_, &block, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }

  // Waits for the block's completion; the clock has passed its end, so it comes.
  bool WaitDone(WAVEHDR& block) {
    for (int i = 0; i < 1000; ++i) {
      if (Flags(block) & WHDR_DONE) return true;
      event_.wait(10);
    }
    return false;
  }

  bool HoldsStream(size_t block, uint64_t offset) {
    for (size_t i = 0; i < kBlockBytes; ++i)
      if (buffers_[block][i] != static_cast<uint8_t>(100 + (offset + i) % 97)) return false;
    return true;
  }

  ManualClock clock_{1000};
  Event event_{false, false};
  HWAVEIN handle_ = nullptr;
  std::array<WAVEHDR, 4> blocks_{};
  std::array<std::vector<uint8_t>, 4> buffers_;
};

TEST_F(WaveInTest, BlocksCompleteInOrderOnceTheClockPassesTheirEnd) {
  AddAll();
  ASSERT_EQ(waveInStart(handle_), MMSYSERR_NOERROR);
  EXPECT_TRUE(event_.wait(5000));  // opened
  clock_.advance(256);
  ASSERT_TRUE(WaitDone(blocks_[0]));
  EXPECT_EQ(blocks_[0].dwBytesRecorded, kBlockBytes);
  EXPECT_TRUE(HoldsStream(0, 0));
  // Its end is not reached: it stays queued.
  EXPECT_EQ(Flags(blocks_[1]) & (WHDR_DONE | WHDR_INQUEUE), WHDR_INQUEUE);

  // A burst: three blocks' time at once completes all three, nothing lost.
  clock_.advance(3 * 256);
  for (size_t i = 1; i < 4; ++i) {
    ASSERT_TRUE(WaitDone(blocks_[i])) << i;
    EXPECT_EQ(blocks_[i].dwBytesRecorded, kBlockBytes);
    EXPECT_TRUE(HoldsStream(i, i * kBlockBytes)) << i;
  }
}

TEST_F(WaveInTest, StoppedTimeIsNotRecorded) {
  ASSERT_EQ(waveInAddBuffer(handle_, &blocks_[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(handle_), MMSYSERR_NOERROR);
  clock_.advance(100);
  // The block being recorded comes back, with nothing in it.
  ASSERT_EQ(waveInStop(handle_), MMSYSERR_NOERROR);
  ASSERT_TRUE(Flags(blocks_[0]) & WHDR_DONE);
  EXPECT_EQ(blocks_[0].dwBytesRecorded, 0u);
  EXPECT_EQ(buffers_[0][0], 0xEE);

  clock_.advance(10000);
  ASSERT_EQ(waveInAddBuffer(handle_, &blocks_[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(handle_), MMSYSERR_NOERROR);
  clock_.advance(255);
  ASSERT_EQ(waveInAddBuffer(handle_, &blocks_[2], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  clock_.advance(1);
  ASSERT_TRUE(WaitDone(blocks_[1]));
  EXPECT_EQ(blocks_[1].dwBytesRecorded, kBlockBytes);
  EXPECT_EQ(Flags(blocks_[2]) & WHDR_DONE, 0u);
}

TEST_F(WaveInTest, ResetReturnsEveryQueuedBlockEmpty) {
  AddAll();
  ASSERT_EQ(waveInStart(handle_), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(handle_), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveInReset(handle_), MMSYSERR_NOERROR);
  for (WAVEHDR& block : blocks_) {
    EXPECT_EQ(Flags(block) & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(block.dwBytesRecorded, 0u);
  }
  // Time that passes after the reset records nothing into them.
  clock_.advance(5000);
  for (std::vector<uint8_t>& buffer : buffers_) EXPECT_EQ(buffer[0], 0xEE);
}

TEST_F(WaveInTest, HeaderCallsCheckTheirBlock) {
  WAVEHDR unprepared{};
  unprepared.lpData = reinterpret_cast<char*>(buffers_[0].data());
  unprepared.dwBufferLength = kBlockBytes;
  EXPECT_EQ(waveInAddBuffer(handle_, &unprepared, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  EXPECT_EQ(waveInAddBuffer(handle_, &blocks_[0], sizeof(WAVEHDR) - 1), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveInAddBuffer(handle_, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
  ASSERT_EQ(waveInAddBuffer(handle_, &blocks_[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInAddBuffer(handle_, &blocks_[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInUnprepareHeader(handle_, &blocks_[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  WAVEHDR empty{};
  ASSERT_EQ(waveInPrepareHeader(handle_, &empty, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInAddBuffer(handle_, &empty, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
}

TEST(WaveInWindowTest, TheWindowHearsOpenEachBlockAndClose) {
  SetNullWaveInDevices(1);
  ManualClock clock(0);
  SetTestClock(&clock);
  struct Notice {
    uint32_t message;
    WPARAM handle;
    LPARAM header;
  };
  std::vector<Notice> notices;
  HWND window = CreateMessageWindow([&](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) {
    notices.push_back({message, wParam, lParam});
    return LRESULT{0};
  });
  HWAVEIN handle = nullptr;
  ASSERT_EQ(waveInOpen(&handle, 0, &kVoice, reinterpret_cast<uintptr_t>(window), 0, CALLBACK_WINDOW),
            MMSYSERR_NOERROR);
  std::vector<char> bytes(kBlockBytes);
  WAVEHDR block{};
  block.lpData = bytes.data();
  block.dwBufferLength = kBlockBytes;
  ASSERT_EQ(waveInPrepareHeader(handle, &block, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(handle, &block, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(handle), MMSYSERR_NOERROR);
  clock.advance(256);
  ASSERT_TRUE(PumpUntil([&] { return notices.size() >= 2; }, 10000));
  ASSERT_EQ(waveInClose(handle), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return notices.size() >= 3; }, 10000));
  const WPARAM h = reinterpret_cast<WPARAM>(handle);
  EXPECT_EQ(notices[0].message, MM_WIM_OPEN);
  EXPECT_EQ(notices[1].message, MM_WIM_DATA);
  EXPECT_EQ(notices[1].handle, h);
  EXPECT_EQ(notices[1].header, reinterpret_cast<LPARAM>(&block));
  EXPECT_EQ(notices[2].message, MM_WIM_CLOSE);
  EXPECT_EQ(block.dwBytesRecorded, kBlockBytes);
  DestroyWindow(window);
  SetTestClock(nullptr);
  SetNullWaveInDevices(0);
}

TEST(WaveInOpenTest, ChecksItsArguments) {
  SetNullWaveInDevices(2);
  Event event(false, false);
  const uintptr_t callback = reinterpret_cast<uintptr_t>(&event);
  const WAVEFORMATEX badAlign{WAVE_FORMAT_PCM, 2, 8000, 8000, 2, 8, 0};
  const WAVEFORMATEX alaw{WAVE_FORMAT_ALAW, 1, 8000, 8000, 1, 8, 0};
  struct Case {
    const char* name;
    uint32_t device;
    const WAVEFORMATEX* format;
    uintptr_t callback;
    uint32_t flags;
    MMRESULT result;
  };
  const Case cases[] = {
      {"no such device", 2, &kVoice, callback, CALLBACK_EVENT, MMSYSERR_BADDEVICEID},
      {"no format", 0, nullptr, callback, CALLBACK_EVENT, MMSYSERR_INVALPARAM},
      {"block align wrong", 0, &badAlign, callback, CALLBACK_EVENT, WAVERR_BADFORMAT},
      {"not PCM", 0, &alaw, callback, CALLBACK_EVENT, WAVERR_BADFORMAT},
      {"no event", 0, &kVoice, 0, CALLBACK_EVENT, MMSYSERR_INVALPARAM},
      {"not a window", 0, &kVoice, 12345, CALLBACK_WINDOW, MMSYSERR_INVALPARAM},
      {"function callback", 0, &kVoice, callback, 0x00030000, MMSYSERR_INVALFLAG},
      {"mapped", 0, &kVoice, callback, CALLBACK_EVENT | WAVE_MAPPED, MMSYSERR_INVALFLAG},
      {"query", WAVE_MAPPER, &kVoice, 0, WAVE_FORMAT_QUERY, MMSYSERR_NOERROR},
  };
  for (const Case& c : cases) {
    HWAVEIN handle = nullptr;
    EXPECT_EQ(waveInOpen(&handle, c.device, c.format, c.callback, 0, c.flags), c.result) << c.name;
    EXPECT_EQ(handle, nullptr) << c.name;
  }
  EXPECT_EQ(waveInStart(reinterpret_cast<HWAVEIN>(uintptr_t{0xDEAD})), MMSYSERR_INVALHANDLE);
  SetNullWaveInDevices(0);
}

}  // namespace
