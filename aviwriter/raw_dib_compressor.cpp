/*
 * Turns each picture into one bottom-up 24-bit frame in a buffer reused for the compressor's whole
 * life, then hands that frame to the sink. A picture already of the right depth and size is copied
 * row by row; others go through the scaler.
 */
#include "raw_dib_compressor.h"

#include <cstring>

#include "le_bytes.h"

namespace pellum {

RawDibCompressor::RawDibCompressor(int32_t width, int32_t height)
    : width_(width), height_(height), stride_(PaddedRowBytes(width)), frame_(stride_ * static_cast<size_t>(height)) {}

VideoStreamInfo RawDibCompressor::streamInfo() const {
  return {FourCc("DIB "), 0, width_, height_, static_cast<uint32_t>(frame_.size())};
}

uint32_t RawDibCompressor::compress(const SourcePicture& picture, uint32_t position, const PacketSink& sink) {
  uint8_t* const bottomRow = frame_.data() + (static_cast<size_t>(height_) - 1) * stride_;
  if (picture.bits == 24 && picture.width == width_ && picture.height == height_) {
    // Same size: rows copied as they are, so the file holds exactly the caller's pixels.
    const size_t rowBytes = static_cast<size_t>(width_) * 3;
    const uint8_t* source = picture.topRow;
    for (int32_t row = 0; row < height_; ++row, source += picture.rowStep) {
      uint8_t* target = bottomRow - static_cast<ptrdiff_t>(row) * static_cast<ptrdiff_t>(stride_);
      std::memcpy(target, source, rowBytes);
      // A width of 5 gives 15 bytes in a stride of 16, so one zero byte ends each row.
      std::memset(target + rowBytes, 0, stride_ - rowBytes);
    }
  } else {
    uint8_t* const planes[4] = {bottomRow, nullptr, nullptr, nullptr};
    // Starting at the last row with a negative stride makes libswscale write upwards, which leaves
    // the rows bottom-up.
    const int strides[4] = {-static_cast<int>(stride_), 0, 0, 0};
    // Returning before the sink is called means a failed conversion puts nothing in the file.
    if (!scaler_.convert(picture, AV_PIX_FMT_BGR24, width_, height_, planes, strides)) return platform::ERROR_GEN_FAILURE;
  }
  return sink(position, frame_, true);
}

}  // namespace pellum
