#include <algorithm>

#include "signal_primitives.h"

namespace tellam {

int32_t RemoveDcOffset(int16_t* samples, int32_t length, int16_t* lastInput, int16_t lastOutput,
                       int16_t coefficient) {
  if (samples == nullptr || lastInput == nullptr) return kSignalNullPointer;
  if (length < 1 || length > 65535) return kSignalBadLength;
  if (coefficient < 0) return kSignalBadDcCoefficient;
  // A full-scale step times 2^15 passes 2^31: the sum needs 64 bits.
  int64_t previousInput = *lastInput;
  int64_t previousOutput = lastOutput;
  for (int32_t i = 0; i < length; ++i) {
    const int64_t x = samples[i];
    const int64_t y = ((x - previousInput) * 32768 + coefficient * previousOutput) / 32768;
    previousOutput = std::clamp<int64_t>(y, INT16_MIN, INT16_MAX);
    previousInput = x;
    samples[i] = static_cast<int16_t>(previousOutput);
  }
  *lastInput = static_cast<int16_t>(previousInput);
  return kSignalOk;
}

}  // namespace tellam
