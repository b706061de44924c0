#include "ffmpeg_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace g721_tests {
namespace {

struct ContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Context = std::unique_ptr<AVCodecContext, ContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

constexpr int kRate = 8000;

// By codec name ("adpcm_g726le"), not by the name of one implementation of it.
AVCodecID CodecId(const char* name) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name);
  return descriptor != nullptr ? descriptor->id : AV_CODEC_ID_NONE;
}

Context OpenContext(const AVCodec* codec, int bitsPerCode) {
  if (codec == nullptr) return nullptr;
  Context context(avcodec_alloc_context3(codec));
  context->sample_rate = kRate;
  av_channel_layout_default(&context->ch_layout, 1);
  context->bits_per_coded_sample = bitsPerCode;
  context->bit_rate = static_cast<int64_t>(bitsPerCode) * kRate;
  context->sample_fmt = AV_SAMPLE_FMT_S16;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

}  // namespace

std::vector<int16_t> FfmpegDecode(const std::string& decoder, int bitsPerCode, std::span<const uint8_t> packet) {
  Context context = OpenContext(avcodec_find_decoder(CodecId(decoder.c_str())), bitsPerCode);
  EXPECT_NE(context, nullptr) << decoder;
  std::vector<int16_t> samples;
  if (context == nullptr) return samples;
  Packet input(av_packet_alloc());
  av_new_packet(input.get(), static_cast<int>(packet.size()));
  std::copy(packet.begin(), packet.end(), input->data);
  Frame frame(av_frame_alloc());
  EXPECT_EQ(avcodec_send_packet(context.get(), input.get()), 0);
  avcodec_send_packet(context.get(), nullptr);
  while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
    EXPECT_EQ(frame->format, AV_SAMPLE_FMT_S16);
    const auto* data = reinterpret_cast<const int16_t*>(frame->data[0]);
    samples.insert(samples.end(), data, data + frame->nb_samples);
  }
  return samples;
}

std::vector<uint8_t> FfmpegEncodeG726le(int bitsPerCode, std::span<const int16_t> pcm) {
  Context context = OpenContext(avcodec_find_encoder(CodecId("adpcm_g726le")), bitsPerCode);
  EXPECT_NE(context, nullptr);
  std::vector<uint8_t> stream;
  if (context == nullptr) return stream;
  const size_t frameSize = context->frame_size > 0 ? static_cast<size_t>(context->frame_size) : 1024;
  Frame frame(av_frame_alloc());
  Packet packet(av_packet_alloc());
  auto drain = [&] {
    while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
      stream.insert(stream.end(), packet->data, packet->data + packet->size);
      av_packet_unref(packet.get());
    }
  };
  for (size_t start = 0; start + frameSize <= pcm.size(); start += frameSize) {
    frame->nb_samples = static_cast<int>(frameSize);
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = kRate;
    av_channel_layout_default(&frame->ch_layout, 1);
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    std::copy_n(pcm.data() + start, frameSize, reinterpret_cast<int16_t*>(frame->data[0]));
    EXPECT_EQ(avcodec_send_frame(context.get(), frame.get()), 0);
    av_frame_unref(frame.get());
    drain();
  }
  avcodec_send_frame(context.get(), nullptr);
  drain();
  return stream;
}

std::vector<int16_t> TestSignal(int samples) {
  std::mt19937 noise(721);
  std::uniform_int_distribution<int> jitter(-300, 300);
  std::vector<int16_t> signal(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double sweep = 200.0 + 1500.0 * t;
    const double value = 6000.0 * std::sin(2 * std::numbers::pi * 440.0 * t) +
                         3000.0 * std::sin(2 * std::numbers::pi * 1250.0 * t) +
                         4000.0 * std::sin(2 * std::numbers::pi * sweep * t) + jitter(noise);
    signal[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(value));
  }
  return signal;
}

double SnrDb(std::span<const int16_t> reference, std::span<const int16_t> actual) {
  double power = 0;
  double error = 0;
  for (size_t i = 0; i < reference.size() && i < actual.size(); ++i) {
    power += static_cast<double>(reference[i]) * reference[i];
    const double difference = static_cast<double>(reference[i]) - actual[i];
    error += difference * difference;
  }
  if (error == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(power / error);
}

}  // namespace g721_tests
