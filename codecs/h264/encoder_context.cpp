/*
 * Turns client pictures into H.264 packets. Open configures the codec and allocates one frame that
 * is reused for each picture; encode fills that frame, sends it and collects the packets that are
 * ready. Each picture gets a rising pts, and stamps_ keeps the client's 64-bit stamp under that
 * pts until the matching packet comes out. Packets leave as event nodes, each owning a data
 * buffer.
 */
#include "encoder_context.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codec_context.h"
#include "codec_lock.h"
#include "data_buffer.h"
#include "libav_log/libav_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

namespace fennick {
namespace {

constexpr int kThreads = 4;
constexpr int kFrameRate = 25;

// avcodec_open2 leaves the options it did not use in the dictionary, so it has to be freed on
// success and failure alike.
struct DictionaryGuard {
  AVDictionary* dictionary = nullptr;
  ~DictionaryGuard() { av_dict_free(&dictionary); }
};

}  // namespace

// Also cleans up after an Open that stopped halfway: the library's free functions accept members
// that are still null.
EncoderContext::~EncoderContext() {
  {
    platform::CriticalSectionLock guard(CodecLock());
    avcodec_free_context(&context_);
  }
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

int32_t EncoderContext::Open(const EncoderSettings& settings, std::unique_ptr<EncoderContext>& out) {
  out.reset();
  // 4:2:0 chroma has half the width and height, so odd sizes lose their last column or row: 1921
  // becomes 1920, and 1 becomes 0 and is refused below.
  const uint32_t width = settings.width & ~1u;
  const uint32_t height = settings.height & ~1u;
  if (width < 2 || height < 2 || width > 16384 || height > 16384 || settings.bitRate <= 0 || settings.gopSize <= 0) {
    return kFennickBadArgument;
  }
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!codec) return kContextCodecNotFound;
  std::unique_ptr<EncoderContext> context(new (std::nothrow) EncoderContext());
  if (!context) return kContextNoMemoryAtOpen;
  context->packet_ = av_packet_alloc();
  if (!context->packet_) return kContextNoMemoryAtOpen;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  // Stored before any further step can fail, so the destructor frees it on each early return.
  context->context_ = c;
  if (!c) return kContextNoCodecContext;
  libav_log::Own(c);
  c->thread_count = kThreads;
  // Frame threads would hold pictures back; slice threads give each
  // picture's packet at once.
  c->thread_type = FF_THREAD_SLICE;
  c->bit_rate = settings.bitRate;
  c->width = static_cast<int>(width);
  c->height = static_cast<int>(height);
  // One pts step is one picture, nominally 1/25 second; the client's real times travel in stamps_
  // instead.
  c->time_base = AVRational{1, kFrameRate};
  c->framerate = AVRational{kFrameRate, 1};
  c->gop_size = settings.gopSize;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // Baseline streams have no B frames; the players decode them in order.
  c->max_b_frames = 0;
  DictionaryGuard options;
  av_dict_set(&options.dictionary, "profile", "baseline", 0);
  av_dict_set(&options.dictionary, "tune", "zerolatency", 0);
  av_dict_set(&options.dictionary, "preset", "ultrafast", 0);
  {
    platform::CriticalSectionLock guard(CodecLock());
    // On failure guard is released before context is destroyed, whose destructor takes the same
    // lock.
    if (avcodec_open2(c, codec, &options.dictionary) < 0) return kContextOpenFailed;
  }
  AVFrame* frame = av_frame_alloc();
  context->frame_ = frame;
  if (!frame) return kContextNoFrame;
  // av_frame_get_buffer sizes the planes from format, width and height, so these must be set
  // first. Its rows may be padded, which is why fillFrame steps by linesize.
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = c->width;
  frame->height = c->height;
  if (av_frame_get_buffer(frame, 0) < 0) return kContextNoFrame;
  context->width_ = width;
  context->height_ = height;
  out = std::move(context);
  return kFennickOk;
}

// Copies the top left width_ x height_ part of the input into the frame. Rows are stepped by the
// input's own width: a packed picture 1921 wide has a stride of 3842 bytes, of which 3840 are
// used.
int32_t EncoderContext::fillFrame(const EncoderInput& input) {
  if (!input.bytes || input.width < width_ || input.height < height_) return kFennickBadArgument;
  // The encoder may still hold a reference to the last picture's planes; this gives the frame
  // fresh ones in that case, so the writes below cannot change a picture in use.
  if (av_frame_make_writable(frame_) < 0) return kFennickNoMemory;
  const size_t stride = input.packed ? size_t{input.width} * 2 : input.width;
  uint8_t* y = frame_->data[0];
  uint8_t* u = frame_->data[1];
  uint8_t* v = frame_->data[2];
  for (uint32_t row = 0; row < height_; ++row) {
    const uint8_t* source = input.bytes + row * stride;
    uint8_t* luma = y + static_cast<ptrdiff_t>(row) * frame_->linesize[0];
    if (!input.packed) {
      std::memcpy(luma, source, width_);
      continue;
    }
    // Luma sits in the odd bytes: pixel 0 at byte 1, pixel 1 at byte 3.
    for (uint32_t x = 0; x < width_; ++x) luma[x] = source[x * 2 + 1];
    // Chroma of a row pair comes from its first row.
    if (row % 2 == 0) {
      uint8_t* cb = u + static_cast<ptrdiff_t>(row / 2) * frame_->linesize[1];
      uint8_t* cr = v + static_cast<ptrdiff_t>(row / 2) * frame_->linesize[2];
      // Four bytes cover two pixels and carry one U and one V: chroma sample 1 comes from bytes 4
      // and 6.
      for (uint32_t x = 0; x < width_ / 2; ++x) {
        cb[x] = source[x * 4];
        cr[x] = source[x * 4 + 2];
      }
    }
  }
  if (!input.packed) {
    for (uint32_t row = 0; row < height_ / 2; ++row) {
      // 128 is the neutral chroma value, so the picture has no colour.
      std::memset(u + static_cast<ptrdiff_t>(row) * frame_->linesize[1], 128, width_ / 2);
      std::memset(v + static_cast<ptrdiff_t>(row) * frame_->linesize[2], 128, width_ / 2);
    }
  }
  frame_->pts = nextPts_++;
  // Queued before the picture is sent. If sending fails the entry stays behind, and stampOf
  // discards it when a later packet arrives.
  stamps_.push_back({frame_->pts, (uint64_t{input.stampHigh} << 32) | input.stampLow});
  return kFennickOk;
}

int32_t EncoderContext::encode(const EncoderInput& input, EventList& packets) {
  if (const int32_t filled = fillFrame(input); filled != kFennickOk) return filled;
  const int sent = avcodec_send_frame(context_, frame_);
  if (sent == AVERROR(ENOMEM)) return kFennickNoMemory;
  if (sent < 0) return sent;
  return takePackets(packets);
}

// Discards stamps older than pts, then takes the match: with 3, 4 and 5 queued, asking for 4 drops
// 3, answers the stamp of 4 and leaves 5. This needs packets in rising pts order, which holds
// without B frames. Answers 0 when nothing matches.
uint64_t EncoderContext::stampOf(int64_t pts) {
  while (!stamps_.empty() && stamps_.front().first < pts) stamps_.pop_front();
  if (stamps_.empty() || stamps_.front().first != pts) return 0;
  const uint64_t stamp = stamps_.front().second;
  stamps_.pop_front();
  return stamp;
}

int32_t EncoderContext::takePackets(EventList& packets) {
  for (;;) {
    const int received = avcodec_receive_packet(context_, packet_);
    // Both are normal ends: the codec wants another picture first, or it is finished.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return kFennickOk;
    if (received == AVERROR(ENOMEM)) return kFennickNoMemory;
    if (received < 0) return received;
    const size_t total = static_cast<size_t>(packet_->size) + sizeof(FILLER_END_MARKER);
    IDataBuffer* bytes = nullptr;
    EVENT* node = nullptr;
    const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    // A packet carries the stamp of the picture it encodes.
    const uint64_t stamp = stampOf(packet_->pts);
    // On a failure here the current packet is lost, but nodes appended in earlier rounds stay in
    // the caller's list.
    if (total > kMaxDataBufferBytes || CreateDataBuffer(static_cast<uint32_t>(total), &bytes) != kFennickOk) {
      av_packet_unref(packet_);
      return kFennickNoMemory;
    }
    if (AllocateEvent(&node, kPacketSlots) != kFennickOk) {
      bytes->fRelease();
      av_packet_unref(packet_);
      return kFennickNoMemory;
    }
    // copy_n answers the position after the packet's last byte, which is where the marker goes.
    uint8_t* out = std::copy_n(packet_->data, packet_->size, bytes->fGetData());
    std::copy(std::begin(FILLER_END_MARKER), std::end(FILLER_END_MARKER), out);
    bytes->fSetSize(static_cast<uint32_t>(total));
    av_packet_unref(packet_);
    node->slots[kPacketFlags] = kPacketReference | (key ? kPacketKey : 0);
    node->slots[kPacketWidth] = width_;
    node->slots[kPacketHeight] = height_;
    node->slots[kPacketStampLow] = static_cast<uint32_t>(stamp);
    node->slots[kPacketStampHigh] = static_cast<uint32_t>(stamp >> 32);
    // The node takes over the buffer's only reference. Slot 6 stays zero from the allocation,
    // which ends the release loop in DisposeEvent after slot 5.
    node->slots[kPacketBytes] = reinterpret_cast<uintptr_t>(bytes);
    packets.append(node);
  }
}

}  // namespace fennick
