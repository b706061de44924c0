// One open wave-out device: its queue of blocks, the thread that plays them
// through the backend's sink, and the header flags it keeps.
// Thread-safe: every call takes the device's lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/threads.h"
#include "wave_out_backend.h"
#include "wave_out_mapper.h"
#include "wave_out_volume.h"

namespace platform::wave {

class WaveOutDevice {
 public:
  // The device runs from the start; window may be null (no messages).
  // format is the caller's; expander, when not null, turns each of its code
  // bytes into the 16-bit sample the sink plays. What the sink plays is at
  // the device's volume (full at the start).
  WaveOutDevice(HWAVEOUT handle, uint32_t number, HWND window, const WAVEFORMATEX& format,
                SampleExpander expander, std::unique_ptr<WaveSink> sink);
  ~WaveOutDevice();
  WaveOutDevice(const WaveOutDevice&) = delete;
  WaveOutDevice& operator=(const WaveOutDevice&) = delete;

  MMRESULT prepare(WAVEHDR& header);
  MMRESULT unprepare(WAVEHDR& header);
  MMRESULT write(WAVEHDR& header);
  MMRESULT pause();
  MMRESULT restart();
  MMRESULT reset();
  // WAVERR_STILLPLAYING while blocks are queued; otherwise ends the thread,
  // after which every call answers MMSYSERR_INVALHANDLE.
  MMRESULT close();
  MMRESULT setVolume(uint32_t volume);
  MMRESULT getVolume(uint32_t& volume);

 private:
  void play();
  void post(uint32_t message, WAVEHDR* header);
  // REQUIRES: lock held; the head block was played or returned.
  void finishHead();

  const HWAVEOUT handle_;
  const uint32_t number_;
  const HWND window_;
  const size_t chunkBytes_;     // of the caller's bytes
  const SampleExpander expander_;
  const uint16_t playedChannels_;
  const uint16_t playedBits_;
  std::unique_ptr<WaveSink> sink_;  // used by the thread only

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WAVEHDR*> queue_;
  size_t headOffset_ = 0;     // bytes of the head block already played
  uint64_t resetCount_ = 0;   // tells the thread that its chunk's block was returned
  bool paused_ = false;
  bool closed_ = false;
  uint32_t volume_ = kFullVolume;
  // A thread of the platform's, so that it starts at normal priority and
  // not at its opener's.
  Thread thread_{[this] { play(); }, "wave-out device"};
};

// The record of played bytes behind SetNullWaveOutRecording.
void RecordPlayed(uint32_t device, std::span<const uint8_t> bytes);

}  // namespace platform::wave
