// libFuzzer target over ijlRead: the header, then the whole picture in each
// layout the playback library asks for, into buffers of exactly the
// picture's size so that any write past them is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quenlet/quenlet_api.h"

namespace {

// Pictures above this are refused by the fuzzer itself: the buffers would
// be the caller's to allocate, not the library's.
constexpr uint64_t kMaxPixels = 4u << 20;

void ReadWhole(const uint8_t* data, size_t size, const JPEG_CORE_PROPERTIES& header, uint32_t channels, int32_t color) {
  std::vector<uint8_t> picture(static_cast<size_t>(header.JPGWidth) * header.JPGHeight * channels);
  JPEG_CORE_PROPERTIES block{};
  ijlInit(&block);
  block.JPGBytes = const_cast<uint8_t*>(data);
  block.JPGSizeBytes = static_cast<uint32_t>(size);
  block.DIBBytes = picture.data();
  block.DIBWidth = header.JPGWidth;
  block.DIBHeight = header.JPGHeight;
  block.DIBChannels = channels;
  block.DIBColor = color;
  block.DIBSubsampling = header.JPGSubsampling == QUENLET_SUBSAMPLING_420 ? QUENLET_SUBSAMPLING_422
                                                                          : header.JPGSubsampling;
  ijlRead(&block, QUENLET_READ_WHOLE);
  ijlFree(&block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > UINT32_MAX) return 0;
  JPEG_CORE_PROPERTIES header{};
  ijlInit(&header);
  header.JPGBytes = const_cast<uint8_t*>(data);
  header.JPGSizeBytes = static_cast<uint32_t>(size);
  if (ijlRead(&header, QUENLET_READ_PARAMS) != QUENLET_OK) return 0;
  if (uint64_t{header.JPGWidth} * header.JPGHeight > kMaxPixels) return 0;
  const bool grey = header.JPGColor == QUENLET_COLOR_GREY;
  ReadWhole(data, size, header, grey ? 1 : 2, grey ? QUENLET_COLOR_GREY : QUENLET_COLOR_YCBCR);
  ReadWhole(data, size, header, grey ? 1 : 3, grey ? QUENLET_COLOR_GREY : QUENLET_COLOR_BGR);
  return 0;
}
