#include <cmath>

#include "signal_primitives.h"

namespace tellam {

int32_t Log10Scaled(const int32_t* src, int32_t* dst, int32_t length, int32_t scale) {
  if (src == nullptr || dst == nullptr) return kSignalNullPointer;
  if (length < 1) return kSignalBadLength;
  const double factor = std::ldexp(10.0, -scale);
  int32_t status = kSignalOk;
  for (int32_t i = 0; i < length; ++i) {
    const int32_t x = src[i];
    if (x <= 0) {
      if (status == kSignalOk) status = x == 0 ? kSignalLogOfZero : kSignalLogOfNegative;
      dst[i] = kLogOfNonPositive;
      continue;
    }
    const double value = std::trunc(std::log10(static_cast<double>(x)) * factor + 0.5);
    dst[i] = value >= 2147483647.0 ? INT32_MAX : value <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(value);
  }
  return status;
}

}  // namespace tellam
