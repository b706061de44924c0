#include "wave_out_volume.h"

namespace platform::wave {
namespace {

constexpr int64_t kWordFull = 0xFFFF;

int64_t LoadSample(const uint8_t* at, size_t bytes) {
  if (bytes == 1) return int64_t{at[0]} - 128;  // 8-bit PCM is unsigned around 128
  uint32_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= uint32_t{at[i]} << (8 * i);
  const unsigned shift = static_cast<unsigned>(32 - 8 * bytes);
  return static_cast<int32_t>(value << shift) >> shift;
}

void StoreSample(uint8_t* at, size_t bytes, int64_t sample) {
  if (bytes == 1) {
    at[0] = static_cast<uint8_t>(sample + 128);
    return;
  }
  const auto value = static_cast<uint32_t>(sample);
  for (size_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void ApplyVolume(uint32_t volume, uint16_t channels, uint16_t bits, std::span<uint8_t> pcm) {
  if (volume == kFullVolume || channels == 0 || bits == 0 || bits % 8 != 0 || bits > 32) return;
  const int64_t left = volume & 0xFFFF;
  const int64_t right = channels == 1 ? left : volume >> 16;
  const size_t bytes = bits / 8;
  const size_t frame = bytes * channels;
  for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
    for (size_t channel = 0; channel < channels; ++channel) {
      const int64_t scale = channel == 0 ? left : channel == 1 ? right : (left + right) / 2;
      uint8_t* sample = pcm.data() + at + channel * bytes;
      // Toward zero, so that silence stays silence and no sample grows.
      StoreSample(sample, bytes, LoadSample(sample, bytes) * scale / kWordFull);
    }
  }
}

}  // namespace platform::wave
