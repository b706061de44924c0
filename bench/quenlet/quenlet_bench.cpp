// JPEG decode through Quenlet against libjpeg-turbo's own decode
// (tjDecompress2 to BGR, one handle kept) of the same 704x576 and 1920x1080
// 4:2:2 frames: Quenlet to BGR and to its native packed 4:2:2, with the
// ratio of each to the reference. Median of timed runs after a warm-up.
//
// usage: bench_quenlet [runs]   (default 200)
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "quenlet/quenlet_api.h"

namespace {

double MedianMs(int runs, const std::function<void()>& body) {
  body();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A camera-like frame: gradients with fine texture, so the entropy coder has
// real work, at the quality the recorder uses.
std::vector<unsigned char> MakeFrame(int width, int height) {
  std::vector<unsigned char> bgr(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<unsigned char>(60 + 120.0 * x / width + 20 * std::sin(x * 0.31) * std::cos(y * 0.17));
      p[1] = static_cast<unsigned char>(50 + 150.0 * y / height + 25 * std::sin((x + y) * 0.11));
      p[2] = static_cast<unsigned char>(200 - 100.0 * x * y / (static_cast<double>(width) * height) +
                                        15 * std::cos(x * 0.05 + y * 0.23));
    }
  }
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle, bgr.data(), width, 0, height, TJPF_BGR, &jpeg, &size, TJSAMP_422, 75, 0) != 0) {
    std::fprintf(stderr, "cannot encode: %s\n", tjGetErrorStr2(handle));
    std::exit(1);
  }
  std::vector<unsigned char> out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

void QuenletDecode(std::vector<unsigned char>& jpeg, std::vector<unsigned char>& picture, int width, int height,
                   uint32_t channels, int32_t color) {
  JPEG_CORE_PROPERTIES block{};
  ijlInit(&block);
  block.JPGBytes = jpeg.data();
  block.JPGSizeBytes = static_cast<uint32_t>(jpeg.size());
  if (ijlRead(&block, QUENLET_READ_PARAMS) != QUENLET_OK) std::exit(1);
  block.DIBBytes = picture.data();
  block.DIBWidth = width;
  block.DIBHeight = height;
  block.DIBChannels = channels;
  block.DIBColor = color;
  block.DIBSubsampling = channels == 2 ? QUENLET_SUBSAMPLING_422 : QUENLET_SUBSAMPLING_NONE;
  if (ijlRead(&block, QUENLET_READ_WHOLE) != QUENLET_OK) std::exit(1);
  ijlFree(&block);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int sizes[][2] = {{704, 576}, {1920, 1080}};
  std::printf("%-10s %12s %12s %8s %14s %8s\n", "frame", "turbo BGR", "Quenlet BGR", "ratio", "Quenlet 4:2:2",
              "ratio");
  tjhandle handle = tjInitDecompress();
  for (const auto& size : sizes) {
    const int width = size[0], height = size[1];
    std::vector<unsigned char> jpeg = MakeFrame(width, height);
    std::vector<unsigned char> bgr(static_cast<size_t>(width) * height * 3);
    std::vector<unsigned char> packed(static_cast<size_t>(width) * height * 2);
    const double reference = MedianMs(runs, [&] {
      // Header and decode, as a caller that sizes its buffer from the header does.
      int w = 0, h = 0, sub = 0, space = 0;
      if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &w, &h, &sub, &space) != 0 ||
          tjDecompress2(handle, jpeg.data(), jpeg.size(), bgr.data(), w, 0, h, TJPF_BGR, 0) != 0) {
        std::exit(1);
      }
    });
    const double toBgr = MedianMs(runs, [&] { QuenletDecode(jpeg, bgr, width, height, 3, QUENLET_COLOR_BGR); });
    const double native = MedianMs(runs, [&] { QuenletDecode(jpeg, packed, width, height, 2, QUENLET_COLOR_YCBCR); });
    std::printf("%4dx%-5d %9.3f ms %9.3f ms %7.2fx %11.3f ms %7.2fx\n", width, height, reference, toBgr,
                toBgr / reference, native, native / reference);
  }
  tjDestroy(handle);
  return 0;
}
