// Our decoder against FFmpeg's IMA WAV decoder on the same codes, and the
// round trip of a long signal through self-contained blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "converter_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace tellam_tests {
namespace {

// Rounding once instead of per bit moves a sample by at most 2, and the
// gaps of later samples partly cancel; this signal stays within 27.
constexpr int kImaWavTolerance = 32;

// A tone sweep with noise and, when asked, full-scale square bursts, so that
// the step index climbs to its top and falls back and the predictor clamps.
std::vector<int16_t> TestSignal(size_t count, bool squareBursts = true) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-900, 900);
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    double value = 12000 * std::sin(i * (0.01 + i * 2e-6)) + noise(random);
    if (squareBursts && (i / 1500) % 5 == 4) value = (i % 40 < 20) ? 32767 : -32768;
    samples[i] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
  return samples;
}

// FFmpeg's samples for one packet of the given IMA flavour, the first
// `skip` left out.
std::vector<int16_t> FfmpegDecode(AVCodecID id, const Bytes& packetBytes, size_t skip) {
  const AVCodec* codec = avcodec_find_decoder(id);
  EXPECT_NE(nullptr, codec);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->sample_rate = 8000;
  av_channel_layout_default(&context->ch_layout, 1);
  context->block_align = static_cast<int>(packetBytes.size());
  context->bits_per_coded_sample = 4;
  std::vector<int16_t> samples;
  if (avcodec_open2(context, codec, nullptr) == 0) {
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, static_cast<int>(packetBytes.size()));
    std::memcpy(packet->data, packetBytes.data(), packetBytes.size());
    AVFrame* frame = av_frame_alloc();
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0) {
      const auto* data = reinterpret_cast<const int16_t*>(frame->data[0]);
      if (static_cast<size_t>(frame->nb_samples) > skip) samples.assign(data + skip, data + frame->nb_samples);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&context);
  return samples;
}

// An IMA WAV mono block is our header from the predictor on (predictor,
// step index, 0) and the same codes, low nibble first. FFmpeg puts the
// predictor out as the block's first sample; ours does not.
std::vector<int16_t> ImaWavDecode(const Bytes& block) {
  return FfmpegDecode(AV_CODEC_ID_ADPCM_IMA_WAV, Bytes(block.begin() + 12, block.end()), 1);
}

// The SMJPEG flavour rebuilds samples exactly as we do (step/8 plus the
// step fractions of the set bits); its header is the big-endian predictor,
// the step index and a pad byte, its codes high nibble first.
std::vector<int16_t> SmjpegDecode(const Bytes& block) {
  Bytes packet{block[13], block[12], block[14], 0};
  for (size_t i = 16; i < block.size(); ++i) packet.push_back(static_cast<uint8_t>((block[i] << 4) | (block[i] >> 4)));
  return FfmpegDecode(AV_CODEC_ID_ADPCM_IMA_SMJPEG, packet, 0);
}

std::vector<Bytes> EncodeBlocks(IImaAdpcmConvert& converter, const Bytes& pcm, size_t blockPcmBytes) {
  std::vector<Bytes> blocks;
  for (size_t at = 0; at < pcm.size(); at += blockPcmBytes) {
    blocks.push_back(Encode(converter, Bytes(pcm.begin() + at, pcm.begin() + std::min(pcm.size(), at + blockPcmBytes))));
    EXPECT_FALSE(blocks.back().empty());
  }
  return blocks;
}

Bytes DecodeBlock(IImaAdpcmConvert& converter, const Bytes& block, size_t bytesPerCode) {
  Bytes pcm((block.size() - 16) * bytesPerCode);
  EXPECT_EQ(0, converter.fDecodeRaw(block.data(), static_cast<int32_t>(block.size()), pcm.data(),
                                    static_cast<int32_t>(pcm.size())));
  return pcm;
}

TEST(FfmpegReference, SixteenBitBlocksDecodeAlike) {
  Converter converter = MakeConverter(16);
  // 1024 PCM bytes: 256 code bytes, a whole number of IMA WAV 4-byte groups.
  const std::vector<Bytes> blocks = EncodeBlocks(*converter, Pcm16(TestSignal(40 * 512)), 1024);
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<int16_t> ours = Samples16(DecodeBlock(*converter, blocks[i], 4));
    ASSERT_EQ(512u, ours.size());
    EXPECT_EQ(SmjpegDecode(blocks[i]), ours);
    // IMA WAV rebuilds with (2 code + 1) step / 8, rounding once instead of
    // per bit: the same codes and step path, a few units apart.
    const std::vector<int16_t> wav = ImaWavDecode(blocks[i]);
    ASSERT_EQ(ours.size(), wav.size());
    int worst = 0;
    for (size_t k = 0; k < ours.size(); ++k) worst = std::max(worst, std::abs(ours[k] - wav[k]));
    EXPECT_LE(worst, kImaWavTolerance);
  }
}

TEST(FfmpegReference, EightBitBlocksDecodeAlike) {
  Converter converter = MakeConverter(8);
  Bytes pcm;
  for (int16_t s : TestSignal(20 * 512)) pcm.push_back(tellam::ByteFromSample(s));
  const std::vector<Bytes> blocks = EncodeBlocks(*converter, pcm, 512);
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes reference;
    for (int16_t s : SmjpegDecode(blocks[i])) reference.push_back(tellam::ByteFromSample(s));
    EXPECT_EQ(reference, DecodeBlock(*converter, blocks[i], 2));
  }
}

TEST(RoundTrip, BlocksDecodeByThemselvesCloseToTheSource) {
  const std::vector<int16_t> source = TestSignal(30 * 400, false);
  Converter encoder = MakeConverter(16);
  const std::vector<Bytes> blocks = EncodeBlocks(*encoder, Pcm16(source), 800);
  // Another converter, blocks taken last to first: each carries its own state.
  Converter decoder = MakeConverter(16);
  std::vector<int16_t> decoded(source.size());
  for (size_t i = blocks.size(); i-- > 0;) {
    const std::vector<int16_t> part = Samples16(DecodeBlock(*decoder, blocks[i], 4));
    ASSERT_EQ(400u, part.size());
    std::copy(part.begin(), part.end(), decoded.begin() + i * 400);
  }
  double error = 0;
  double power = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    const double d = double(source[i]) - decoded[i];
    error += d * d;
    power += double(source[i]) * source[i];
  }
  EXPECT_GT(10 * std::log10(power / error), 30.0) << "signal to noise in dB";
}

}  // namespace
}  // namespace tellam_tests
