#include "picture_scaler.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ycbcr_packing.h"

namespace quenlet {
namespace {

constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;

double Kernel(ScaleFilter filter, double x) {
  x = std::fabs(x);
  if (filter == ScaleFilter::Bilinear) return x < 1.0 ? 1.0 - x : 0.0;
  // Catmull-Rom: sharp, and zero at every other whole sample.
  if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
  if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
  return 0.0;
}

// For each output sample, `count` source indices (clamped to the edge) and
// fixed-point weights that sum to kWeightOne.
struct Taps {
  size_t count = 0;
  std::vector<size_t> index;
  std::vector<int32_t> weight;
};

Taps BuildTaps(size_t in, size_t out, ScaleFilter filter) {
  const double scale = static_cast<double>(in) / static_cast<double>(out);
  const double widen = std::max(1.0, scale);
  const double radius = (filter == ScaleFilter::Bilinear ? 1.0 : 2.0) * widen;
  Taps taps;
  taps.count = 2 * static_cast<size_t>(std::ceil(radius)) + 1;
  taps.index.resize(out * taps.count);
  taps.weight.resize(out * taps.count);
  std::vector<double> raw(taps.count);
  for (size_t o = 0; o < out; ++o) {
    const double center = (static_cast<double>(o) + 0.5) * scale - 0.5;
    const double first = std::ceil(center - radius);
    double sum = 0.0;
    for (size_t t = 0; t < taps.count; ++t) {
      raw[t] = Kernel(filter, (first + static_cast<double>(t) - center) / widen);
      sum += raw[t];
    }
    int32_t total = 0;
    size_t heaviest = 0;
    for (size_t t = 0; t < taps.count; ++t) {
      const double position = std::clamp(first + static_cast<double>(t), 0.0, static_cast<double>(in - 1));
      taps.index[o * taps.count + t] = static_cast<size_t>(position);
      const int32_t w = static_cast<int32_t>(std::lround(raw[t] / sum * kWeightOne));
      taps.weight[o * taps.count + t] = w;
      total += w;
      if (raw[t] > raw[heaviest]) heaviest = t;
    }
    // Rounding must not shift the brightness of flat areas.
    taps.weight[o * taps.count + heaviest] += kWeightOne - total;
  }
  return taps;
}

uint8_t ToSample(int64_t accumulated) {
  return static_cast<uint8_t>(std::clamp<int64_t>((accumulated + kWeightOne / 2) >> kWeightBits, 0, 255));
}

}  // namespace

void ScalePlane(const PlaneView& source, uint8_t* out, size_t outWidth, size_t outHeight, ScaleFilter filter) {
  const Taps across = BuildTaps(source.width, outWidth, filter);
  const Taps down = BuildTaps(source.height, outHeight, filter);

  std::vector<uint8_t> rows(source.height * outWidth);
  for (size_t y = 0; y < source.height; ++y) {
    const uint8_t* in = source.bytes + y * source.stride;
    uint8_t* row = rows.data() + y * outWidth;
    for (size_t x = 0; x < outWidth; ++x) {
      int64_t sum = 0;
      for (size_t t = 0; t < across.count; ++t) {
        sum += static_cast<int64_t>(across.weight[x * across.count + t]) * in[across.index[x * across.count + t]];
      }
      row[x] = ToSample(sum);
    }
  }

  std::vector<int64_t> sums(outWidth);
  for (size_t y = 0; y < outHeight; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (size_t t = 0; t < down.count; ++t) {
      const int64_t w = down.weight[y * down.count + t];
      if (w == 0) continue;
      const uint8_t* row = rows.data() + down.index[y * down.count + t] * outWidth;
      for (size_t x = 0; x < outWidth; ++x) sums[x] += w * row[x];
    }
    uint8_t* target = out + y * outWidth;
    for (size_t x = 0; x < outWidth; ++x) target[x] = ToSample(sums[x]);
  }
}

void ScalePacked422(const PlaneView& source, uint8_t* out, size_t outWidth, size_t outHeight, ScaleFilter filter) {
  const size_t chromaWidth = (source.width + 1) / 2;
  std::vector<uint8_t> luma(source.width * source.height);
  std::vector<uint8_t> cb(chromaWidth * source.height);
  std::vector<uint8_t> cr(chromaWidth * source.height);
  for (size_t y = 0; y < source.height; ++y) {
    const uint8_t* in = source.bytes + y * source.stride;
    for (size_t x = 0; x < source.width; ++x) luma[y * source.width + x] = in[2 * x];
    for (size_t k = 0; k < chromaWidth; ++k) {
      cb[y * chromaWidth + k] = in[4 * k + 1];
      // An odd row ends without the last pair's Cr: take the pair before.
      const bool present = 4 * k + 3 < 2 * source.width;
      cr[y * chromaWidth + k] = present ? in[4 * k + 3] : (k > 0 ? in[4 * k - 1] : 128);
    }
  }
  const size_t outChromaWidth = (outWidth + 1) / 2;
  std::vector<uint8_t> outLuma(outWidth * outHeight);
  std::vector<uint8_t> outCb(outChromaWidth * outHeight);
  std::vector<uint8_t> outCr(outChromaWidth * outHeight);
  ScalePlane({luma.data(), source.width, source.height, source.width}, outLuma.data(), outWidth, outHeight, filter);
  ScalePlane({cb.data(), chromaWidth, source.height, chromaWidth}, outCb.data(), outChromaWidth, outHeight, filter);
  ScalePlane({cr.data(), chromaWidth, source.height, chromaWidth}, outCr.data(), outChromaWidth, outHeight, filter);
  for (size_t y = 0; y < outHeight; ++y) {
    PackHalvedChroma(outLuma.data() + y * outWidth, outCb.data() + y * outChromaWidth, outCr.data() + y * outChromaWidth,
                     outWidth, out + y * 2 * outWidth);
  }
}

}  // namespace quenlet
