// Helpers of the wavelet decoder tests: one-block streams and frames built
// from per-block coefficients.
#pragma once

#include <cstdint>
#include <vector>

#include "ondrel/ondrel_api.h"
#include "ondrel/wavelet_format.h"
#include "wavelet_syntax_writer.h"

namespace ondrel_tests {

using ondrel::testing::BlockCoefficients;

// DecodeStream reads without a length: hand it a stream with room to spare.
inline std::vector<uint8_t> Padded(std::vector<uint8_t> stream, size_t size = 1 << 16) {
  stream.resize(std::max(stream.size(), size), 0);
  return stream;
}

inline std::vector<uint8_t> Decode(const std::vector<uint8_t>& payload, int32_t colour, int32_t width,
                                   int32_t height, int32_t quality) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * (colour == 1 ? 2 : 1));
  const int32_t result =
      qelWavToUYVYEx(payload.data() + ondrel::kStreamWordOffset,
                     static_cast<uint32_t>(payload.size() - ondrel::kStreamWordOffset), out.data(),
                     static_cast<uint32_t>(out.size()), colour, width, height, quality);
  if (result != kOndrelOk) out.clear();
  return out;
}

// Z order of the band position (row, column), written out bit by bit.
inline int ZIndex(int row, int column) {
  int index = 0;
  for (int bit = 0; bit < 4; ++bit) {
    index |= ((column >> bit) & 1) << (2 * bit);
    index |= ((row >> bit) & 1) << (2 * bit + 1);
  }
  return index;
}

}  // namespace ondrel_tests
