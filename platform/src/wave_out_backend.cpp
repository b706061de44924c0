// Which wave-out backend the process uses, and the PCM checks both share.
#include <cstdlib>
#include <cstring>

#include "wave_out_backend.h"

namespace platform::wave {

WaveBackend& ChosenBackend() {
  // Never destroyed: device threads may still play while the process exits.
  static WaveBackend* backend = [] {
    const char* choice = std::getenv("KORVANE_SOUND");
    std::unique_ptr<WaveBackend> chosen;
    if (!choice || std::strcmp(choice, "null") != 0) chosen = MakePortAudioBackend();
    if (!chosen) chosen = MakeNullBackend();
    return chosen.release();
  }();
  return *backend;
}

bool IsWellFormedPcm(const WAVEFORMATEX& format) {
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels == 0 || format.nSamplesPerSec == 0) return false;
  uint16_t bits = format.wBitsPerSample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  return format.nBlockAlign == format.nChannels * bits / 8 &&
         format.nAvgBytesPerSec == uint64_t{format.nBlockAlign} * format.nSamplesPerSec;
}

}  // namespace platform::wave
