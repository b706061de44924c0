#include "signal_primitives.h"

namespace tellam {

int32_t CopySamples(const int16_t* src, int16_t* dst, int32_t length) {
  if (src == nullptr || dst == nullptr) return kSignalNullPointer;
  if (length < 1) return kSignalBadLength;
  for (int32_t i = 0; i < length; ++i) dst[i] = src[i];
  return kSignalOk;
}

}  // namespace tellam
