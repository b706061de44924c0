// The wave-in calls: the input devices of the chosen backend.
#include "platform/wave_in.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "wave_out_backend.h"

namespace platform {

uint32_t waveInGetNumDevs() { return static_cast<uint32_t>(wave::ChosenBackend().inputs().size()); }

MMRESULT waveInGetDevCapsA(uintptr_t device, WAVEINCAPSA* caps, uint32_t size) {
  if (!caps) return MMSYSERR_INVALPARAM;
  const std::vector<WAVEINCAPSA> inputs = wave::ChosenBackend().inputs();
  if (device >= inputs.size()) return MMSYSERR_BADDEVICEID;
  std::memcpy(caps, &inputs[device], std::min<size_t>(size, sizeof(WAVEINCAPSA)));
  return MMSYSERR_NOERROR;
}

}  // namespace platform
