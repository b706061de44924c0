// Feeds a simple decoder a byte stream in pieces of one size, then drains
// it, and collects every picture it gives; checks each call's answer and
// the picture size on the way.
#pragma once

#include <vector>

#include "fennick/fennick_api.h"
#include "x264_streams.h"

namespace fennick_tests {

// piece 0: the whole stream in one call.
std::vector<Bytes> DecodeInPieces(IH264Decoder* decoder, const Bytes& stream, size_t piece, int32_t width,
                                  int32_t height);

}  // namespace fennick_tests
