// Uncompressed video: bottom-up 24-bit rows padded to 4 bytes.
#pragma once

#include <vector>

#include "picture_scaler.h"
#include "video_compressor.h"

namespace pellum {

class RawDibCompressor final : public VideoCompressor {
 public:
  RawDibCompressor(int32_t width, int32_t height);
  VideoStreamInfo streamInfo() const override;
  uint32_t compress(const SourcePicture& picture, uint32_t position, const PacketSink& sink) override;
  uint32_t flush(const PacketSink&) override { return 0; }

 private:
  int32_t width_;
  int32_t height_;
  size_t stride_;
  std::vector<uint8_t> frame_;  // never the caller's buffer: rows are turned here
  PictureScaler scaler_;
};

}  // namespace pellum
