/*
 * Converts packed U Y0 V Y1 pictures to 24-bit BGR through lookup tables, built on first use and
 * shared with the three single-value lookups. The red and blue tables take chroma in the high
 * index byte and luma in the low one, and their entries are already clamped. The green table holds
 * only the chroma part, which is subtracted from luma and clamped for each pixel.
 */
#include "media/colour_tables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brisca {
namespace {

struct Tables {
  std::array<uint8_t, 65536> r{}, b{};
  std::array<int16_t, 65536> g{};
  Tables() {
    for (int a = 0; a < 256; ++a) {
      for (int c = 0; c < 256; ++c) {
        const size_t i = static_cast<size_t>((a << 8) + c);
        // nearbyint rounds ties to even in the default rounding mode.
        r[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(c + 1.371 * (a - 128)), 0.0, 255.0));
        b[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(c + 1.732 * (a - 128)), 0.0, 255.0));
        // Here a is U and c is V. Both at 0 give -132 and both at 255 give 131, which int8_t could
        // not hold.
        g[i] = static_cast<int16_t>(std::nearbyint(0.698 * (c - 128) + 0.336 * (a - 128)));
      }
    }
  }
};

const Tables& Get() {
  static const Tables tables;
  return tables;
}

void Pixel(const Tables& t, uint8_t u, uint8_t v, uint8_t y, int d, uint8_t* out) {
  out[0] = t.b[(static_cast<uint32_t>(u) << 8) + y];
  out[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(y) - d, 0, 255));
  out[2] = t.r[(static_cast<uint32_t>(v) << 8) + y];
}

}  // namespace

uint8_t RTab(uint32_t index) { return Get().r[index & 0xFFFF]; }
uint8_t BTab(uint32_t index) { return Get().b[index & 0xFFFF]; }
int16_t GTab(uint32_t index) { return Get().g[index & 0xFFFF]; }

bool UyvyToBgr24(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t height, int32_t width) {
  if (height <= 0 || width <= 0) return false;
  const uint64_t rows = static_cast<uint64_t>(height);
  const uint64_t in = static_cast<uint64_t>(width) * 2;
  const uint64_t out = static_cast<uint64_t>(width) * 3;
  if (source.size() < rows * in || target.size() < rows * out) return false;
  const Tables& t = Get();
  for (uint64_t row = 0; row < rows; ++row) {
    const uint8_t* s = source.data() + row * in;
    uint8_t* d = target.data() + row * out;
    int32_t x = 0;
    for (; x + 1 < width; x += 2, s += 4, d += 6) {
      const int g = t.g[(static_cast<uint32_t>(s[0]) << 8) + s[2]];
      Pixel(t, s[0], s[2], s[1], g, d);
      Pixel(t, s[0], s[2], s[3], g, d + 3);
    }
    if (x < width) {
      // An odd last column has only U and Y in its row, so s[2] would be the next row's byte or
      // past the source. V of 128 is neutral.
      const int g = t.g[(static_cast<uint32_t>(s[0]) << 8) + 128];
      Pixel(t, s[0], 128, s[1], g, d);
    }
  }
  return true;
}

}  // namespace brisca
