// The pitch of generated test sound: the tone of the last 200 ms of 16-bit
// samples at 8000 a second, in Hz, from its zero crossings.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace testing_support {

// 0 when bytes hold less than 200 ms.
inline double LastToneHz(const std::vector<uint8_t>& bytes) {
  constexpr size_t kSamples = 1600;
  if (bytes.size() < kSamples * 2) return 0;
  std::vector<int16_t> samples(kSamples);
  std::memcpy(samples.data(), bytes.data() + bytes.size() - kSamples * 2, kSamples * 2);
  int crossings = 0;
  for (size_t i = 1; i < kSamples; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
  return crossings / 2.0 / 0.2;
}

}  // namespace testing_support
