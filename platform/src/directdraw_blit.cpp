#include "directdraw_blit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace platform::dd {
namespace {

struct YuvTables {
  std::array<int32_t, 256> luma{};
  std::array<int32_t, 256> redFromV{};
  std::array<int32_t, 256> greenFromU{};
  std::array<int32_t, 256> greenFromV{};
  std::array<int32_t, 256> blueFromU{};
  YuvTables() {
    for (int32_t i = 0; i < 256; ++i) {
      luma[i] = 298 * (i - 16) + 128;
      redFromV[i] = 409 * (i - 128);
      greenFromU[i] = -100 * (i - 128);
      greenFromV[i] = -208 * (i - 128);
      blueFromU[i] = 516 * (i - 128);
    }
  }
};

const YuvTables& Tables() {
  static const YuvTables tables;
  return tables;
}

inline uint32_t Clamp8(int32_t value) {
  value >>= 8;
  return static_cast<uint32_t>(std::clamp(value, 0, 255));
}

inline uint32_t Convert(const YuvTables& t, uint8_t y, uint8_t u, uint8_t v) {
  const int32_t c = t.luma[y];
  return (Clamp8(c + t.redFromV[v]) << 16) | (Clamp8(c + t.greenFromU[u] + t.greenFromV[v]) << 8) |
         Clamp8(c + t.blueFromU[u]);
}

RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// Source index of destination offset i of a span of dstSize stretched from srcSize, centres aligned.
inline int32_t MapNearest(int64_t i, int64_t srcSize, int64_t dstSize) {
  return static_cast<int32_t>(((2 * i + 1) * srcSize) / (2 * dstSize));
}

}  // namespace

uint32_t YuvToPixel(uint8_t y, uint8_t u, uint8_t v) { return Convert(Tables(), y, u, v); }

void StretchConvert(const SourcePlane& source, const RECT& srcRect, const PixelView& view, const RECT& dstRect,
                    const RECT& clip) {
  const RECT area = Intersect(Intersect(dstRect, clip), RECT{0, 0, view.width, view.height});
  if (area.right <= area.left || area.bottom <= area.top) return;
  const int64_t srcWidth = int64_t{srcRect.right} - srcRect.left;
  const int64_t srcHeight = int64_t{srcRect.bottom} - srcRect.top;
  const int64_t dstWidth = int64_t{dstRect.right} - dstRect.left;
  const int64_t dstHeight = int64_t{dstRect.bottom} - dstRect.top;

  std::vector<int32_t> columns(static_cast<size_t>(area.right - area.left));
  for (size_t i = 0; i < columns.size(); ++i) {
    columns[i] = srcRect.left + MapNearest(int64_t{area.left} - dstRect.left + static_cast<int64_t>(i), srcWidth,
                                           dstWidth);
  }
  const YuvTables& t = Tables();
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const int32_t sourceRow = srcRect.top + MapNearest(int64_t{y} - dstRect.top, srcHeight, dstHeight);
    const uint8_t* row = source.bytes.data() + static_cast<size_t>(sourceRow) * static_cast<size_t>(source.pitch);
    uint32_t* out = view.pixels + static_cast<ptrdiff_t>(y) * view.stride + area.left;
    switch (source.format) {
      case PixelFormat::Rgb32:
        for (size_t i = 0; i < columns.size(); ++i) {
          uint32_t pixel;
          std::memcpy(&pixel, row + static_cast<size_t>(columns[i]) * 4, 4);
          out[i] = pixel & 0x00FFFFFF;
        }
        break;
      case PixelFormat::Uyvy:
        for (size_t i = 0; i < columns.size(); ++i) {
          const uint8_t* pair = row + static_cast<size_t>(columns[i] >> 1) * 4;
          out[i] = Convert(t, pair[1 + 2 * (columns[i] & 1)], pair[0], pair[2]);
        }
        break;
      case PixelFormat::Yuy2:
        for (size_t i = 0; i < columns.size(); ++i) {
          const uint8_t* pair = row + static_cast<size_t>(columns[i] >> 1) * 4;
          out[i] = Convert(t, pair[2 * (columns[i] & 1)], pair[1], pair[3]);
        }
        break;
    }
  }
}

void FillPixels(const PixelView& view, const RECT& rect, uint32_t pixel) {
  const RECT area = Intersect(rect, RECT{0, 0, view.width, view.height});
  for (int32_t y = area.top; y < area.bottom; ++y) {
    uint32_t* row = view.pixels + static_cast<ptrdiff_t>(y) * view.stride;
    std::fill(row + area.left, row + area.right, pixel);
  }
}

}  // namespace platform::dd
