#include <cmath>

#include "signal_primitives.h"

namespace tellam {
namespace {

constexpr int32_t kMaxLength = 1024;

// 2^30 / sqrt(d), rounded; 2^30 / d, truncated.
int64_t RootReciprocal(int64_t count) { return std::llround(std::ldexp(1.0, 30) / std::sqrt(static_cast<double>(count))); }
int64_t Reciprocal(int64_t count) { return (int64_t{1} << 30) / count; }

}  // namespace

int32_t PeriodicityLspe(const int16_t* src, int32_t length, int16_t* periodicity, int32_t* period, int32_t longest,
                        int32_t shortest) {
  if (src == nullptr || periodicity == nullptr || period == nullptr) return kSignalNullPointer;
  if (length < 1) return kSignalBadLength;
  if (shortest < 6 || longest <= shortest) return kSignalBadPeriodRange;
  if (length <= longest || length > kMaxLength || length > 16 * shortest) return kSignalLengthUnsuited;

  int64_t energy = 0;
  for (int32_t i = 0; i < length; ++i) energy += int64_t{src[i]} * src[i];
  int shift = 0;
  while (energy > INT32_MAX) {
    energy >>= 1;
    ++shift;
  }
  const int shiftA = shift - shift / 2 + 30;
  const int shiftB = shift / 2 + 30;

  *periodicity = 0;
  *period = 0;
  for (int32_t p = shortest; p <= longest; ++p) {
    int64_t folded = 0;  // I0: energy of the phase means
    int64_t own = 0;     // I1: energy each phase mean keeps of its own samples
    for (int32_t phase = 0; phase < p; ++phase) {
      int64_t sum = 0;
      int64_t squares = 0;
      int64_t count = 0;
      for (int32_t i = phase; i < length; i += p) {
        sum += src[i];
        squares += (int64_t{src[i]} * src[i]) >> shift;
        ++count;
      }
      const int64_t scaled = sum * RootReciprocal(count);
      folded += (scaled >> shiftA) * (scaled >> shiftB);
      own += (squares * Reciprocal(count)) >> 30;
    }
    if (energy - own <= 0 || folded - own <= 0) continue;
    int64_t ratio = (folded - own) * 32768 / (energy - own);
    if (ratio > 32767) ratio = 32767;
    if (ratio > *periodicity) {
      *periodicity = static_cast<int16_t>(ratio);
      *period = p;
    }
  }
  return kSignalOk;
}

}  // namespace tellam
