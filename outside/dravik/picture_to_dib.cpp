#include "picture_to_dib.h"

#include <algorithm>

namespace dravik {
namespace {

inline uint8_t Clamp8(int32_t value) { return static_cast<uint8_t>(std::clamp(value >> 8, 0, 255)); }

inline void WriteBgr(uint8_t* out, int32_t y, int32_t u, int32_t v) {
  const int32_t c = 298 * (y - 16) + 128;
  const int32_t d = u - 128;
  const int32_t e = v - 128;
  out[0] = Clamp8(c + 516 * d);
  out[1] = Clamp8(c - 100 * d - 208 * e);
  out[2] = Clamp8(c + 409 * e);
}

}  // namespace

size_t DibStride(int32_t width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

void PictureToDib(std::span<const uint8_t> picture, int32_t width, int32_t height, PictureKind kind,
                  std::span<uint8_t> dib) {
  const size_t stride = DibStride(width);
  const size_t w = static_cast<size_t>(width);
  for (size_t row = 0; row < static_cast<size_t>(height); ++row) {
    uint8_t* out = dib.data() + row * stride;
    if (kind == PictureKind::Grey) {
      const uint8_t* in = picture.data() + row * w;
      for (size_t x = 0; x < w; ++x) {
        // Grey is shown as it is stored, like the grey palette of the GDI path.
        std::fill_n(out + x * 3, 3, in[x]);
      }
      continue;
    }
    const uint8_t* in = picture.data() + row * w * 2;
    for (size_t x = 0; x + 1 < w; x += 2) {
      const uint8_t* pair = in + x * 2;
      WriteBgr(out + x * 3, pair[0], pair[1], pair[3]);
      WriteBgr(out + x * 3 + 3, pair[2], pair[1], pair[3]);
    }
    // An odd width leaves a last pixel with its U but no V inside the row.
    if (w % 2 == 1) WriteBgr(out + (w - 1) * 3, in[(w - 1) * 2], in[(w - 1) * 2 + 1], 128);
  }
}

}  // namespace dravik
