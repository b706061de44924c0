// The table of play slots, one per wave-out device number, and its one
// process-wide instance PlaySnd, made by the first kpxInitPlay and kept until
// the process ends.
//
// Each operation answers a wave-out error number (0 on success) and writes
// its own diagnostic lines. The table takes no lock: a slot must not be
// created, re-created or closed while another thread uses it; every other
// operation may run on any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "snd_play_device.h"
#include "wrenna/wrenna_api.h"

namespace wrenna {

class TPlaySnd {
 public:
  TPlaySnd() = default;
  ~TPlaySnd();
  TPlaySnd(const TPlaySnd&) = delete;
  TPlaySnd& operator=(const TPlaySnd&) = delete;

  // Opens the slot paused with its ring. 0 also when the slot exists already
  // (it stays as it is).
  Code CreatePlayDev(const TPlayParam& param);
  Code ClosePlayDev(const TPlayParam& param);
  // Volume, then re-creation when the format or ring differs, then start or stop.
  Code ChangeParam(const TPlayParam& param);
  // Returns every queued block, then starts output again.
  Code ResetPlayDev(const TPlayParam& param);
  Code OnFreeBuffer(const TPlayParam& param, platform::HWAVEOUT handle, platform::WAVEHDR* header);
  Code PlayBuffer(const TPlayParam& param, const uint8_t* data, uint32_t size);

 private:
  void Destroy(uint32_t id);

  // The code of the last failed open or conversion: a failure repeated
  // block after block is written once.
  std::atomic<int32_t> lastFailure_{0};
  std::array<std::atomic<TSndPlayDev*>, kWrennaSlotCount> PlayDevices{};
};

// PlaySnd, or null before the first kpxInitPlay.
TPlaySnd* PlaySnd();
// PlaySnd, made when it does not exist yet; null when it cannot be made.
TPlaySnd* MakePlaySnd();

}  // namespace wrenna
