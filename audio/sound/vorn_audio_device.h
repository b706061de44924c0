// One running capture-board channel: its thread reads the board's blocks
// one at a time into the four data buffers and hands each to the client's
// window, until the client gives the buffers back.
//
// The client's calls (restart, change, stop) come from other threads; the
// channel lock guards the lists, the parameter copy and the change flag.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "capture_blocks.h"
#include "platform/device_io.h"
#include "platform/threads.h"
#include "wrenna/wrenna_api.h"

namespace wrenna {

class TVornAudioDevice {
 public:
  // Makes the descriptors and the data buffers (std::bad_alloc when they
  // cannot be had).
  TVornAudioDevice(uint32_t id, int index, uint32_t blockSize);
  // Ends the thread, tells the board to stop when a start reached it and
  // no stop followed, retires the blocks as stop does and closes the
  // board's device.
  ~TVornAudioDevice();
  TVornAudioDevice(const TVornAudioDevice&) = delete;
  TVornAudioDevice& operator=(const TVornAudioDevice&) = delete;

  // Opens the board's device and starts it; false when the board refused
  // the start (the device is then given up, which tells the board to stop).
  bool prepare();
  void changeParams(const TCaptureParam& param);
  // Starts the thread; false when it cannot run.
  bool start();
  // Ends the thread, then tells the board to stop, then retires the blocks
  // still out with the client.
  void stop();
  // -1 for a descriptor that is not one of the channel's handed out,
  // whether the channel still runs or has stopped.
  int32_t restart(TCaptureBuffer* buffer);
  uint32_t id() const { return id_; }

 private:
  struct Params {
    platform::HWND window = nullptr;
    std::array<uint32_t, 2> levels{};
  };

  void run();
  void applyChange();
  void startRead();
  void deliver();
  void putBuffer(uint8_t* buffer);  // under mutex_
  void endThread();
  // Ends a read still running, so that no buffer is written after, and
  // hands the blocks to the retired ones. REQUIRES: the thread has ended.
  void retireBlocks();
  // Sends the stop command; REQUIRES: the thread has ended.
  void tellBoardToStop();

  const uint32_t id_;
  const int index_;
  const uint32_t blockSize_;
  std::atomic<int32_t> stops_{0};

  std::mutex mutex_;  // lent_, params_ and changed_
  // Retired, not freed, at the stop: the client may still have some. Null
  // from then on.
  std::unique_ptr<CaptureBlocks> lent_;
  Params params_;
  bool changed_ = false;

  platform::Event bufferEvent_{true, false};
  platform::Event controlEvent_{true, false};
  platform::Event readEvent_{true, false};

  // A start command went to the board and no stop after it.
  bool boardStarted_ = false;
  platform::HDEVICE commands_ = nullptr;
  platform::HDEVICE reads_ = nullptr;
  platform::OVERLAPPED overlapped_{&readEvent_, nullptr};
  // The thread's own.
  uint8_t* reading_ = nullptr;  // the buffer of the read that runs
  std::array<uint32_t, 2> sentLevels_{};

  std::unique_ptr<platform::Thread> thread_;
};

}  // namespace wrenna
