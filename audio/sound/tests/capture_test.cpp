// The capture exports on the null input devices, paced by a test clock: what
// each handed-over block holds and is stamped with, the descriptors' round
// trip, and the exports' checks and lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "diagnostics/diag_bridge.h"
#include "platform/clock.h"
#include "platform/wave_in.h"
#include "play_fixture.h"
#include "posted_messages.h"
#include "retired_capture_blocks.h"
#include "step_hold.h"
#include "testing/host_threads.h"
#include "wrenna/wrenna_api.h"

namespace wrenna_tests {
namespace {

using namespace platform;

constexpr uint32_t kId = 3;
// 8 kHz: 2048 samples a block, 256 ms, 2,560,000 FILETIME units.
constexpr uint64_t kBlockTime = 2'560'000;

// Each byte tells its device and its offset in the recorded stream.
uint8_t StreamByte(uint32_t device, uint64_t offset) { return static_cast<uint8_t>(device * 50 + offset % 251); }

TCaptureParam Capture(int32_t channels, int32_t enable = 1) {
  TCaptureParam param{};
  param.Id = kId;
  param.Enable = enable;
  param.Channels = channels;
  param.SamplesPerSec = 8000;
  param.BitsPerSample = 16;
  return param;
}

// A block as the client saw it when its message came.
struct Received {
  TCaptureBuffer* descriptor;
  uint32_t wParam;
  TCaptureBuffer fields;
  Bytes data;
  uint64_t time() const { return uint64_t{fields.TimeHigh} << 32 | fields.TimeLow; }
};

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kNullSound);
    SetNullWaveInDevices(kId + 1);
    SetTestClock(&clock_);
    SetNullWaveInGenerator([](uint32_t device, uint64_t offset, std::span<uint8_t> bytes) {
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = StreamByte(device, offset + i);
    });
    trasset_ = std::make_unique<FakeTrasset>();
    LoadDiagLibrary();
  }
  void TearDown() override {
    TCaptureParam param = Capture(1);
    kpxDoneSound(&param);
    FreeDiagLibrary();
    trasset_.reset();
    DestroyWindow(window_);
    SetNullWaveInGenerator(nullptr);
    SetTestClock(nullptr);
    SetNullWaveInDevices(0);
  }

  int32_t Init(TCaptureParam& param) {
    param.hWndNotify = window_;
    return kpxInitSound(&param);
  }

  // Moves the clock a little at a time until count blocks in all have come.
  bool ReceiveWhileAdvancing(size_t count, uint64_t stepMs = 8) {
    for (int i = 0; i < 2000 && received_.size() < count; ++i) {
      clock_.advance(stepMs);
      PumpUntil([&] { return received_.size() >= count; }, 2);
    }
    return received_.size() >= count;
  }
  bool Receive(size_t count) { return PumpUntil([&] { return received_.size() >= count; }, 20000); }

  bool HoldsStream(const Received& block, uint64_t offset) {
    for (size_t i = 0; i < block.data.size(); ++i)
      if (block.data[i] != StreamByte(kId, offset + i)) return false;
    return true;
  }

  ManualClock clock_{5000};
  std::vector<Received> received_;
  HWND window_ = CreateMessageWindow([this](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SOUND_BUFFER) {
      auto* descriptor = reinterpret_cast<TCaptureBuffer*>(lParam);
      received_.push_back({descriptor, static_cast<uint32_t>(wParam), *descriptor,
                           Bytes(descriptor->Data, descriptor->Data + descriptor->DataSize)});
    }
    return LRESULT{0};
  });
  std::unique_ptr<FakeTrasset> trasset_;
};

TEST_F(CaptureTest, MonoBlocksComeWholeInOrderAndStampedByTheirDuration) {
  TCaptureParam param = Capture(1);
  ASSERT_EQ(Init(param), 0);
  // The first block recorded is handed over, from the stream's start.
  ASSERT_TRUE(ReceiveWhileAdvancing(1));
  const Received first = received_[0];  // a copy: more blocks come in
  EXPECT_EQ(first.wParam, kId);
  EXPECT_EQ(first.fields.Kind, 2u);
  EXPECT_EQ(first.fields.SizeOrId, 36u);
  EXPECT_EQ(first.fields.DataSize, 4096u);
  EXPECT_EQ(first.fields.ChannelOrCount, kId * 10);
  EXPECT_EQ(first.fields.SamplesPerSec, 8000u);
  EXPECT_EQ(first.fields.BitsPerSample, 16u);
  EXPECT_TRUE(HoldsStream(first, 0));
  ASSERT_EQ(kpxRestartSound(&param, first.descriptor), 0);

  // A burst of three recorded blocks at one wake: all three come, in order.
  clock_.advance(3 * 256);
  ASSERT_TRUE(Receive(4));
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(HoldsStream(received_[i], i * 4096)) << i;
    EXPECT_EQ(received_[i].time() - first.time(), i * kBlockTime) << i;
  }
}

// As far as the host allows: a host that refuses the raise runs it as any other.
TEST_F(CaptureTest, TheDeviceThreadRunsAtTimeCriticalPriority) {
  TCaptureParam param = Capture(1);
  ASSERT_EQ(Init(param), 0);
  // The recording thread that the device thread starts shows its creator's
  // name and priority until it runs; once a block came, it has run.
  ASSERT_TRUE(ReceiveWhileAdvancing(1));
  EXPECT_EQ(testing_support::HostThreadNices("wave-in capture"),
            std::vector<int>{testing_support::PlatformThreadNice(ThreadPriority::TimeCritical)});
}

TEST_F(CaptureTest, StereoBlocksAreSplitByChannel) {
  TCaptureParam param = Capture(2);
  ASSERT_EQ(Init(param), 0);
  ASSERT_TRUE(ReceiveWhileAdvancing(2));
  for (uint32_t c = 0; c < 2; ++c) {
    const Received& block = received_[c];
    EXPECT_EQ(block.fields.ChannelOrCount, kId * 10 + c);
    ASSERT_EQ(block.fields.DataSize, 4096u);
    bool samplesOfItsChannel = true;
    for (size_t s = 0; s < 2048; ++s)
      for (size_t b = 0; b < 2; ++b)
        samplesOfItsChannel &= block.data[s * 2 + b] == StreamByte(kId, (s * 2 + c) * 2 + b);
    EXPECT_TRUE(samplesOfItsChannel) << c;
  }
  EXPECT_EQ(received_[0].time(), received_[1].time());
}

TEST_F(CaptureTest, AClientThatHoldsItsBlocksStopsTheFlowAndLosesNothing) {
  TCaptureParam param = Capture(1);
  ASSERT_EQ(Init(param), 0);
  ASSERT_TRUE(ReceiveWhileAdvancing(4));
  // All four descriptors are out; five more blocks wait in the device.
  clock_.advance(2000);
  std::vector<TCaptureBuffer*> out;
  for (const Received& block : received_) out.push_back(block.descriptor);
  const uint8_t* heldData = received_[0].fields.Data;

  // A descriptor that is not out with the client frees nothing, not even
  // the buffer it names.
  TCaptureBuffer forged = received_[0].fields;
  EXPECT_EQ(kpxRestartSound(&param, &forged), -1);
  EXPECT_EQ(kpxRestartSound(&param, nullptr), 0);
  ASSERT_EQ(kpxRestartSound(&param, out[1]), 0);
  EXPECT_EQ(kpxRestartSound(&param, out[1]), -1);
  ASSERT_TRUE(Receive(5));
  EXPECT_NE(received_[4].fields.Data, heldData);
  EXPECT_TRUE(HoldsStream(received_[4], 4 * 4096));
  // Held for more than 1.5 s: the stamps start again from four blocks back.
  EXPECT_EQ(received_[4].time(), clock_.fileTimeUtc() - 4 * kBlockTime);

  for (TCaptureBuffer* descriptor : {out[0], out[2], out[3], received_[4].descriptor})
    ASSERT_EQ(kpxRestartSound(&param, descriptor), 0);
  ASSERT_TRUE(Receive(9));
  for (size_t i = 5; i < 9; ++i) {
    EXPECT_TRUE(HoldsStream(received_[i], i * 4096)) << i;
    EXPECT_EQ(received_[i].time() - received_[4].time(), (i - 4) * kBlockTime) << i;
  }
}

// A client that stops while blocks wait in its queue finds each of them
// whole when it gets to them, and gives them back to no device.
TEST_F(CaptureTest, BlocksStillQueuedAtTheStopAreWholeWhenTheClientHandlesThem) {
  TCaptureParam param = Capture(1);
  ASSERT_EQ(Init(param), 0);
  ASSERT_TRUE(ReceiveWhileAdvancing(1));
  ASSERT_EQ(kpxRestartSound(&param, received_[0].descriptor), 0);
  PostedMessages posted;
  clock_.advance(4 * 256);
  ASSERT_TRUE(posted.WaitFor(4));
  ASSERT_EQ(kpxDoneSound(&param), 0);
  const size_t retired = wrenna::RetiredCaptureDevices();
  PumpMessages();
  ASSERT_EQ(received_.size(), 5u);
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(received_[i].fields.Kind, 2u) << i;
    EXPECT_EQ(received_[i].fields.DataSize, 4096u) << i;
    EXPECT_TRUE(HoldsStream(received_[i], i * 4096)) << i;
    EXPECT_EQ(wrenna::RetiredCaptureDevices(), retired) << "kept while block " << i << " is out";
    EXPECT_EQ(kpxRestartSound(&param, received_[i].descriptor), -1) << i;
  }
  EXPECT_EQ(wrenna::RetiredCaptureDevices(), retired - 1) << "freed once all its blocks are back";
}

// Restart and change come from other threads than the start and the stop:
// a client thread that keeps calling them while another thread starts and
// stops the device never meets a device being freed.
TEST_F(CaptureTest, RestartsAndChangesWhileAnotherThreadStopsTheDeviceMeetNoFreedDevice) {
  constexpr int kCycles = 1000;
  TCaptureParam param = Capture(1, 0);
  std::atomic<bool> stopped{false};
  std::vector<int32_t> results;
  std::thread stopper([&] {
    TCaptureParam own = param;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      results.push_back(Init(own));
      results.push_back(kpxDoneSound(&own));
    }
    stopped = true;
  });
  TCaptureBuffer stray{};
  while (!stopped) {
    kpxRestartSound(&param, &stray);
    kpxChangeParamSound(&param, 0, 0);
  }
  stopper.join();
  EXPECT_EQ(results, std::vector<int32_t>(2 * kCycles, 0));
}

// A block given back while another thread stops its device, at any moment
// of the stop or of the give-back, reaches the device or its retired
// blocks: once every block is back, nothing of the device stays retired.
TEST_F(CaptureTest, ABlockGivenBackAtAnyMomentOfAStopFromAnotherThreadIsNotLost) {
  TCaptureParam param = Capture(1);
  StopWhileABlockIsGivenBackAtEveryStep(
      param,
      [&]() -> TCaptureBuffer* {
        received_.clear();
        if (Init(param) != 0 || !ReceiveWhileAdvancing(1)) return nullptr;
        return received_[0].descriptor;
      },
      [&] {
        PumpMessages();
        for (size_t i = 1; i < received_.size(); ++i) kpxRestartSound(&param, received_[i].descriptor);
      });
}

TEST_F(CaptureTest, FormatsABlockCannotHoldAreRefused) {
  struct Case {
    int32_t channels, rate, bits;
  };
  // Five channels need more descriptors than there are; one channel's share
  // of a 32-bit block at 96 kHz is above a data buffer.
  for (const Case& c : {Case{5, 8000, 16}, Case{1, 96000, 32}, Case{1, 8000, 24}, Case{0, 8000, 16}}) {
    TCaptureParam param = Capture(c.channels);
    param.SamplesPerSec = c.rate;
    param.BitsPerSample = c.bits;
    const Line refused{"Error Open Sound Capture Device(Id=%d) Error=%d\r\n", {int32_t{kId}, 32}};
    auto refusals = [&] {
      const std::vector<Line> lines = Lines(*trasset_);
      return std::count(lines.begin(), lines.end(), refused);
    };
    const auto before = refusals();
    ASSERT_EQ(Init(param), 0);
    EXPECT_TRUE(PumpUntil([&] { return refusals() == before + 1; }, 20000))
        << c.channels << ' ' << c.rate << ' ' << c.bits;
    ASSERT_EQ(kpxDoneSound(&param), 0);
  }
}

TEST_F(CaptureTest, ExportsCheckTheirDeviceAndWriteTheirLines) {
  TCaptureParam param = Capture(1, 0);
  ASSERT_EQ(Init(param), 0);
  EXPECT_EQ(Init(param), -1);
  EXPECT_EQ(kpxChangeParamSound(&param, 0, -1), 0);

  TCaptureParam absent = Capture(1);
  absent.Id = 5;
  TCaptureBuffer stray{};
  EXPECT_EQ(kpxDoneSound(&absent), -1);
  EXPECT_EQ(kpxRestartSound(&absent, nullptr), -1);
  EXPECT_EQ(kpxChangeParamSound(&absent, 0, 0), -1);
  EXPECT_EQ(kpxRestartSound(&param, &stray), -1);

  // Board ids go to the board channels: none runs, and without the board
  // table none can start.
  for (uint32_t id : {16u, 0x01020310u, 0x7E000010u}) {
    TCaptureParam board = Capture(1);
    board.Id = id;
    EXPECT_EQ(kpxInitSound(&board), -2) << id;
    EXPECT_EQ(kpxChangeParamSound(&board, 0, 0), -3) << id;
    EXPECT_EQ(kpxRestartSound(&board, &stray), -3) << id;
    EXPECT_EQ(kpxDoneSound(&board), -3) << id;
  }
  EXPECT_EQ(kpxInitSound(nullptr), -1);
  EXPECT_EQ(kpxDoneSound(nullptr), -1);
  EXPECT_EQ(kpxRestartSound(nullptr, &stray), -1);
  EXPECT_EQ(kpxChangeParamSound(nullptr, 0, 0), -1);

  // Brought to Enable 1 later, the device captures.
  param.Enable = 1;
  ASSERT_EQ(kpxChangeParamSound(&param, 0, 0), 0);
  ASSERT_TRUE(ReceiveWhileAdvancing(1));
  EXPECT_TRUE(HoldsStream(received_[0], 0));
  ASSERT_EQ(kpxDoneSound(&param), 0);
  EXPECT_EQ(kpxDoneSound(&param), -1);
  const int32_t id = kId;
  EXPECT_EQ(Lines(*trasset_), (std::vector<Line>{{"Starting Standart Sound Capture Device(Id=%d)...\r\n", {id}},
                                                 {"Sound Capture Device(Id=%d) SUCCESS Started\r\n", {id}},
                                                 {"Stopping Sound Capture Device(Id=%d) ...\r\n", {id}},
                                                 {"Sound Capture Device(Id=%d) Stopped\r\n", {id}}}));
}

}  // namespace
}  // namespace wrenna_tests
