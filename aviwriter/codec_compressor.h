// MJPEG, MPEG-4 part 2 and H.264 (libx264) through libavcodec's send and
// receive calls; pictures are converted to the codec's 4:2:0 planes by
// libswscale. No B-frames, so packets come out in position order. libx264
// codes 4:2:0 only at even sides: an odd side is coded one larger, its last
// column or row repeated, and the stream is described at that coded size.
#pragma once

#include <cstdint>

#include "picture_scaler.h"
#include "video_compressor.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace pellum {

enum class CodecKind { Mjpeg, Mpeg4, H264 };

// Codec settings from the options record, kept apart for their own tests.
struct CodecSettings {
  int qscale = 0;         // MJPEG and MPEG-4 with no data rate: 2 (best) .. 31
  double crf = 0;         // H.264 with no data rate
  int64_t bitRate = 0;    // bits per second when a data rate is asked for, else 0
  int keyFrameEvery = 0;  // pictures between key frames
};
CodecSettings SettingsFor(const platform::AVICOMPRESSOPTIONS& options);

class CodecCompressor final : public VideoCompressor {
 public:
  ~CodecCompressor() override;
  // Null when the codec is missing or refuses the size or settings.
  static std::unique_ptr<CodecCompressor> Open(CodecKind kind, uint32_t fourCc, const CodecSettings& settings,
                                               int32_t width, int32_t height);

  VideoStreamInfo streamInfo() const override;
  uint32_t compress(const SourcePicture& picture, uint32_t position, const PacketSink& sink) override;
  uint32_t flush(const PacketSink& sink) override;

 private:
  CodecCompressor() = default;
  uint32_t drain(const PacketSink& sink);
  // Repeats the picture's last column and row into the coded size beyond it.
  void padToCodedSize();

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  PictureScaler scaler_;
  int32_t width_ = 0;  // of the pictures; the codec's may be larger
  int32_t height_ = 0;
  uint32_t fourCc_ = 0;
  bool flushed_ = false;
};

}  // namespace pellum
