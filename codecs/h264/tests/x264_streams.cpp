/*
 * Builds compressed test streams from a synthetic moving scene and decodes them again to give the
 * pictures other decoders are checked against. The two stream builders each prepare an encoder
 * context and hand it to Encode, which opens it, paints and sends the frames, collects the packets
 * and frees it. ReferenceDecode takes those packets back through libavcodec and repacks each
 * picture as 4:2:2. The remaining functions cut an access unit at its start codes, read NAL header
 * fields and put the pieces back together.
 */
#include "x264_streams.h"

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace fennick_tests {
namespace {

// A moving scene: gradients, a bright square sliding across, some texture.
void Paint(AVFrame* frame, int index) {
  for (int y = 0; y < frame->height; ++y) {
    uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < frame->width; ++x) {
      // The square moves three 64-pixel columns a frame and wraps: at width 704 there are 11
      // columns, so frame 4 puts it in column 12 % 11 = 1. The width must be at least 64, or the
      // modulus is zero.
      const bool square = x / 64 == (index * 3) % (frame->width / 64) && y / 64 == 2;
      row[x] = static_cast<uint8_t>(square ? 235 : (x + y * 2 + index * 5 + ((x * y) % 7) * 3) & 0xFF);
    }
  }
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < frame->height / 2; ++y) {
      uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
      // The chroma stays within 96 to 159; multiplying x by the plane number makes U and V differ.
      for (int x = 0; x < frame->width / 2; ++x) row[x] = static_cast<uint8_t>(128 + ((x * plane + y + index) % 64) - 32);
    }
  }
}

void Drain(AVCodecContext* context, AVPacket* packet, std::vector<Bytes>& units) {
  while (avcodec_receive_packet(context, packet) == 0) {
    // The bytes are copied out before the unref, which releases the packet's data for the next
    // receive.
    units.emplace_back(packet->data, packet->data + packet->size);
    av_packet_unref(packet);
  }
}

// Opens the prepared context for a 25 fps 4:2:0 picture and encodes the
// moving scene; frees the context.
std::vector<Bytes> Encode(AVCodecContext* context, const AVCodec* codec, int width, int height, int frames,
                          int gop) {
  context->width = width;
  context->height = height;
  context->time_base = AVRational{1, 25};
  context->framerate = AVRational{25, 1};
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->gop_size = gop;
  context->keyint_min = gop;
  context->thread_count = 1;
  if (avcodec_open2(context, codec, nullptr) < 0) {
    // This clears only the local copy of the pointer, so callers must not use theirs after Encode,
    // whether it returns or throws.
    avcodec_free_context(&context);
    throw std::runtime_error("encoder open failed");
  }
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  std::vector<Bytes> units;
  for (int i = 0; i < frames; ++i) {
    // The encoder may still hold a reference to the last frame's buffer; painting into it directly
    // would change a picture not yet encoded.
    av_frame_make_writable(frame);
    Paint(frame, i);
    frame->pts = i;
    avcodec_send_frame(context, frame);
    Drain(context, packet, units);
  }
  // A null frame starts the flush, which brings out the packets still delayed, as with B frames.
  avcodec_send_frame(context, nullptr);
  Drain(context, packet, units);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return units;
}

// Y0 U Y1 V for each pixel pair; both rows of a luma row pair take the
// same chroma row. The streams here are all 4:2:0.
Bytes PackedFrom420(const AVFrame* frame) {
  if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
    throw std::runtime_error("reference decode: not a 4:2:0 picture");
  }
  const int width = frame->width, height = frame->height;
  Bytes picture(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by linesize, which may exceed the width because of padding.
    const uint8_t* luma = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    const uint8_t* u = frame->data[1] + static_cast<ptrdiff_t>(y / 2) * frame->linesize[1];
    const uint8_t* v = frame->data[2] + static_cast<ptrdiff_t>(y / 2) * frame->linesize[2];
    uint8_t* out = picture.data() + static_cast<size_t>(y) * width * 2;
    for (int x = 0; x < width; ++x) {
      out[2 * x] = luma[x];
      // Even columns carry U and odd ones V: x = 4 writes u[2] to byte 9, x = 5 writes v[2] to
      // byte 11.
      out[2 * x + 1] = x % 2 == 0 ? u[x / 2] : v[x / 2];
    }
  }
  return picture;
}

}  // namespace

std::vector<Bytes> EncodeStream(const StreamSpec& spec) {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) throw std::runtime_error("libx264 encoder missing");
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->max_b_frames = spec.profile == "main" ? 2 : 0;
  av_opt_set(context->priv_data, "profile", spec.profile.c_str(), 0);
  av_opt_set(context->priv_data, "preset", spec.profile == "main" ? "veryfast" : "ultrafast", 0);
  // B frames are never references.
  const std::string params = "scenecut=0:b-pyramid=none:rc-lookahead=0:sps-id=" + std::to_string(spec.parameterSetId);
  // Private options must be set before Encode opens the codec. With scenecut off, scene changes
  // add no key frames, so the gop length sets their spacing.
  av_opt_set(context->priv_data, "x264-params", params.c_str(), 0);
  av_opt_set(context->priv_data, "crf", "26", 0);
  return Encode(context, codec, spec.width, spec.height, spec.frames, spec.gop);
}

std::vector<Bytes> EncodeMpeg4Stream(int width, int height, int frames, int gop) {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec) throw std::runtime_error("mpeg4 encoder missing");
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->max_b_frames = 0;
  context->bit_rate = 400000;
  return Encode(context, codec, width, height, frames, gop);
}

std::vector<Bytes> ReferenceDecode(const std::vector<Bytes>& units, Codec which) {
  const AVCodec* codec = avcodec_find_decoder(which == Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = 1;
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<Bytes> pictures;
  auto receive = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      pictures.push_back(PackedFrom420(frame));
      av_frame_unref(frame);
    }
  };
  for (const Bytes& unit : units) {
    Bytes padded(unit);
    // The decoder may read past the end of its input, so zero padding follows the data but is left
    // out of the packet size.
    padded.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = padded.data();
    packet->size = static_cast<int>(unit.size());
    // The packet owns no buffer, so libavcodec copies the data here and the padded vector may go
    // at the end of the pass.
    avcodec_send_packet(context, packet);
    receive();
  }
  packet->data = nullptr;
  packet->size = 0;
  avcodec_send_packet(context, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return pictures;
}

std::vector<Bytes> SplitNalUnits(const Bytes& unit) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
      // A zero just before 00 00 01 belongs to a four-byte start code. In 00 00 00 01 67 42 00 00
      // 01 68 the matches at 1 and 6 give starts 0 and 6.
      starts.push_back(i > 0 && unit[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<Bytes> nals;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : unit.size();
    nals.emplace_back(unit.begin() + static_cast<ptrdiff_t>(starts[k]), unit.begin() + static_cast<ptrdiff_t>(end));
  }
  return nals;
}

int NalType(const Bytes& nal) {
  // The unit must begin with its start code and have a byte after it. A 1 at index 2 means three
  // bytes, otherwise four; header byte 0x67 then gives type 7.
  const size_t header = nal[2] == 1 ? 3 : 4;
  return nal[header] & 0x1F;
}

int NalReferenceIdc(const Bytes& nal) {
  const size_t header = nal[2] == 1 ? 3 : 4;
  return (nal[header] >> 5) & 3;
}

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace fennick_tests
