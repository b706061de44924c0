// One open wave-in device: its queue of empty blocks, the thread that fills
// them from the backend's source, and the header flags it keeps.
// Thread-safe: every call takes the device's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/threads.h"
#include "platform/wave_in.h"
#include "wave_out_backend.h"

namespace platform::wave {

// Who hears of the device's events: a window, an event or nobody.
struct WaveInCallback {
  uint32_t kind = CALLBACK_NULL;
  uintptr_t target = 0;
};

class WaveInDevice {
 public:
  // The device starts stopped.
  WaveInDevice(HWAVEIN handle, WaveInCallback callback, std::unique_ptr<WaveSource> source);
  ~WaveInDevice();
  WaveInDevice(const WaveInDevice&) = delete;
  WaveInDevice& operator=(const WaveInDevice&) = delete;

  MMRESULT prepare(WAVEHDR& header);
  MMRESULT unprepare(WAVEHDR& header);
  MMRESULT add(WAVEHDR& header);
  MMRESULT start();
  MMRESULT stop();
  MMRESULT reset();
  // WAVERR_STILLPLAYING while blocks are queued; otherwise ends the thread,
  // after which every call answers MMSYSERR_INVALHANDLE.
  MMRESULT close();

 private:
  void record();
  void tell(uint32_t message, WAVEHDR* header);
  // REQUIRES: lock held; the queue is not empty.
  void finishHead(uint32_t bytes);
  // REQUIRES: lock held. Makes the thread give up the block it records.
  void interrupt();

  const HWAVEIN handle_;
  const WaveInCallback callback_;
  std::unique_ptr<WaveSource> source_;  // used by the thread only
  std::vector<uint8_t> scratch_;        // used by the thread only

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WAVEHDR*> queue_;
  uint64_t interrupts_ = 0;  // tells the thread that its block was taken from it
  std::atomic<bool> cancel_{false};
  bool started_ = false;
  uint64_t starts_ = 0;        // tells the thread that recording was (re)started
  uint64_t startedAtMs_ = 0;   // of the latest start
  bool closed_ = false;
  // A thread of the platform's, so that it starts at normal priority and
  // not at its opener's (a capture thread runs time-critical).
  Thread thread_{[this] { record(); }, "wave-in device"};
};

}  // namespace platform::wave
