// The device tables: library-owned; the wave tables are rebuilt by every
// call, the board table only by the first.
#include <algorithm>

#include "board_table.h"
#include "platform/export.h"
#include "wrenna/wrenna_api.h"

namespace {

TWaveOutDevices waveOutDevices;
TWaveInDevices waveInDevices;

}  // namespace

KORVANE_EXPORT void* GetSoundInfo(int32_t selector) {
  if (selector != 0) {
    waveOutDevices.count = platform::waveOutGetNumDevs();
    if (waveOutDevices.count >= 1 && waveOutDevices.count <= 128) {
      for (uint32_t i = 0; i < waveOutDevices.count; ++i)
        platform::waveOutGetDevCapsA(i, &waveOutDevices.devices[i], sizeof(platform::WAVEOUTCAPSA));
    }
    return &waveOutDevices;
  }
  waveInDevices.count = std::min<uint32_t>(platform::waveInGetNumDevs(), 16);
  for (uint32_t i = 0; i < waveInDevices.count; ++i)
    platform::waveInGetDevCapsA(i, &waveInDevices.devices[i], sizeof(platform::WAVEINCAPSA));
  return &waveInDevices;
}

KORVANE_EXPORT void* GetSoundInfoEx(int32_t selector) {
  return selector == 0 ? &wrenna::BoardTable() : nullptr;
}
