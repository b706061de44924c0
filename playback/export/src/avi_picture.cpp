/*
 * Turns a normalised picture, grey or packed colour, into the padded rows an AVI frame holds, and
 * describes those rows in a bitmap header. MakeAviPicture checks the input, scales it if asked,
 * sizes the output and then fills it; DibHeaderOf relies on the dimensions and rows left by that
 * call. The JPEG library does the scaling and the first try at colour conversion. Without it the
 * picture keeps its own size and colour goes through the built-in converter.
 */
#include "export/avi_picture.h"

#include <cstring>
#include <new>

#include "media/colour_tables.h"
#include "quenlet/quenlet_api.h"
#include "services/service_libraries.h"

namespace brisca {
namespace {

using IjlResizeFn = decltype(&ijlResize);
using IjlConvertFn = decltype(&ijlConvertYUV2RGB);

// The JPEG library's functions take Y0 U Y1 V.
std::vector<uint8_t> SwappedPairs(std::span<const uint8_t> picture) {
  std::vector<uint8_t> out(picture.begin(), picture.end());
  for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

// The picture scaled to size by the JPEG library, or empty.
std::vector<uint8_t> Scaled(std::span<const uint8_t> picture, int32_t width, int32_t height, bool colour,
                            AviSize size) {
  auto resize = Bound<IjlResizeFn>(ServiceFunction::ijlResize);
  if (resize == nullptr) return {};
  const int32_t bpp = colour ? 2 : 1;
  // Two bytes a pixel for colour, one for grey: 640 x 480 in colour needs 614400 bytes.
  const int64_t bytes = int64_t{size.width} * size.height * bpp;
  std::vector<uint8_t> from = colour ? SwappedPairs(picture) : std::vector<uint8_t>(picture.begin(), picture.end());
  std::vector<uint8_t> to(static_cast<size_t>(bytes));
  if (resize(from.data(), width, height, colour ? 1 : 0, width * bpp, to.data(), size.width, size.height,
             static_cast<int32_t>(bytes), QUENLET_RESIZE_BILINEAR) != QUENLET_OK) {
    return {};
  }
  // The result is swapped back, so ToBgr gets the same byte order whether or not the picture was
  // scaled.
  return colour ? SwappedPairs(to) : to;
}

bool ToBgr(std::span<const uint8_t> picture, AviPicture* out) {
  const int32_t w = out->width, h = out->height;
  if (auto convert = Bound<IjlConvertFn>(ServiceFunction::ijlConvertYUV2RGB)) {
    const std::vector<uint8_t> lumaFirst = SwappedPairs(picture);
    if (convert(lumaFirst.data(), w, h, w * 2, out->rows.data(), out->stride, out->Bytes()) == QUENLET_OK) {
      return true;
    }
  }
  // UyvyToBgr24 fills rows without padding, so they are copied one by one to where the stride puts
  // them.
  std::vector<uint8_t> bare(static_cast<size_t>(w) * h * 3);
  if (!UyvyToBgr24(picture, bare, h, w)) return false;
  for (int32_t y = 0; y < h; ++y) std::memcpy(out->Row(y), &bare[static_cast<size_t>(y) * w * 3], size_t(w) * 3);
  return true;
}

}  // namespace

// Rounds up to a multiple of 4: a width of 5 gives 16 bytes in colour (from 15) and 8 in grey
// (from 5).
int32_t PaddedRowBytes(int32_t width, bool colour) { return (width * (colour ? 3 : 1) + 3) & ~3; }

bool MakeAviPicture(std::span<const uint8_t> normalised, int32_t width, int32_t height, bool colour, AviSize scaleTo,
                    AviPicture* picture) {
  if (width <= 0 || height <= 0 || width > kMaxAviSide || height > kMaxAviSide) return false;
  // The copies and conversions below trust this length, so a short buffer has to be refused here.
  if (normalised.size() < static_cast<size_t>(width) * height * (colour ? 2 : 1)) return false;
  std::vector<uint8_t> scaled;
  if (scaleTo.Valid() && (scaleTo.width != width || scaleTo.height != height)) {
    scaled = Scaled(normalised, width, height, colour, scaleTo);
    // A failed scaling is no error: the picture goes on at its own size, so callers must take the
    // size from the result.
    if (!scaled.empty()) {
      normalised = scaled;
      width = scaleTo.width;
      height = scaleTo.height;
    }
  }
  try {
    picture->width = width;
    picture->height = height;
    picture->colour = colour;
    picture->stride = PaddedRowBytes(width, colour);
    picture->rows.assign(static_cast<size_t>(picture->stride) * height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (colour) return ToBgr(normalised, picture);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(picture->Row(y), normalised.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width));
  }
  return true;
}

AviDibHeader DibHeaderOf(const AviPicture& picture) {
  AviDibHeader dib{};
  dib.header.biSize = 40;
  dib.header.biWidth = picture.width;
  // A negative height marks the rows as running from the top down, the order in which they are
  // filled.
  dib.header.biHeight = -picture.height;
  dib.header.biPlanes = 1;
  dib.header.biBitCount = picture.colour ? 24 : 8;
  dib.header.biCompression = 0;
  dib.header.biSizeImage = static_cast<uint32_t>(picture.rows.size());
  dib.header.biClrUsed = picture.colour ? 0 : 256;
  // A grey ramp for the 8-bit case: entry 0x80 becomes 0x808080.
  for (uint32_t i = 0; i < 256; ++i) dib.palette[i] = i | i << 8 | i << 16;
  return dib;
}

}  // namespace brisca
