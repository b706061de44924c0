// The compressors behind the video stream, chosen by the options' handler:
// raw bottom-up DIB rows, or MJPEG, MPEG-4 part 2 and H.264 through
// libavcodec. Each compressed picture goes to a sink with the frame position
// it was given; codecs may hand pictures out later, at the latest at flush.
//
// Thread-safety: REQUIRES external synchronization.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "avi_container.h"
#include "platform/compressor_dialog.h"
#include "source_picture.h"

namespace pellum {

// 0 or an error code, passed back by compress and flush.
using PacketSink = std::function<uint32_t(uint32_t position, std::span<const uint8_t> bytes, bool key)>;

class VideoCompressor {
 public:
  virtual ~VideoCompressor() = default;
  // How the stream is described in the file's header.
  virtual VideoStreamInfo streamInfo() const = 0;
  // Compresses one picture (scaled to the file's size as needed). 0, an
  // error of the sink, or platform::ERROR_GEN_FAILURE when the codec fails.
  virtual uint32_t compress(const SourcePicture& picture, uint32_t position, const PacketSink& sink) = 0;
  // Hands out what the codec still holds.
  virtual uint32_t flush(const PacketSink& sink) = 0;
};

// The compressor for options at width x height; null when the handler is
// unknown or the codec refuses the size or settings.
std::unique_ptr<VideoCompressor> MakeVideoCompressor(const platform::AVICOMPRESSOPTIONS& options, int32_t width,
                                                     int32_t height);

}  // namespace pellum
