#include "sound_coders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "ima_adpcm_converter.h"

namespace archive_gen {
namespace {

int SamplesPerBlock(const FragmentSpec &spec) {
  return static_cast<int>(static_cast<int64_t>(spec.sampleRate) * spec.soundBlockMs / 1000);
}

class PcmEncoder final : public SoundEncoder {
 public:
  bool Encode(std::span<const int16_t> pcm, std::vector<uint8_t> *block) override {
    block->clear();
    for (int16_t s : pcm) {
      block->push_back(static_cast<uint8_t>(s));
      block->push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return true;
  }
};

// A buffer over a vector for the converter's interface.
class VectorBuffer final : public IDataBuffer {
 public:
  explicit VectorBuffer(std::vector<uint8_t> bytes, uint32_t size) : bytes_(std::move(bytes)), size_(size) {}
  int32_t fRelease() override { return 1; }
  int32_t fAddRef() override { return 1; }
  uint8_t *fGetData() override { return bytes_.data(); }
  uint32_t fGetCapacity() override { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t fGetSize() override { return size_; }
  IDataBuffer *fSetSize(uint32_t size) override {
    if (size > bytes_.size()) return nullptr;
    size_ = size;
    return this;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t size_;
};

struct ReleaseConverter {
  void operator()(IImaAdpcmConvert *converter) const { converter->Release(); }
};

class ImaAdpcmEncoder final : public SoundEncoder {
 public:
  bool Start(std::string *error) {
    if (converter_->fInitialize(16, 0) != kTellamOk) {
      *error = "the IMA ADPCM converter does not start";
      return false;
    }
    return true;
  }
  bool Encode(std::span<const int16_t> pcm, std::vector<uint8_t> *block) override {
    std::vector<uint8_t> bytes;
    PcmEncoder().Encode(pcm, &bytes);
    const auto size = static_cast<uint32_t>(bytes.size());
    VectorBuffer in(std::move(bytes), size);
    VectorBuffer out(std::vector<uint8_t>(sizeof(ADPCM_BLOCK_HEADER) + size / 4 + 4), 0);
    if (converter_->fEncode(&in, &out) != kTellamOk) return false;
    block->assign(out.fGetData(), out.fGetData() + out.fGetSize());
    return true;
  }

 private:
  std::unique_ptr<IImaAdpcmConvert, ReleaseConverter> converter_{new tellam::Cima_adpcm()};
};

// FFmpeg's G.711 and G.726 coders, one context for the whole stream.
class FfmpegEncoder final : public SoundEncoder {
 public:
  ~FfmpegEncoder() override {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }
  bool Start(AVCodecID id, int bits, int sampleRate, std::string *error) {
    const AVCodec *codec = avcodec_find_encoder(id);
    context_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!context_ || !frame_ || !packet_) {
      *error = "no FFmpeg encoder for the sound kind";
      return false;
    }
    context_->sample_fmt = AV_SAMPLE_FMT_S16;
    context_->sample_rate = sampleRate;
    av_channel_layout_default(&context_->ch_layout, 1);
    context_->bit_rate = static_cast<int64_t>(bits) * sampleRate;
    // G.726 is defined at 8000 Hz; other rates are coded the same way.
    context_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
      *error = std::string("FFmpeg's ") + codec->name + " encoder does not open";
      return false;
    }
    return true;
  }
  bool Encode(std::span<const int16_t> pcm, std::vector<uint8_t> *block) override {
    block->clear();
    // A block is one frame of the coder, whatever frame size it proposes,
    // so that every block holds whole bytes of its own samples.
    if (context_->frame_size > 0) context_->frame_size = static_cast<int>(pcm.size());
    av_frame_unref(frame_);
    frame_->format = AV_SAMPLE_FMT_S16;
    frame_->sample_rate = context_->sample_rate;
    frame_->nb_samples = static_cast<int>(pcm.size());
    if (av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout) < 0 || av_frame_get_buffer(frame_, 0) < 0) {
      return false;
    }
    std::memcpy(frame_->data[0], pcm.data(), pcm.size() * sizeof(int16_t));
    if (avcodec_send_frame(context_, frame_) < 0) return false;
    while (avcodec_receive_packet(context_, packet_) == 0) {
      block->insert(block->end(), packet_->data, packet_->data + packet_->size);
      av_packet_unref(packet_);
    }
    return true;
  }

 private:
  AVCodecContext *context_ = nullptr;
  AVFrame *frame_ = nullptr;
  AVPacket *packet_ = nullptr;
};

}  // namespace

int ToneHz(int camera) { return 300 + 20 * (((camera % 100) + 100) % 100); }

std::vector<int16_t> ToneSamples(int hz, int sampleRate, int64_t first, int count) {
  std::vector<int16_t> out(static_cast<size_t>(std::max(count, 0)));
  const double step = 2.0 * std::numbers::pi * hz / sampleRate;
  for (size_t i = 0; i < out.size(); ++i) {
    // The phase from the sample number modulo the rate stays exact however long
    // the file.
    const int64_t n = (first + static_cast<int64_t>(i)) % sampleRate;
    out[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(step * static_cast<double>(n))));
  }
  return out;
}

SoundFormat SoundFormatOf(SoundKind kind, int g726Bits) {
  switch (kind) {
    case SoundKind::Pcm:
      return {16, kPackPcm};
    case SoundKind::ImaAdpcm:
      return {16, kPackImaAdpcm};
    case SoundKind::MuLaw:
      return {8, kWaveMuLaw << 16};
    case SoundKind::ALaw:
      return {8, kWaveALaw << 16};
    case SoundKind::G726: {
      const int32_t tag = g726Bits == 4 ? kWaveG721 : g726Bits == 2 ? kWaveG726 : kWaveG723;
      return {g726Bits, tag << 16};
    }
  }
  return {};
}

std::string SoundSpecProblem(const FragmentSpec &spec) {
  if (!spec.sound || spec.version != 3) return {};  // older versions have no sound records
  if (spec.sampleRate <= 0 || spec.sampleRate > 65535 || spec.soundBlockMs <= 0 || SamplesPerBlock(spec) <= 0) {
    return "bad sound rate or block length";
  }
  if (spec.soundKind == SoundKind::ImaAdpcm && SamplesPerBlock(spec) % 2 != 0) {
    return "an IMA ADPCM block needs an even number of samples";
  }
  if (spec.soundKind == SoundKind::G726) {
    // FFmpeg's 40 kbit/s coder leaks its zero coefficients faster than the
    // recommendation, so a conforming decoder loses the signal.
    if (spec.g726Bits == 5)
      return "G.726 at 5 bits a code is not written: FFmpeg's coder does not "
             "conform";
    if (spec.g726Bits < 2 || spec.g726Bits > 4) return "G.726 codes have 2 to 4 bits";
    // Codes of 3 bits fill whole bytes only in groups of eight.
    if (SamplesPerBlock(spec) % 8 != 0) return "a G.726 block needs a multiple of 8 samples";
  }
  return {};
}

std::unique_ptr<SoundEncoder> SoundEncoder::Create(SoundKind kind, int g726Bits, int sampleRate, std::string *error) {
  switch (kind) {
    case SoundKind::Pcm:
      return std::make_unique<PcmEncoder>();
    case SoundKind::ImaAdpcm: {
      auto encoder = std::make_unique<ImaAdpcmEncoder>();
      return encoder->Start(error) ? std::move(encoder) : nullptr;
    }
    case SoundKind::MuLaw:
    case SoundKind::ALaw:
    case SoundKind::G726: {
      const AVCodecID id = kind == SoundKind::MuLaw  ? AV_CODEC_ID_PCM_MULAW
                           : kind == SoundKind::ALaw ? AV_CODEC_ID_PCM_ALAW
                                                     : AV_CODEC_ID_ADPCM_G726LE;
      auto encoder = std::make_unique<FfmpegEncoder>();
      return encoder->Start(id, kind == SoundKind::G726 ? g726Bits : 8, sampleRate, error) ? std::move(encoder)
                                                                                           : nullptr;
    }
  }
  *error = "unknown sound kind";
  return nullptr;
}

}  // namespace archive_gen
