// PCM as a wave-out device plays it at a volume: each channel's sample
// times its word of the volume (low word left, and for mono; high word
// right) over 0xFFFF, toward zero. 8-bit samples are unsigned around 128,
// 16-bit ones signed little-endian.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

inline std::vector<uint8_t> AtWaveOutVolume(std::vector<uint8_t> pcm, uint16_t channels, uint16_t bits,
                                            uint32_t volume) {
  const size_t bytes = bits / 8;
  for (size_t at = 0, sample = 0; at + bytes <= pcm.size(); at += bytes, ++sample) {
    const bool right = channels == 2 && sample % 2 == 1;
    const int64_t word = right ? volume >> 16 : volume & 0xFFFF;
    if (bits == 8) {
      pcm[at] = static_cast<uint8_t>(128 + (pcm[at] - 128) * word / 0xFFFF);
    } else {
      const auto value = static_cast<int16_t>(pcm[at] | pcm[at + 1] << 8);
      const auto scaled = static_cast<uint16_t>(value * word / 0xFFFF);
      pcm[at] = static_cast<uint8_t>(scaled & 0xFF);
      pcm[at + 1] = static_cast<uint8_t>(scaled >> 8);
    }
  }
  return pcm;
}

}  // namespace testing_support
