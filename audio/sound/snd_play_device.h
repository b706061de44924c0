// One play slot: a wave-out device opened paused with one format, a ring of
// blocks, and the G.72x decoder state of its stream.
//
// The slot's lock serialises the ring (hand-out, CountPlay, ring index, the
// block being filled and written), its creation and the stop. Open and
// destruction take no lock: the owner must not run them while another thread
// uses the slot.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "g721_binding.h"
#include "platform/wave_out.h"
#include "platform/window.h"
#include "wrenna/wrenna_api.h"

namespace wrenna {

// Result codes: wave-out error numbers, and -1 for an exception in a conversion.
using Code = int32_t;
using TG72xState = G72xState;

// A ring block: its header, then the data the header points to.
struct RingBlock {
  platform::WAVEHDR header;
  uint8_t data[kWrennaBlockDataSize];
};

class TSndPlayDev {
 public:
  TSndPlayDev() = default;
  // Resets the device, unprepares and frees every block, closes the device.
  ~TSndPlayDev();
  TSndPlayDev(const TSndPlayDev&) = delete;
  TSndPlayDev& operator=(const TSndPlayDev&) = delete;

  // Opens device number deviceNumber for requested (G.72x as 16-bit PCM),
  // paused, with the slot volume. 0, MMSYSERR_INVALPARAM for G.72x bits other
  // than 2 to 5, or the wave-out call's code.
  Code OpenSndPlayDevice(const platform::WAVEFORMATEX& requested, platform::HWND callback,
                             uint32_t callbackData, uint32_t deviceNumber);
  // Makes and prepares count blocks. 0, MMSYSERR_NOMEM, or the prepare's code.
  Code CreateSndPlayBuffers(uint32_t count);

  // Queues one block of size bytes. MMSYSERR_HANDLEBUSY when no block is
  // free; a conversion's or write's code otherwise, the block given back.
  // lastFailure is the table's remembered code: a conversion failure is
  // written only when it differs, and every block that reaches the write
  // clears it.
  Code Play(const uint8_t* data, uint32_t size, std::atomic<int32_t>& lastFailure);

  // 0 or the wave-out call's code; the slot volume changes only on success.
  Code SetVolume(uint32_t volume);
  // waveOutRestart; started on success.
  Code Start();
  // waveOutReset when started (then no longer started); 0 when not started.
  Code Stop();
  // One block was played. handle and header null: CountPlay falls by one.
  // Otherwise only the slot's own handle with one of its blocks counts.
  void OnFreeBuffer(platform::HWAVEOUT handle, platform::WAVEHDR* header);

  void SetRequestedVolume(uint32_t volume) { volume_ = volume; }
  const platform::WAVEFORMATEX& requested() const { return requested_; }
  uint32_t ringSize() const { return ringSize_; }
  uint32_t volume() const { return volume_; }

 private:
  bool IsG72x() const;
  // The block at the ring index, or null when the ring is full or that block
  // is still in the device's queue. REQUIRES: mutex_ held.
  RingBlock* HandOut();
  // Undoes the last hand-out: the same block is handed out next. REQUIRES: mutex_ held.
  void GiveBack();
  Code ConvertToPCM(RingBlock& block, const uint8_t* source, uint32_t size);

  std::mutex mutex_;
  platform::HWAVEOUT handle_ = nullptr;
  bool started_ = false;
  uint32_t ringSize_ = 0;
  uint32_t countPlay_ = 0;
  uint32_t ringIndex_ = 0;
  std::vector<std::unique_ptr<RingBlock>> blocks_;
  platform::WAVEFORMATEX requested_{};
  uint32_t volume_ = 0x80008000;
  platform::WAVEFORMATEX opened_{};
  platform::HWND callback_ = nullptr;
  uint32_t callbackData_ = 0;
  TG72xState state_ = kG72xInitialState;
};

}  // namespace wrenna
