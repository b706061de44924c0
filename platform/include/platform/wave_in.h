// Wave-in devices: enumeration only, so far.
//
// The devices are those of the backend the wave-out calls chose (see
// wave_out.h): PortAudio's input devices, in PortAudio's order, or none on
// the null device, which a test may make report a number of its own.
// Thread-safe.
#pragma once

#include <cstdint>

#include "platform/wave_out.h"

namespace platform {

// Device capabilities: no pointers, so the 48-byte record exactly.
struct WAVEINCAPSA {
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vDriverVersion;
  char szPname[32];
  uint32_t dwFormats;
  uint16_t wChannels;
  uint16_t wReserved1;
};
static_assert(sizeof(WAVEINCAPSA) == 48);

uint32_t waveInGetNumDevs();
// Copies min(size, 48) bytes of device's caps. MMSYSERR_BADDEVICEID for an
// unknown device, MMSYSERR_INVALPARAM for a null record.
MMRESULT waveInGetDevCapsA(uintptr_t device, WAVEINCAPSA* caps, uint32_t size);

// Test seam: the null device reports count input devices ("Null sound
// input 1" and on). 0 by default.
void SetNullWaveInDevices(uint32_t count);

}  // namespace platform
