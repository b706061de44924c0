// Encodes a picture into a caller's memory buffer as JPEG. Each call runs
// its own libjpeg session; safe from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace quenlet {

enum class SourceLayout { Grey, Packed422, Bgr, Rgb };

struct EncodeRequest {
  const uint8_t* picture = nullptr;  // `height` rows of `stride` bytes
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t stride = 0;
  SourceLayout layout = SourceLayout::Grey;
  bool greyJpeg = false;
  int32_t subsampling = 0;  // QUENLET_SUBSAMPLING_NONE, _420 or _422 for colour JPEGs
  int quality = 75;         // 1..100
};

// Writes the JPEG into `output` and sets `written`. Answers QUENLET_OK,
// QUENLET_OUTPUT_TOO_SMALL when it does not fit, QUENLET_BAD_LAYOUT for a
// colour JPEG from a grey picture, or QUENLET_NO_MEMORY / QUENLET_BAD_ARGUMENT.
int32_t EncodeJpeg(const EncodeRequest& request, std::span<uint8_t> output, uint32_t& written);

}  // namespace quenlet
