#include "picture_packer.h"

#include "ondrel/wavelet_format.h"

#include <cstring>

namespace ondrel {

void PackUyvy(const uint8_t* yPlane, const uint8_t* uPlane, const uint8_t* vPlane, const FrameGeometry& geometry,
              int32_t width, int32_t height, std::span<uint8_t> output) {
  const size_t chromaStride = static_cast<size_t>(geometry.paddedWidth / 2);
  uint8_t* out = output.data();
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* y = yPlane + static_cast<size_t>(row) * geometry.paddedWidth;
    const uint8_t* u = uPlane + static_cast<size_t>(row) * chromaStride;
    const uint8_t* v = vPlane + static_cast<size_t>(row) * chromaStride;
    for (int32_t k = 0; k < width / 2; ++k) {
      out[0] = u[k];
      out[1] = y[2 * k];
      out[2] = v[k];
      out[3] = y[2 * k + 1];
      out += 4;
    }
  }
}

void PackGrey(const uint8_t* yPlane, const FrameGeometry& geometry, int32_t width, int32_t height,
              std::span<uint8_t> output) {
  for (int32_t row = 0; row < height; ++row) {
    std::memcpy(output.data() + static_cast<size_t>(row) * width,
                yPlane + static_cast<size_t>(row) * geometry.paddedWidth, static_cast<size_t>(width));
  }
}

void BuildIcon(const int16_t* records, const FrameGeometry& geometry, int level, uint8_t* output) {
  static constexpr int kApproxOffset[4] = {0, kApprox16, kApprox8, kCoarseGroup};
  const int side = kBlockSide >> level;
  const int columns = geometry.paddedWidth / kBlockSide;
  const size_t stride = static_cast<size_t>(geometry.paddedWidth >> level);
  for (int block = 0; block < geometry.blocks(); ++block) {
    const int16_t* approx = records + static_cast<size_t>(block) * kRecordValues + kApproxOffset[level];
    uint8_t* origin = output + static_cast<size_t>(block / columns) * side * stride +
                      static_cast<size_t>(block % columns) * side;
    for (int r = 0; r < side; ++r) {
      for (int c = 0; c < side; ++c) origin[r * stride + c] = static_cast<uint8_t>(approx[r * side + c] & 0xFF);
    }
  }
}

}  // namespace ondrel
