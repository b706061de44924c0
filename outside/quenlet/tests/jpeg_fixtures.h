// Test pictures and JPEGs made with libjpeg-turbo's own encoder and decoder,
// the reference the library's output is checked against.
#pragma once

#include <cstdint>
#include <vector>

#include "quenlet/quenlet_api.h"

namespace quenlet_test {

// A deterministic BGR picture: smooth colour ramps with a little texture.
std::vector<uint8_t> MakeBgrPattern(int width, int height, int seed = 0);

// tjCompress2 of MakeBgrPattern; `subsampling` is a TJSAMP_* value
// (TJSAMP_GRAY makes a grey JPEG).
std::vector<uint8_t> MakeJpeg(int width, int height, int subsampling, int quality, int seed = 0);

// libjpeg-turbo's decode of the whole picture: TJPF_BGR or TJPF_GRAY.
std::vector<uint8_t> ReferencePixels(const std::vector<uint8_t>& jpeg, int pixelFormat);

// libjpeg-turbo's component planes, each `width` of its plane wide.
struct Planes {
  std::vector<uint8_t> plane[3];
  int width[3] = {};
  int height[3] = {};
  int count = 0;
};
Planes ReferencePlanes(const std::vector<uint8_t>& jpeg);

// A block after ijlInit, set up to read `jpeg` into `picture` in the
// layout of `channels` and `color`.
JPEG_CORE_PROPERTIES ReadBlock(const std::vector<uint8_t>& jpeg, uint8_t* picture, uint32_t width, uint32_t height,
                               uint32_t channels, int32_t color);

}  // namespace quenlet_test
