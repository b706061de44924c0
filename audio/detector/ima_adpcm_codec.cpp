#include "ima_adpcm_codec.h"

#include <algorithm>
#include <cstdlib>

namespace tellam {
namespace {

constexpr int16_t kStepSizes[kMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

void Advance(AdpcmState& state, uint8_t code, int32_t vpdiff) {
  const int32_t next = (code & 8) ? state.predictor - vpdiff : state.predictor + vpdiff;
  state.predictor = static_cast<int16_t>(std::clamp(next, -32768, 32767));
  state.stepIndex = static_cast<uint8_t>(std::clamp(state.stepIndex + kIndexAdjust[code & 7], 0, kMaxStepIndex));
}

}  // namespace

int32_t StepSize(uint8_t stepIndex) { return kStepSizes[std::min<int>(stepIndex, kMaxStepIndex)]; }

uint8_t EncodeSample(AdpcmState& state, int16_t sample) {
  int32_t step = StepSize(state.stepIndex);
  int32_t diff = sample - state.predictor;
  uint8_t code = 0;
  if (diff < 0) {
    code = 8;
    diff = -diff;
  }
  int32_t vpdiff = step >> 3;
  if (diff > step) {
    code |= 4;
    diff -= step;
    vpdiff += step;
  }
  step >>= 1;
  if (diff > step) {
    code |= 2;
    diff -= step;
    vpdiff += step;
  }
  step >>= 1;
  if (diff > step) {
    code |= 1;
    vpdiff += step;
  }
  Advance(state, code, vpdiff);
  return code;
}

int16_t DecodeSample(AdpcmState& state, uint8_t code) {
  const int32_t step = StepSize(state.stepIndex);
  int32_t vpdiff = step >> 3;
  if (code & 4) vpdiff += step;
  if (code & 2) vpdiff += step >> 1;
  if (code & 1) vpdiff += step >> 2;
  Advance(state, code, vpdiff);
  return state.predictor;
}

AdpcmState SeedState(int16_t first, int16_t second) {
  AdpcmState state;
  state.predictor = first;
  const int32_t jump = std::min(std::abs(second - first), 32767);
  if (jump >= 8) {
    uint8_t index = 1;
    while (kStepSizes[index] < jump) ++index;  // the last step is 32767
    state.stepIndex = index;
  }
  return state;
}

}  // namespace tellam
