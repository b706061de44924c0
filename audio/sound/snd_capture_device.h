// One wave-in capture device: its thread records five wave blocks and hands
// each recorded block to the client's window, split by channel, in one of
// the four descriptors and data buffers the client gives back.
//
// The client's calls (restart, change, stop) come from other threads; the
// device lock guards the lists, the parameter copy and the change flag.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "capture_blocks.h"
#include "platform/threads.h"
#include "platform/wave_in.h"
#include "wrenna/wrenna_api.h"

namespace wrenna {

constexpr int kCaptureWaveBlocks = 5;

class TSoundDevice {
 public:
  explicit TSoundDevice(uint32_t id);
  ~TSoundDevice();
  TSoundDevice(const TSoundDevice&) = delete;
  TSoundDevice& operator=(const TSoundDevice&) = delete;

  // Copies the client's parameters (mode -1: none) and sets the change flag;
  // wakes the thread when capture was off and is asked for.
  void changeParams(const TCaptureParam& param, int32_t mode);
  // Starts the thread; false when it cannot run.
  bool start();
  // Ends the thread and retires the blocks still out with the client; the
  // device is closed when it is destroyed.
  void stop();
  // False for a descriptor that is not one of the device's handed out,
  // whether the device still runs or has stopped.
  bool restart(TCaptureBuffer* buffer);

 private:
  struct Params {
    int32_t enable = 0;
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t bits = 0;
    platform::HWND window = nullptr;
  };

  void run();
  void open(const Params& params);
  void close();
  // Every recorded block, in order, goes to the ready ring.
  void collectRecorded();
  void handOver();
  // The time stamp of the next handed-over block.
  uint64_t stamp();

  const uint32_t id_;
  std::atomic<int32_t> stops_{0};

  std::mutex mutex_;  // lent_, params_ and changed_
  // Retired, not freed, at the stop: the client may still have some. Null
  // from then on.
  std::unique_ptr<CaptureBlocks> lent_ =
      std::make_unique<CaptureBlocks>(kCaptureDescriptors, kWrennaCaptureBufferSize);
  Params params_;
  bool changed_ = false;

  platform::Event bufferEvent_{true, false};
  platform::Event waveEvent_{true, false};
  platform::Event controlEvent_{true, false};

  // The thread's own.
  Params opened_;
  platform::HWAVEIN wave_ = nullptr;
  std::array<platform::WAVEHDR, kCaptureWaveBlocks> blocks_{};
  std::array<std::vector<char>, kCaptureWaveBlocks> blockBytes_;
  int nextBlock_ = 0;
  std::deque<int> ready_;
  uint64_t blockCount_ = 0;
  uint64_t timeBase_ = 0;
  uint64_t lastStamp_ = 0;

  std::unique_ptr<platform::Thread> thread_;
};

}  // namespace wrenna
