/*
 * Encodes pictures with libavcodec as Motion JPEG, MPEG-4 or H.264 and hands the packets to a
 * sink. SettingsFor turns the caller's options into encoder settings, and Open builds a ready
 * encoder with one reusable frame. Each compress call scales into that frame, pads it, sends it
 * and drains the finished packets, which may be none. flush drains the rest, after which compress
 * fails.
 */
#include "codec_compressor.h"

#include <cstring>

#include "libav_log/libav_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace pellum {
namespace {

constexpr uint32_t kDefaultQuality = 7500;
constexpr int kDefaultKeyFrameEvery = 25;

}  // namespace

CodecSettings SettingsFor(const platform::AVICOMPRESSOPTIONS& options) {
  CodecSettings settings;
  // The zeroed default record carries no quality: take a good one.
  const uint32_t quality = options.dwQuality == 0 || options.dwQuality > 10000 ? kDefaultQuality : options.dwQuality;
  // Quality 10000 gives qscale 2 and crf 10, the finest. The default 7500 gives 2 + 7 = 9, the
  // fraction dropped, and crf 17.5. Quality is at most 10000 here, so the unsigned subtraction
  // cannot wrap.
  settings.qscale = 2 + static_cast<int>((10000 - quality) * 29 / 10000);
  settings.crf = 10.0 + 30.0 * (10000 - quality) / 10000.0;
  if ((options.dwFlags & platform::AVICOMPRESSF_DATARATE) != 0 && options.dwBytesPerSecond != 0)
    settings.bitRate = static_cast<int64_t>(options.dwBytesPerSecond) * 8;
  settings.keyFrameEvery = options.dwKeyFrameEvery != 0 ? static_cast<int>(options.dwKeyFrameEvery)
                                                        : kDefaultKeyFrameEvery;
  return settings;
}

CodecCompressor::~CodecCompressor() {
  // These calls accept null pointers, so Open can drop a partly built object on failure.
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

std::unique_ptr<CodecCompressor> CodecCompressor::Open(CodecKind kind, uint32_t fourCc, const CodecSettings& settings,
                                                       int32_t width, int32_t height) {
  const AVCodec* codec = nullptr;
  switch (kind) {
    case CodecKind::Mjpeg: codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG); break;
    case CodecKind::Mpeg4: codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4); break;
    case CodecKind::H264: codec = avcodec_find_encoder_by_name("libx264"); break;
  }
  if (codec == nullptr) return nullptr;

  std::unique_ptr<CodecCompressor> compressor(new CodecCompressor());
  compressor->fourCc_ = fourCc;
  compressor->width_ = width;
  compressor->height_ = height;
  // H.264 in 4:2:0 needs even sides here, so 641 is coded as 642; padToCodedSize fills the extra
  // column or row.
  const int32_t codedWidth = kind == CodecKind::H264 ? width + width % 2 : width;
  const int32_t codedHeight = kind == CodecKind::H264 ? height + height % 2 : height;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  libav_log::Own(context);
  compressor->context_ = context;
  compressor->frame_ = av_frame_alloc();
  compressor->packet_ = av_packet_alloc();
  if (context == nullptr || compressor->frame_ == nullptr || compressor->packet_ == nullptr) return nullptr;

  context->width = codedWidth;
  context->height = codedHeight;
  // JPEG pictures use the full range of their samples.
  context->pix_fmt = kind == CodecKind::Mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  // One tick is one 40 ms frame position, so positions serve directly as time stamps.
  context->time_base = AVRational{1, 25};
  context->framerate = AVRational{25, 1};
  context->codec_tag = fourCc;
  context->gop_size = settings.keyFrameEvery;
  // B-frames would make packets leave out of position order, but the sink relies on rising
  // positions.
  context->max_b_frames = 0;
  // The codec's own workers, inside each call: an export should not crawl on one core.
  context->thread_count = 0;
  // A requested data rate wins over quality. Otherwise H.264 uses crf and the other codecs a fixed
  // quantizer. Private options must be set before avcodec_open2.
  if (settings.bitRate != 0) {
    context->bit_rate = settings.bitRate;
  } else if (kind == CodecKind::H264) {
    av_opt_set_double(context->priv_data, "crf", settings.crf, 0);
  } else {
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = settings.qscale * FF_QP2LAMBDA;
  }
  if (kind == CodecKind::H264) {
    av_opt_set(context->priv_data, "preset", "faster", 0);
    // The encoder's own statistics are not the program's to print.
    av_opt_set(context->priv_data, "x264-params", "log=-1", 0);
  }
  if (avcodec_open2(context, codec, nullptr) < 0) return nullptr;

  AVFrame* frame = compressor->frame_;
  frame->format = context->pix_fmt;
  frame->width = codedWidth;
  frame->height = codedHeight;
  if (av_frame_get_buffer(frame, 0) < 0) return nullptr;
  return compressor;
}

// Reports the coded size, not the requested one: H.264 at 641 x 481 gives 642 x 482.
VideoStreamInfo CodecCompressor::streamInfo() const {
  return {fourCc_, fourCc_, context_->width, context_->height,
          static_cast<uint32_t>(context_->width) * static_cast<uint32_t>(context_->height) * 3};
}

uint32_t CodecCompressor::drain(const PacketSink& sink) {
  for (;;) {
    const int result = avcodec_receive_packet(context_, packet_);
    // EAGAIN means the encoder wants more input, EOF that a flush is complete; neither is an
    // error.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) return platform::ERROR_GEN_FAILURE;
    // Without B-frames a packet's time stamp is the position it was given.
    const uint32_t error = sink(static_cast<uint32_t>(packet_->pts), {packet_->data, static_cast<size_t>(packet_->size)},
                                (packet_->flags & AV_PKT_FLAG_KEY) != 0);
    // Released before the error check, so a failing sink leaks no packet.
    av_packet_unref(packet_);
    if (error != 0) return error;
  }
}

void CodecCompressor::padToCodedSize() {
  int chromaShiftX = 0;
  int chromaShiftY = 0;
  av_pix_fmt_get_chroma_sub_sample(context_->pix_fmt, &chromaShiftX, &chromaShiftY);
  for (int plane = 0; plane < 3; ++plane) {
    const int shiftX = plane == 0 ? 0 : chromaShiftX;
    const int shiftY = plane == 0 ? 0 : chromaShiftY;
    // What the scaler wrote of the plane, and the plane the codec reads.
    const int width = AV_CEIL_RSHIFT(width_, shiftX);
    const int height = AV_CEIL_RSHIFT(height_, shiftY);
    const int codedWidth = AV_CEIL_RSHIFT(context_->width, shiftX);
    const int codedHeight = AV_CEIL_RSHIFT(context_->height, shiftY);
    uint8_t* const data = frame_->data[plane];
    const ptrdiff_t stride = frame_->linesize[plane];
    for (int y = 0; y < height; ++y) {
      uint8_t* row = data + y * stride;
      for (int x = width; x < codedWidth; ++x) row[x] = row[width - 1];
    }
    // Rows follow columns, so the copied last row already includes its padded right edge.
    for (int y = height; y < codedHeight; ++y) {
      std::memcpy(data + y * stride, data + (height - 1) * stride, static_cast<size_t>(codedWidth));
    }
  }
}

uint32_t CodecCompressor::compress(const SourcePicture& picture, uint32_t position, const PacketSink& sink) {
  // The encoder may still reference the last frame's buffers; writing into them unchecked could
  // alter a picture not yet encoded.
  if (flushed_ || av_frame_make_writable(frame_) < 0) return platform::ERROR_GEN_FAILURE;
  if (!scaler_.convert(picture, context_->pix_fmt, width_, height_, frame_->data, frame_->linesize))
    return platform::ERROR_GEN_FAILURE;
  padToCodedSize();
  frame_->pts = position;
  if ((context_->flags & AV_CODEC_FLAG_QSCALE) != 0) frame_->quality = context_->global_quality;
  if (avcodec_send_frame(context_, frame_) < 0) return platform::ERROR_GEN_FAILURE;
  return drain(sink);
}

uint32_t CodecCompressor::flush(const PacketSink& sink) {
  if (flushed_) return 0;
  flushed_ = true;
  // A null frame tells the encoder that input has ended, so drain then runs until EOF.
  if (avcodec_send_frame(context_, nullptr) < 0) return platform::ERROR_GEN_FAILURE;
  return drain(sink);
}

}  // namespace pellum
