// Test-only lossy encoder of wavelet frames, for fixtures and generated
// archives: grey or U, Y0, V, Y1 pictures in, whole frame payloads out.
// Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "wavelet_syntax_writer.h"

namespace ondrel::testing {

// Per-block coefficients of a picture; chroma empty for grey.
struct PictureCoefficients {
  std::vector<BlockCoefficients> luma;
  std::vector<BlockCoefficients> u;
  std::vector<BlockCoefficients> v;
};

// picture: width * height bytes (colour 0) or width * height * 2 bytes of
// U, Y0, V, Y1 (colour 1). The width and height must be ones the decoder
// takes. Returns an empty vector for a size, quality or picture that does
// not fit.
PictureCoefficients AnalysePicture(std::span<const uint8_t> picture, uint32_t colour, int32_t width,
                                   int32_t height, int32_t quality);
std::vector<uint8_t> EncodeWavPayload(std::span<const uint8_t> picture, uint32_t colour, int32_t width,
                                      int32_t height, int32_t quality);

}  // namespace ondrel::testing
