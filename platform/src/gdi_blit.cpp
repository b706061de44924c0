// GDI pixel transfers: FillRect, BitBlt, StretchBlt and StretchDIBits.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gdi_state.h"
#include "pixel_coordinates.h"

namespace platform {
namespace {

using namespace gdi_internal;

// Caps both the buffer CopySource allocates and the DIB dimensions StretchDIBits accepts; 2^28
// pixels of four bytes come to 1 GiB.
constexpr int64_t kMaxSourcePixels = int64_t{1} << 28;

// Each pair of weights sums to 256, so the largest total, 255 * 65536 plus the rounding half,
// still fits in 32 bits. With fx = 128 and fy = 0, channels 0 and 255 give top = 32640, and (32640
// * 256 + 32768) >> 16 = 128. The top byte of the result stays 0.
inline uint32_t Lerp2(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy) {
  uint32_t result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t top = ((a >> shift) & 0xFF) * (256 - fx) + ((b >> shift) & 0xFF) * fx;
    const uint32_t bottom = ((c >> shift) & 0xFF) * (256 - fx) + ((d >> shift) & 0xFF) * fx;
    result |= (((top * (256 - fy) + bottom * fy) + 32768) >> 16) << shift;
  }
  return result;
}

// Position in 1/256 source pixels of destination offset i, centres aligned,
// for the bilinear filter; clamped to the first pixel.
inline int64_t FilterPosition(int64_t i, int64_t srcSize, int64_t dstSize) {
  // Widening 2 source pixels to 4 gives -64, 64, 192 and 320 before the clamp; the last means
  // pixel 1 with fraction 64, whose right neighbour Stretch limits to pixel 1 again.
  return std::max<int64_t>(0, ((2 * i + 1) * srcSize * 256) / (2 * dstSize) - 128);
}

// Stretches a source of srcWidth x srcHeight over x, y, width x height of the
// view. fetch(sx, sy, &pixel) reads the source and answers false for a pixel
// it does not have; such destination pixels stay as they are.
template <typename Fetch>
void Stretch(const PixelView& view, int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcWidth,
             int32_t srcHeight, bool bilinear, Fetch&& fetch) {
  // Clipping only shortens the loops: j and i below still count from the unclipped y and x, so a
  // partly hidden picture is neither shifted nor rescaled.
  const RECT area = Intersect(RECT{x, y, ClampToInt32(int64_t{x} + width), ClampToInt32(int64_t{y} + height)},
                              RECT{0, 0, view.width, view.height});
  for (int32_t outY = area.top; outY < area.bottom; ++outY) {
    const int64_t j = int64_t{outY} - y;
    // Takes the source row under the centre of the destination row: 2 rows stretched to 3 give
    // 2/6, 6/6 and 10/6, so rows 0, 1 and 1. As j stays below height, the result stays below
    // srcHeight.
    const int32_t nearestY = static_cast<int32_t>(((2 * j + 1) * srcHeight) / (2 * int64_t{height}));
    const int64_t posY = FilterPosition(j, srcHeight, height);
    const int32_t y0 = static_cast<int32_t>(std::min<int64_t>(posY >> 8, srcHeight - 1));
    const int32_t y1 = std::min(y0 + 1, srcHeight - 1);
    const uint32_t fy = static_cast<uint32_t>(posY & 255);
    uint32_t* out = view.pixels + static_cast<ptrdiff_t>(outY) * view.stride;
    for (int32_t outX = area.left; outX < area.right; ++outX) {
      const int64_t i = int64_t{outX} - x;
      uint32_t pixel = 0;
      if (bilinear) {
        const int64_t posX = FilterPosition(i, srcWidth, width);
        const int32_t x0 = static_cast<int32_t>(std::min<int64_t>(posX >> 8, srcWidth - 1));
        const int32_t x1 = std::min(x0 + 1, srcWidth - 1);
        uint32_t a, b, c, d;
        // A blend needs all four neighbours. Where one is missing, control drops to the
        // nearest-pixel path, which may still find its single pixel.
        if (fetch(x0, y0, &a) && fetch(x1, y0, &b) && fetch(x0, y1, &c) && fetch(x1, y1, &d)) {
          out[outX] = Lerp2(a, b, c, d, static_cast<uint32_t>(posX & 255), fy);
          continue;
        }
      }
      const int32_t nearestX = static_cast<int32_t>(((2 * i + 1) * srcWidth) / (2 * int64_t{width}));
      if (fetch(nearestX, nearestY, &pixel)) out[outX] = pixel;
    }
  }
}

// The source rectangle of a DC copied out, so that the destination can be
// drawn without holding the source's pixels (they may be the same pixels).
struct SourceCopy {
  int32_t width = 0;
  int32_t height = 0;
  RECT valid;  // the part of the rectangle that lies on the source's pixels
  std::vector<uint32_t> pixels;
};

bool CopySource(DeviceContext& source, int32_t x, int32_t y, int32_t width, int32_t height, SourceCopy* copy) {
  // Width and height must be above 0, as StretchBlt ensures. The 64-bit product is tested before
  // anything is allocated.
  if (int64_t{width} * height > kMaxSourcePixels) return false;
  copy->width = width;
  copy->height = height;
  try {
    copy->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return DrawOnDC(source, [&](const PixelView& view) {
    const RECT on = Intersect(RECT{x, y, ClampToInt32(int64_t{x} + width), ClampToInt32(int64_t{y} + height)},
                              RECT{0, 0, view.width, view.height});
    // Moves the overlap into the copy's own coordinates: x = -5 and width 20 over a view 10 wide
    // give on = 0..10 and valid = 5..15.
    copy->valid = RECT{on.left - x, on.top - y, on.right - x, on.bottom - y};
    for (int32_t row = on.top; row < on.bottom; ++row) {
      std::copy(view.pixels + static_cast<ptrdiff_t>(row) * view.stride + on.left,
                view.pixels + static_cast<ptrdiff_t>(row) * view.stride + on.right,
                copy->pixels.begin() + static_cast<ptrdiff_t>(row - y) * width + (on.left - x));
    }
  });
}

}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto lock = LockGdi();
  DeviceContext* context = FindDC(dc);
  const GdiObject* fill = FindObject(brush);
  if (context == nullptr || rect == nullptr || fill == nullptr || fill->kind != ObjectKind::Brush) return 0;
  const uint32_t pixel = PixelFromColor(fill->color);
  const RECT wanted = *rect;
  return DrawOnDC(*context, [&](const PixelView& view) {
           const RECT area = Intersect(wanted, RECT{0, 0, view.width, view.height});
           for (int32_t row = area.top; row < area.bottom; ++row) {
             uint32_t* out = view.pixels + static_cast<ptrdiff_t>(row) * view.stride;
             // The max keeps the range from running backwards when the rectangle and the view do
             // not overlap horizontally.
             std::fill(out + area.left, out + std::max(area.left, area.right), pixel);
           }
         })
             ? 1
             : 0;
}

bool StretchBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t xSrc, int32_t ySrc,
                int32_t widthSrc, int32_t heightSrc, uint32_t rop) {
  if (rop != SRCCOPY || width <= 0 || height <= 0 || widthSrc <= 0 || heightSrc <= 0) return false;
  auto lock = LockGdi();
  DeviceContext* target = FindDC(dst);
  DeviceContext* source = FindDC(src);
  if (target == nullptr || source == nullptr) return false;
  SourceCopy copy;
  // The copy must be complete before the target is opened below, so overlapping source and
  // destination rectangles in one DC do not read pixels already overwritten.
  if (!CopySource(*source, xSrc, ySrc, widthSrc, heightSrc, &copy)) return false;
  // The destination's stretch mode decides the filter; the source DC's mode plays no part.
  const bool bilinear = target->stretchMode == HALFTONE;
  return DrawOnDC(*target, [&](const PixelView& view) {
    Stretch(view, x, y, width, height, widthSrc, heightSrc, bilinear, [&](int32_t sx, int32_t sy, uint32_t* pixel) {
      // Outside valid the buffer holds only its zero fill, so refusing these pixels keeps the
      // destination's old colours instead of painting black.
      if (sx < copy.valid.left || sx >= copy.valid.right || sy < copy.valid.top || sy >= copy.valid.bottom) {
        return false;
      }
      *pixel = copy.pixels[static_cast<size_t>(sy) * static_cast<size_t>(copy.width) + static_cast<size_t>(sx)];
      return true;
    });
  });
}

bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t xSrc, int32_t ySrc,
            uint32_t rop) {
  // With equal sizes the nearest-pixel formula reduces to (2 * i + 1) * n / (2 * n) = i, a
  // one-to-one copy. StretchBlt takes the GDI lock, so it must not be taken here as well.
  return StretchBlt(dst, x, y, width, height, src, xSrc, ySrc, width, height, rop);
}

int StretchDIBits(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t xSrc, int32_t ySrc,
                  int32_t widthSrc, int32_t heightSrc, std::span<const uint8_t> bits, const BITMAPINFO* info,
                  uint32_t usage, uint32_t rop) {
  if (info == nullptr || rop != SRCCOPY || usage != DIB_RGB_COLORS) return 0;
  if (width <= 0 || height <= 0 || widthSrc <= 0 || heightSrc <= 0) return 0;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const int64_t dibWidth = header.biWidth;
  // Widened before negation, because the lowest int32 value has no positive counterpart in 32
  // bits.
  const int64_t dibHeight = header.biHeight < 0 ? -int64_t{header.biHeight} : int64_t{header.biHeight};
  const uint32_t bitCount = header.biBitCount;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biCompression != BI_RGB || header.biPlanes != 1) return 0;
  if (bitCount != 8 && bitCount != 24 && bitCount != 32) return 0;
  if (dibWidth <= 0 || dibHeight == 0 || dibWidth * dibHeight > kMaxSourcePixels) return 0;
  // More than 256 colours would overrun the palette array below.
  if (bitCount == 8 && header.biClrUsed > 256) return 0;
  // Stored rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 * 4
  // = 12 bytes.
  const int64_t stride = (dibWidth * bitCount + 31) / 32 * 4;
  if (static_cast<uint64_t>(stride * dibHeight) > bits.size()) return 0;

  const bool topDown = header.biHeight < 0;
  const uint32_t paletteSize = header.biClrUsed == 0 ? 256 : header.biClrUsed;
  // Zero-filled, so a pixel byte beyond the supplied colours still indexes the array and comes out
  // black.
  uint32_t palette[256] = {};
  for (uint32_t i = 0; i < paletteSize && bitCount == 8; ++i) {
    const RGBQUAD& entry = info->bmiColors[i];
    palette[i] = (uint32_t{entry.rgbRed} << 16) | (uint32_t{entry.rgbGreen} << 8) | entry.rgbBlue;
  }
  // Top row of the source rectangle in top-to-bottom picture rows; for a
  // bottom-up DIB ySrc counts from the bottom.
  const int64_t firstRow = topDown ? int64_t{ySrc} : dibHeight - ySrc - heightSrc;
  const auto fetch = [&](int32_t sx, int32_t sy, uint32_t* pixel) {
    const int64_t column = int64_t{xSrc} + sx;
    const int64_t row = firstRow + sy;
    if (column < 0 || column >= dibWidth || row < 0 || row >= dibHeight) return false;
    // Bottom-up rows are stored last row first. With dibHeight = 10, ySrc = 2 and heightSrc = 3,
    // firstRow is 5, and picture rows 5 to 7 come from stored rows 4 to 2.
    const int64_t stored = topDown ? row : dibHeight - 1 - row;
    const uint8_t* line = bits.data() + stored * stride;
    if (bitCount == 8) {
      *pixel = palette[line[column]];
    } else {
      // Bytes lie in the order blue, green, red; the fourth byte of a 32-bit pixel is ignored.
      const uint8_t* p = line + column * (bitCount / 8);
      *pixel = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    return true;
  };

  auto lock = LockGdi();
  DeviceContext* context = FindDC(dc);
  if (context == nullptr) return 0;
  const bool bilinear = context->stretchMode == HALFTONE;
  const bool drawn = DrawOnDC(*context, [&](const PixelView& view) {
    Stretch(view, x, y, width, height, widthSrc, heightSrc, bilinear, fetch);
  });
  // Reports the source rows requested, not the rows that were visible after clipping.
  return drawn ? heightSrc : 0;
}

}  // namespace platform
