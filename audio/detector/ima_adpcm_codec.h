// The IMA ADPCM sample coder with this library's strict comparisons, the
// state seed of a first block and the 8-bit PCM mapping.
#pragma once

#include <cstdint>

namespace tellam {

inline constexpr int kMaxStepIndex = 88;

struct AdpcmState {
  int16_t predictor = 0;
  uint8_t stepIndex = 0;
};

int32_t StepSize(uint8_t stepIndex);

// The 4-bit code of one sample; the state moves on as the decoder's will.
// A remaining difference equal to the step leaves its bit clear.
uint8_t EncodeSample(AdpcmState& state, int16_t sample);

// The sample one code stands for; the state moves on.
int16_t DecodeSample(AdpcmState& state, uint8_t code);

// The state a first block starts from: its first sample, and the least step
// that covers the jump to its second.
AdpcmState SeedState(int16_t first, int16_t second);

// 8-bit PCM: byte b is 32767 - 256 b; the inverse takes the high byte.
inline int16_t SampleFromByte(uint8_t b) { return static_cast<int16_t>(32767 - 256 * b); }
inline uint8_t ByteFromSample(int16_t s) { return static_cast<uint8_t>(127 - (s >> 8)); }

}  // namespace tellam
