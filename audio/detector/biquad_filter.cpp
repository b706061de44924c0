#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "signal_primitives.h"

namespace tellam {
namespace {

struct Stage {
  float b0, b1, b2, a1, a2, d0, d1;
  int exponent;
};

int32_t BackToDelay(float value, int exponent) {
  const double scaled = std::nearbyint(std::ldexp(static_cast<double>(value), exponent));
  return static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

}  // namespace

int32_t BiquadFilter(const int16_t* src, int16_t* dst, int32_t length, const int16_t* taps, int32_t stages,
                     int32_t* delay) {
  if (stages < 1) return kSignalNoStages;
  if (src == nullptr || dst == nullptr || taps == nullptr || delay == nullptr) return kSignalNullPointer;
  if (length < 1) return kSignalBadLength;
  std::vector<Stage> working;
  try {
    working.resize(static_cast<size_t>(stages));
  } catch (const std::bad_alloc&) {
    return kSignalNoMemory;
  }
  for (int32_t s = 0; s < stages; ++s) {
    const int16_t* t = taps + kBiquadTaps * s;
    const int exponent = t[3];
    if (exponent < 0) return kSignalBadScaleExponent;
    const auto real = [exponent](int32_t v) { return static_cast<float>(std::ldexp(static_cast<double>(v), -exponent)); };
    working[s] = Stage{real(t[0]), real(t[1]),           real(t[2]),           real(t[4]),
                       real(t[5]), real(delay[2 * s]), real(delay[2 * s + 1]), exponent};
  }
  for (int32_t i = 0; i < length; ++i) {
    float x = src[i];
    for (Stage& stage : working) {
      const float y = stage.b0 * x + stage.d0;
      stage.d0 = stage.b1 * x + stage.d1 - stage.a1 * y;
      stage.d1 = stage.b2 * x - stage.a2 * y;
      x = y;
    }
    dst[i] = static_cast<int16_t>(std::clamp(std::round(x), -32768.0f, 32767.0f));
  }
  for (int32_t s = 0; s < stages; ++s) {
    delay[2 * s] = BackToDelay(working[s].d0, working[s].exponent);
    delay[2 * s + 1] = BackToDelay(working[s].d1, working[s].exponent);
  }
  return kSignalOk;
}

}  // namespace tellam
