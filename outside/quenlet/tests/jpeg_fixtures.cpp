#include "jpeg_fixtures.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>

namespace quenlet_test {

std::vector<uint8_t> MakeBgrPattern(int width, int height, int seed) {
  std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      p[0] = static_cast<uint8_t>(40 + 170 * u + 10 * std::sin(0.7 * x + seed));
      p[1] = static_cast<uint8_t>(30 + 180 * v + 8 * std::cos(0.5 * y + 0.3 * x));
      p[2] = static_cast<uint8_t>(220 - 150 * u * v + 12 * std::sin(0.9 * (x + y) + seed));
    }
  }
  return bgr;
}

std::vector<uint8_t> MakeJpeg(int width, int height, int subsampling, int quality, int seed) {
  const std::vector<uint8_t> bgr = MakeBgrPattern(width, height, seed);
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int result = tjCompress2(handle, bgr.data(), width, 0, height, TJPF_BGR, &jpeg, &size, subsampling, quality, 0);
  EXPECT_EQ(result, 0) << tjGetErrorStr2(handle);
  std::vector<uint8_t> out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

std::vector<uint8_t> ReferencePixels(const std::vector<uint8_t>& jpeg, int pixelFormat) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace), 0);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * tjPixelSize[pixelFormat]);
  EXPECT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.data(), width, 0, height, pixelFormat, 0), 0);
  tjDestroy(handle);
  return pixels;
}

Planes ReferencePlanes(const std::vector<uint8_t>& jpeg) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace), 0);
  Planes planes;
  planes.count = subsampling == TJSAMP_GRAY ? 1 : 3;
  unsigned char* pointers[3] = {};
  for (int c = 0; c < planes.count; ++c) {
    planes.width[c] = tjPlaneWidth(c, width, subsampling);
    planes.height[c] = tjPlaneHeight(c, height, subsampling);
    planes.plane[c].resize(static_cast<size_t>(planes.width[c]) * planes.height[c]);
    pointers[c] = planes.plane[c].data();
  }
  EXPECT_EQ(tjDecompressToYUVPlanes(handle, jpeg.data(), jpeg.size(), pointers, width, nullptr, height, 0), 0)
      << tjGetErrorStr2(handle);
  tjDestroy(handle);
  return planes;
}

JPEG_CORE_PROPERTIES ReadBlock(const std::vector<uint8_t>& jpeg, uint8_t* picture, uint32_t width, uint32_t height,
                               uint32_t channels, int32_t color) {
  JPEG_CORE_PROPERTIES block{};
  EXPECT_EQ(ijlInit(&block), QUENLET_OK);
  block.JPGBytes = const_cast<uint8_t*>(jpeg.data());
  block.JPGSizeBytes = static_cast<uint32_t>(jpeg.size());
  block.DIBBytes = picture;
  block.DIBWidth = width;
  block.DIBHeight = height;
  block.DIBPadBytes = 0;
  block.DIBChannels = channels;
  block.DIBColor = color;
  block.DIBSubsampling = QUENLET_SUBSAMPLING_NONE;
  return block;
}

}  // namespace quenlet_test
