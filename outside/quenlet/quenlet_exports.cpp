// The exported functions: every argument is checked here, then the work is
// handed to the reader, writer, scaler or converter. Nothing is kept between
// calls, so threads may call at once with their own blocks.
#include <cstdint>
#include <new>
#include <optional>
#include <span>

#include "jpeg_reader.h"
#include "jpeg_writer.h"
#include "picture_scaler.h"
#include "platform/export.h"
#include "quenlet/quenlet_api.h"
#include "ycbcr_to_bgr.h"

namespace {

using quenlet::PictureLayout;
using quenlet::SourceLayout;

// libjpeg cannot code larger pictures; the scaler refuses larger sides so
// its working planes stay within reason.
constexpr uint32_t kMaxJpegSide = 65500;
constexpr int32_t kMaxScaleSide = 16384;

template <typename Body>
int32_t Guarded(Body body) {
  try {
    return body();
  } catch (...) {
    // Only allocations can throw below this point.
    return QUENLET_NO_MEMORY;
  }
}

bool KnownSubsampling(int32_t value) { return value >= QUENLET_SUBSAMPLING_NONE && value <= QUENLET_SUBSAMPLING_OTHER; }

std::optional<PictureLayout> ReadLayoutOf(const JPEG_CORE_PROPERTIES& block) {
  if (!KnownSubsampling(block.DIBSubsampling)) return std::nullopt;
  if (block.DIBChannels == 1 && block.DIBColor == QUENLET_COLOR_GREY) return PictureLayout::Grey;
  if (block.DIBChannels == 2 && block.DIBColor == QUENLET_COLOR_YCBCR) return PictureLayout::Packed422;
  if (block.DIBChannels == 3 && block.DIBColor == QUENLET_COLOR_BGR) return PictureLayout::Bgr;
  if (block.DIBChannels == 3 && block.DIBColor == QUENLET_COLOR_RGB) return PictureLayout::Rgb;
  return std::nullopt;
}

std::optional<SourceLayout> WriteLayoutOf(const JPEG_CORE_PROPERTIES& block) {
  const int32_t sub = block.DIBSubsampling;
  if (block.DIBChannels == 1 && block.DIBColor == QUENLET_COLOR_GREY && sub == QUENLET_SUBSAMPLING_NONE) {
    return SourceLayout::Grey;
  }
  if (block.DIBColor == QUENLET_COLOR_YCBCR &&
      ((block.DIBChannels == 3 && sub == QUENLET_SUBSAMPLING_422) || block.DIBChannels == 2)) {
    return SourceLayout::Packed422;
  }
  if (block.DIBChannels == 3 && sub == QUENLET_SUBSAMPLING_NONE) {
    if (block.DIBColor == QUENLET_COLOR_BGR) return SourceLayout::Bgr;
    if (block.DIBColor == QUENLET_COLOR_RGB) return SourceLayout::Rgb;
  }
  return std::nullopt;
}

void StoreParameters(const quenlet::JpegParameters& parameters, JPEG_CORE_PROPERTIES& block) {
  block.JPGWidth = parameters.width;
  block.JPGHeight = parameters.height;
  block.JPGChannels = parameters.channels;
  block.JPGColor = parameters.color;
  block.JPGSubsampling = parameters.subsampling;
  block.jquality = parameters.quality;
}

int32_t Read(JPEG_CORE_PROPERTIES* block, int32_t ioType) {
  if (block == nullptr) return QUENLET_BAD_ARGUMENT;
  if (ioType != QUENLET_READ_PARAMS && ioType != QUENLET_READ_WHOLE) return QUENLET_UNSUPPORTED;
  if (block->JPGFile != nullptr) return QUENLET_UNSUPPORTED;
  if (block->JPGBytes == nullptr || block->JPGSizeBytes == 0) return QUENLET_BAD_ARGUMENT;
  const std::span<const uint8_t> data(block->JPGBytes, block->JPGSizeBytes);

  quenlet::JpegParameters parameters;
  if (ioType == QUENLET_READ_PARAMS) {
    const int32_t result = quenlet::ReadJpegParameters(data, parameters);
    if (result == QUENLET_OK) StoreParameters(parameters, *block);
    return result;
  }

  if (block->DIBBytes == nullptr || block->DIBWidth == 0 || block->DIBHeight == 0) return QUENLET_BAD_ARGUMENT;
  const std::optional<PictureLayout> layout = ReadLayoutOf(*block);
  if (!layout) return QUENLET_BAD_LAYOUT;
  quenlet::PictureTarget target;
  target.bytes = block->DIBBytes;
  target.width = block->DIBWidth;
  target.height = block->DIBHeight;
  target.stride = uint64_t{block->DIBWidth} * quenlet::BytesPerPixel(*layout) + block->DIBPadBytes;
  target.layout = *layout;
  const int32_t result = quenlet::ReadJpegPicture(data, target, parameters);
  if (parameters.width != 0) StoreParameters(parameters, *block);
  return result;
}

int32_t Write(JPEG_CORE_PROPERTIES* block, int32_t ioType) {
  if (block == nullptr) return QUENLET_BAD_ARGUMENT;
  if (ioType != QUENLET_WRITE_WHOLE || block->JPGFile != nullptr) return QUENLET_UNSUPPORTED;
  if (block->DIBBytes == nullptr || block->JPGBytes == nullptr || block->JPGSizeBytes == 0) return QUENLET_BAD_ARGUMENT;
  if (block->DIBWidth == 0 || block->DIBHeight == 0 || block->DIBWidth > kMaxJpegSide || block->DIBHeight > kMaxJpegSide) {
    return QUENLET_BAD_ARGUMENT;
  }
  if (block->DIBWidth != block->JPGWidth || block->DIBHeight != block->JPGHeight) return QUENLET_SIZE_MISMATCH;
  if (block->jquality < 1 || block->jquality > 100) return QUENLET_BAD_ARGUMENT;
  const std::optional<SourceLayout> layout = WriteLayoutOf(*block);
  if (!layout) return QUENLET_BAD_LAYOUT;

  quenlet::EncodeRequest request;
  if (block->JPGChannels == 1 && block->JPGColor == QUENLET_COLOR_GREY) {
    request.greyJpeg = true;
  } else if (!(block->JPGChannels == 3 && block->JPGColor == QUENLET_COLOR_YCBCR &&
               block->JPGSubsampling >= QUENLET_SUBSAMPLING_NONE && block->JPGSubsampling <= QUENLET_SUBSAMPLING_422)) {
    return QUENLET_BAD_LAYOUT;
  }
  const uint32_t bytesPerPixel = *layout == SourceLayout::Grey ? 1 : *layout == SourceLayout::Packed422 ? 2 : 3;
  request.picture = block->DIBBytes;
  request.width = block->DIBWidth;
  request.height = block->DIBHeight;
  request.stride = uint64_t{block->DIBWidth} * bytesPerPixel + block->DIBPadBytes;
  request.layout = *layout;
  request.subsampling = block->JPGSubsampling;
  request.quality = static_cast<int>(block->jquality);
  uint32_t written = 0;
  const int32_t result = quenlet::EncodeJpeg(request, std::span<uint8_t>(block->JPGBytes, block->JPGSizeBytes), written);
  if (result == QUENLET_OK) block->JPGSizeBytes = written;
  return result;
}

bool ScaleSideOk(int32_t side) { return side > 0 && side <= kMaxScaleSide; }

int32_t Resize(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t colour, int32_t srcStride, uint8_t* dst,
               int32_t dstWidth, int32_t dstHeight, int32_t dstSize, int32_t mode) {
  if (src == nullptr || dst == nullptr) return QUENLET_BAD_ARGUMENT;
  if (mode != QUENLET_RESIZE_BILINEAR && mode != QUENLET_RESIZE_BICUBIC) return QUENLET_UNSUPPORTED;
  if (colour != 0 && colour != 1) return QUENLET_BAD_ARGUMENT;
  if (!ScaleSideOk(srcWidth) || !ScaleSideOk(srcHeight) || !ScaleSideOk(dstWidth) || !ScaleSideOk(dstHeight)) {
    return QUENLET_BAD_ARGUMENT;
  }
  const int64_t bytesPerPixel = colour + 1;
  if (srcStride < srcWidth * bytesPerPixel) return QUENLET_BAD_ARGUMENT;
  if (dstSize < 0 || int64_t{dstWidth} * dstHeight * bytesPerPixel > dstSize) return QUENLET_BAD_ARGUMENT;

  const quenlet::ScaleFilter filter =
      mode == QUENLET_RESIZE_BILINEAR ? quenlet::ScaleFilter::Bilinear : quenlet::ScaleFilter::Bicubic;
  const quenlet::PlaneView source{src, static_cast<size_t>(srcWidth), static_cast<size_t>(srcHeight),
                                  static_cast<size_t>(srcStride)};
  if (colour == 0) {
    quenlet::ScalePlane(source, dst, static_cast<size_t>(dstWidth), static_cast<size_t>(dstHeight), filter);
  } else {
    quenlet::ScalePacked422(source, dst, static_cast<size_t>(dstWidth), static_cast<size_t>(dstHeight), filter);
  }
  return QUENLET_OK;
}

int32_t ConvertToBgr(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride, uint8_t* dst,
                     int32_t dstStride, int32_t dstSize) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return QUENLET_BAD_ARGUMENT;
  if (srcStride < int64_t{width} * 2 || dstStride < int64_t{width} * 3) return QUENLET_BAD_ARGUMENT;
  if (int64_t{height - 1} * dstStride + int64_t{width} * 3 > dstSize) return QUENLET_BAD_ARGUMENT;
  for (int32_t row = 0; row < height; ++row) {
    quenlet::ConvertRowToBgr(src + int64_t{row} * srcStride, static_cast<size_t>(width), dst + int64_t{row} * dstStride);
  }
  return QUENLET_OK;
}

}  // namespace

KORVANE_EXPORT int32_t ijlInit(JPEG_CORE_PROPERTIES* block) {
  if (block == nullptr) return QUENLET_BAD_ARGUMENT;
  *block = JPEG_CORE_PROPERTIES{};
  block->DIBChannels = 3;
  block->DIBColor = QUENLET_COLOR_BGR;
  block->DIBSubsampling = QUENLET_SUBSAMPLING_NONE;
  block->JPGChannels = 3;
  block->JPGColor = QUENLET_COLOR_YCBCR;
  block->JPGSubsampling = QUENLET_SUBSAMPLING_420;
  block->jquality = 75;
  return QUENLET_OK;
}

KORVANE_EXPORT int32_t ijlFree(JPEG_CORE_PROPERTIES* block) { return block == nullptr ? QUENLET_BAD_ARGUMENT : QUENLET_OK; }

KORVANE_EXPORT int32_t ijlRead(JPEG_CORE_PROPERTIES* block, int32_t ioType) {
  return Guarded([&] { return Read(block, ioType); });
}

KORVANE_EXPORT int32_t ijlWrite(JPEG_CORE_PROPERTIES* block, int32_t ioType) {
  return Guarded([&] { return Write(block, ioType); });
}

KORVANE_EXPORT int32_t ijlResize(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t colour,
                                 int32_t srcStride, uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstSize,
                                 int32_t mode) {
  return Guarded(
      [&] { return Resize(src, srcWidth, srcHeight, colour, srcStride, dst, dstWidth, dstHeight, dstSize, mode); });
}

KORVANE_EXPORT int32_t ijlConvertYUV2RGB(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                                         uint8_t* dst, int32_t dstStride, int32_t dstSize) {
  return Guarded([&] { return ConvertToBgr(src, width, height, srcStride, dst, dstStride, dstSize); });
}
