/*
 * Interleaves one row of separate luma and chroma samples into two bytes per pixel. Each function
 * stands alone; they differ only in where the chroma comes from.
 */
#include "ycbcr_packing.h"

namespace quenlet {

void PackHalvedChroma(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t width, uint8_t* out) {
  const size_t pairs = width / 2;
  for (size_t k = 0; k < pairs; ++k) {
    out[4 * k] = y[2 * k];
    out[4 * k + 1] = cb[k];
    out[4 * k + 2] = y[2 * k + 1];
    out[4 * k + 3] = cr[k];
  }
  // The output ends after 2 x width bytes, so the last pixel gets no Cr: width 5 fills bytes 8 and
  // 9 and stops.
  if (width % 2 != 0) {
    out[4 * pairs] = y[2 * pairs];
    out[4 * pairs + 1] = cb[pairs];
  }
}

void PackFullChroma(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t step, size_t width, uint8_t* out) {
  const size_t pairs = width / 2;
  for (size_t k = 0; k < pairs; ++k) {
    // With step 3, pair 2 reads offsets 12 and 15.
    const size_t left = 2 * k * step;
    const size_t right = left + step;
    out[4 * k] = y[left];
    out[4 * k + 1] = static_cast<uint8_t>((cb[left] + cb[right] + 1) / 2);
    out[4 * k + 2] = y[right];
    out[4 * k + 3] = static_cast<uint8_t>((cr[left] + cr[right] + 1) / 2);
  }
  if (width % 2 != 0) {
    out[4 * pairs] = y[2 * pairs * step];
    out[4 * pairs + 1] = cb[2 * pairs * step];
  }
}

void PackGrey(const uint8_t* y, size_t width, uint8_t* out) {
  for (size_t x = 0; x < width; ++x) {
    out[2 * x] = y[x];
    out[2 * x + 1] = 128;
  }
}

}  // namespace quenlet
