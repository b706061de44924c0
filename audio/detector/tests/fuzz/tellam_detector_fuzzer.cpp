// libFuzzer target over the voice detector's input. Byte 0: bit 7 picks
// 8-bit samples, bits 0-6 the size of the calls; bytes 1-5 and 6-10: a
// parameter index and value, set before and after fStart. The rest is the
// sample stream, fed call by call.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "voice_detector.h"

namespace {

constexpr size_t kHeader = 11;
constexpr size_t kParamCount = sizeof(VOCE_DETECTOR_PARAMS) / 4;

void SetOne(IVoceDetector& detector, const uint8_t* change) {
  VOCE_DETECTOR_PARAMS params;
  uint32_t count = 0;
  detector.fGetParams(&params, sizeof(params), &count);
  int32_t value = 0;
  std::memcpy(&value, change + 1, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&params) + 4 * (change[0] % kParamCount), &value, 4);
  detector.fSetParams(&params, sizeof(params), &count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader || size > (1u << 20)) return 0;
  auto* detector = new tellam::CVoceDetector();
  SetOne(*detector, data + 1);
  if (data[0] & 0x80) {
    VOCE_DETECTOR_PARAMS params;
    uint32_t count = 0;
    detector->fGetParams(&params, sizeof(params), &count);
    params.SampleBits = 8;
    detector->fSetParams(&params, sizeof(params), &count);
  }
  detector->fStart();
  SetOne(*detector, data + 6);
  const size_t chunk = (data[0] & 0x7F) * 37u + 1;
  for (size_t at = kHeader; at < size; at += chunk) {
    const size_t length = chunk < size - at ? chunk : size - at;
    int32_t events = 0;
    detector->fProcessData(data + at, static_cast<int32_t>(length), &events);
    int32_t energy[kVoiceMaxHopsPerCall];
    uint32_t written = 0;
    detector->fGetEnergy(energy, sizeof(energy), &written);
  }
  detector->fStop();
  detector->Release();
  return 0;
}
