#include "codec_context.h"

#include <cerrno>
#include <cstring>

#include "codec_lock.h"
#include "data_buffer.h"
#include "libav_log/libav_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace fennick {
namespace {

constexpr int32_t kH264 = 28;
constexpr int32_t kMpeg4 = 13;

// Full-range variants carry the same samples; the repack keeps them as they are.
AVPixelFormat WithoutRangeAlias(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

bool IsEightBitFormat(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (!descriptor || descriptor->nb_components == 0) return false;
  if (descriptor->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) return false;
  for (int i = 0; i < descriptor->nb_components; ++i) {
    if (descriptor->comp[i].depth != 8) return false;
  }
  return sws_isSupportedInput(format) != 0;
}

}  // namespace

CodecContext::~CodecContext() {
  {
    platform::CriticalSectionLock guard(CodecLock());
    avcodec_free_context(&context_);
  }
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  sws_freeContext(scaler_);
  av_parser_close(parser_);
}

int32_t CodecContext::Open(int32_t codecId, std::unique_ptr<CodecContext>& out) {
  out.reset();
  const AVCodecID id = codecId == kMpeg4 ? AV_CODEC_ID_MPEG4 : codecId == kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_NONE;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return kContextCodecNotFound;
  std::unique_ptr<CodecContext> context(new (std::nothrow) CodecContext());
  if (!context) return kContextNoMemoryAtOpen;
  context->packet_ = av_packet_alloc();
  if (!context->packet_) return kContextNoMemoryAtOpen;
  context->context_ = avcodec_alloc_context3(codec);
  if (!context->context_) return kContextNoCodecContext;
  libav_log::Own(context->context_);
  context->context_->thread_count = 1;
  context->context_->thread_type = FF_THREAD_FRAME;
  {
    platform::CriticalSectionLock guard(CodecLock());
    if (avcodec_open2(context->context_, codec, nullptr) < 0) return kContextOpenFailed;
  }
  context->frame_ = av_frame_alloc();
  if (!context->frame_) return kContextNoFrame;
  out = std::move(context);
  return kFennickOk;
}

int32_t CodecContext::decodePacket(std::span<const uint8_t> packet) {
  av_frame_unref(frame_);
  pictureReady_ = false;
  int result;
  if (packet.empty()) {
    result = avcodec_send_packet(context_, nullptr);
  } else {
    // The codec reads a little past the end of a packet: give it a zeroed tail.
    if (packetBytes_.size() < packet.size() + AV_INPUT_BUFFER_PADDING_SIZE) {
      packetBytes_.assign(packet.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    std::memcpy(packetBytes_.data(), packet.data(), packet.size());
    std::memset(packetBytes_.data() + packet.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = packetBytes_.data();
    packet_->size = static_cast<int>(packet.size());
    result = avcodec_send_packet(context_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
  }
  if (result == AVERROR(ENOMEM)) return kFennickNoMemory;
  result = avcodec_receive_frame(context_, frame_);
  if (result == AVERROR(ENOMEM)) return kFennickNoMemory;
  if (result < 0) return kContextNoPicture;
  // Parts of a picture whose data was damaged are filled from other frames:
  // that would show another time, so the picture is not handed out.
  if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
    av_frame_unref(frame_);
    return kContextNoPicture;
  }
  pictureReady_ = true;
  return kFennickOk;
}

void CodecContext::cutStream(std::span<const uint8_t> data, bool flush,
                             std::vector<std::vector<uint8_t>>& packets) {
  if (!parser_) parser_ = av_parser_init(context_->codec_id);
  if (!parser_) return;
  const uint8_t* input = data.data();
  int left = static_cast<int>(data.size());
  while (left > 0 || flush) {
    uint8_t* packet = nullptr;
    int packetSize = 0;
    const int used = av_parser_parse2(parser_, context_, &packet, &packetSize, left > 0 ? input : nullptr, left,
                                      AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) return;
    input += used;
    left -= used;
    if (packetSize > 0) packets.emplace_back(packet, packet + packetSize);
    if (left == 0 && (!flush || packetSize == 0)) break;
  }
}

int32_t CodecContext::takePicture(IDataBuffer*& reuse, DecodedPicture& out) {
  out = DecodedPicture{};
  if (!pictureReady_) return kContextNoPicture;
  pictureReady_ = false;
  const auto format = static_cast<AVPixelFormat>(frame_->format);
  const int width = frame_->width;
  const int height = frame_->height;
  if (!IsEightBitFormat(format) || width <= 0 || height <= 0) return kContextUnsupportedFormat;
  const int bytes = av_image_get_buffer_size(AV_PIX_FMT_YUYV422, width, height, 1);
  if (bytes <= 0) return kContextUnsupportedFormat;
  // A buffer of another size, or one a client still holds, is let go.
  if (reuse && (reuse->fGetCapacity() != static_cast<uint32_t>(bytes) || !HeldByCallerAlone(reuse))) {
    reuse->fRelease();
    reuse = nullptr;
  }
  if (!reuse && CreateDataBuffer(static_cast<uint32_t>(bytes), &reuse) != kFennickOk) return kContextNoPictureMemory;
  // 4:2:0 pictures give each chroma row to both luma rows it covers: point
  // sampling makes the scaler take its plain row-copying path, many times
  // faster than an interpolating one.
  const AVPixelFormat source = WithoutRangeAlias(format);
  const int flags = source == AV_PIX_FMT_YUV420P ? SWS_POINT : SWS_BICUBIC;
  scaler_ = sws_getCachedContext(scaler_, width, height, source, width, height, AV_PIX_FMT_YUYV422, flags, nullptr,
                                 nullptr, nullptr);
  if (!scaler_) return kContextUnsupportedFormat;
  uint8_t* planes[4] = {reuse->fGetData(), nullptr, nullptr, nullptr};
  int strides[4] = {bytes / height, 0, 0, 0};
  sws_scale(scaler_, frame_->data, frame_->linesize, 0, height, planes, strides);
  reuse->fSetSize(static_cast<uint32_t>(bytes));
  out.width = static_cast<uint32_t>(width);
  out.height = static_cast<uint32_t>(height);
  out.buffer = reuse;
  reuse = nullptr;
  return kFennickOk;
}

}  // namespace fennick
