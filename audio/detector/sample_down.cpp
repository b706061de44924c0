#include "signal_primitives.h"

namespace tellam {

int32_t SampleDown(const int16_t* src, int32_t srcLength, int16_t* dst, int32_t* dstLength, int32_t factor,
                   int32_t* phase) {
  if (src == nullptr || dst == nullptr || dstLength == nullptr || phase == nullptr) return kSignalNullPointer;
  if (srcLength < 1) return kSignalBadLength;
  if (factor < 1) return kSignalBadFactor;
  if (*phase < 0 || *phase >= factor) return kSignalBadPhase;
  if (factor == 1) {
    for (int32_t i = 0; i < srcLength; ++i) dst[i] = src[i];
    *dstLength = srcLength;
    return kSignalOk;
  }
  int32_t taken = 0;
  int32_t index = *phase;
  for (; index < srcLength; index += factor) dst[taken++] = src[index];
  *dstLength = taken;
  *phase = index - srcLength;
  return kSignalOk;
}

}  // namespace tellam
