/*
 * Turns packed 4:2:2 rows into B, G, R bytes with integer arithmetic, applying one Cb and Cr to
 * both pixels of a pair.
 */
#include "ycbcr_to_bgr.h"

#include <algorithm>

namespace quenlet {
namespace {

// Coefficients in 16-bit fixed point: 1.402, 0.344136, 0.714136, 1.772.
constexpr int32_t kCrToR = 91881;
constexpr int32_t kCbToG = 22554;
constexpr int32_t kCrToG = 46802;
constexpr int32_t kCbToB = 116130;
constexpr int32_t kHalf = 1 << 15;

uint8_t Clamp(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

void WritePixel(int32_t y, int32_t cb, int32_t cr, uint8_t* bgr) {
  // Adding kHalf rounds to nearest. For y = 200 and cb = 127 the product shifts down to 225, and
  // Clamp cuts 425 to 255.
  bgr[0] = Clamp(y + ((kCbToB * cb + kHalf) >> 16));
  bgr[1] = Clamp(y + ((-kCbToG * cb - kCrToG * cr + kHalf) >> 16));
  bgr[2] = Clamp(y + ((kCrToR * cr + kHalf) >> 16));
}

}  // namespace

void ConvertRowToBgr(const uint8_t* src, size_t width, uint8_t* dst) {
  const size_t pairs = width / 2;
  for (size_t k = 0; k < pairs; ++k) {
    const uint8_t* p = src + 4 * k;
    const int32_t cb = p[1] - 128;
    const int32_t cr = p[3] - 128;
    WritePixel(p[0], cb, cr, dst + 6 * k);
    WritePixel(p[2], cb, cr, dst + 6 * k + 3);
  }
  if (width % 2 != 0) {
    const uint8_t* p = src + 4 * pairs;
    // p[-1] is the last byte of the previous pair, its Cr; at width 3 that is src[3].
    const int32_t cr = pairs > 0 ? p[-1] - 128 : 0;
    WritePixel(p[0], p[1] - 128, cr, dst + 6 * pairs);
  }
}

}  // namespace quenlet
