#include "wavelet_picture_encoder.h"

#include "ondrel/wavelet_format.h"

#include <algorithm>
#include <cmath>

namespace ondrel::testing {
namespace {

using Square = std::vector<int>;  // row-major

// Position -> coefficient index of a band, -1 where no coefficient lands.
template <size_t N>
std::array<int, N> InverseScan(const std::array<uint16_t, N>& scan) {
  std::array<int, N> inverse;
  inverse.fill(-1);
  for (size_t n = 0; n < N; ++n) inverse[scan[n]] = static_cast<int>(n);
  return inverse;
}

const auto kInverse4 = InverseScan(kScan4);
const auto kInverse8 = InverseScan(kScan8);
const auto kInverse16 = InverseScan(kScan16);

Square Halve(const Square& square, int side) {
  const int half = side / 2;
  Square out(static_cast<size_t>(half * half));
  for (int r = 0; r < half; ++r) {
    for (int c = 0; c < half; ++c) {
      const int sum = square[(2 * r) * side + 2 * c] + square[(2 * r) * side + 2 * c + 1] +
                      square[(2 * r + 1) * side + 2 * c] + square[(2 * r + 1) * side + 2 * c + 1];
      out[r * half + c] = (sum + 2) >> 2;
    }
  }
  return out;
}

int Quantise(double detail, int shift) {
  return NearestCodable(static_cast<int>(std::lround(detail / (1 << shift))));
}

// Chooses the details that bring the decoder's reconstruction of approx
// (n x n) closest to target (2n x 2n); writes the codes through store(band,
// position, code), which answers false where a position cannot be coded.
// Returns the reconstruction the decoder will make.
template <class Store>
Square CodeLevel(const Square& approx, const Square& target, int n, int shift, Store store) {
  const int side = 2 * n;
  Square next(static_cast<size_t>(side * side));
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const int a = approx[r * n + c];
      const double r00 = target[(2 * r) * side + 2 * c] - a;
      const double r01 = target[(2 * r) * side + 2 * c + 1] - a;
      const double r10 = target[(2 * r + 1) * side + 2 * c] - a;
      const double r11 = target[(2 * r + 1) * side + 2 * c + 1] - a;
      int codes[3] = {Quantise((r00 - r01 + r10 - r11) / 4, shift), Quantise((r00 + r01 - r10 - r11) / 4, shift),
                      Quantise((r00 - r01 - r10 + r11) / 4, shift)};
      for (int band = 0; band < 3; ++band) {
        if (!store(band, r * n + c, codes[band])) codes[band] = 0;
      }
      const int h = codes[0] << shift;
      const int v = codes[1] << shift;
      const int d = codes[2] << shift;
      next[(2 * r) * side + 2 * c] = a + h + v + d;
      next[(2 * r) * side + 2 * c + 1] = a - h + v - d;
      next[(2 * r + 1) * side + 2 * c] = a + h - v - d;
      next[(2 * r + 1) * side + 2 * c + 1] = a - h - v + d;
    }
  }
  return next;
}

template <size_t N, size_t M>
auto BandStore(std::array<std::array<int16_t, N>, 3>& bands, const std::array<int, M>& inverse) {
  return [&bands, &inverse](int band, int position, int code) {
    const int index = inverse[static_cast<size_t>(position)];
    if (index < 0) return false;
    bands[static_cast<size_t>(band)][static_cast<size_t>(index)] = static_cast<int16_t>(code);
    return true;
  };
}

// Codes the levels down to the 16 x 16 approximation; returns it.
Square CodeCoarseLevels(const Square& target16, const QualityShifts& shifts, BlockCoefficients& block) {
  const Square t8 = Halve(target16, 16);
  const Square t4 = Halve(t8, 8);
  const Square t2 = Halve(t4, 4);
  const Square t1 = Halve(t2, 2);
  const int dc = std::clamp(t1[0], 0, 255);
  block.coarse[0] = static_cast<int16_t>(dc);
  // Level 5 details sit at coarse 4, 8, 12; level 4 at 4p + 1, 2, 3.
  const Square a2 = CodeLevel(Square{dc}, t2, 1, 0, [&block](int band, int, int code) {
    block.coarse[static_cast<size_t>(4 * (band + 1))] = static_cast<int16_t>(code);
    return true;
  });
  const Square a4 = CodeLevel(a2, t4, 2, 0, [&block](int band, int position, int code) {
    block.coarse[static_cast<size_t>(4 * position + band + 1)] = static_cast<int16_t>(code);
    return true;
  });
  const Square a8 = CodeLevel(a4, t8, 4, shifts.stage2, BandStore(block.level3, kInverse4));
  return CodeLevel(a8, target16, 8, shifts.stage1, BandStore(block.level2, kInverse8));
}

BlockCoefficients CodeLumaBlock(const Square& pixels, const QualityShifts& shifts) {
  BlockCoefficients block;
  const Square a16 = CodeCoarseLevels(Halve(pixels, 32), shifts, block);
  CodeLevel(a16, pixels, 16, shifts.last, BandStore(block.level1, kInverse16));
  return block;
}

// Chroma blocks are 16 wide and 32 tall; the last step splits rows only.
BlockCoefficients CodeChromaBlock(const Square& pixels, const QualityShifts& shifts) {
  BlockCoefficients block;
  Square target16(256);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) target16[r * 16 + c] = (pixels[(2 * r) * 16 + c] + pixels[(2 * r + 1) * 16 + c] + 1) >> 1;
  }
  const Square a16 = CodeCoarseLevels(target16, shifts, block);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      const int position = r * 16 + c;
      const int index = kInverse16[static_cast<size_t>(position)];
      if (index < 0) continue;
      const double detail = ((pixels[(2 * r) * 16 + c] - a16[position]) - (pixels[(2 * r + 1) * 16 + c] - a16[position])) / 2.0;
      block.level1[1][static_cast<size_t>(index)] = static_cast<int16_t>(Quantise(detail, shifts.last));
    }
  }
  return block;
}

// A plane padded to whole blocks by repeating the last column and row.
struct Plane {
  int width;
  int height;
  std::vector<uint8_t> bytes;
  int at(int row, int column) const {
    return bytes[static_cast<size_t>(std::min(row, height - 1)) * width + std::min(column, width - 1)];
  }
};

Square Cut(const Plane& plane, int top, int left, int blockWidth, int blockHeight) {
  Square square(static_cast<size_t>(blockWidth * blockHeight));
  for (int r = 0; r < blockHeight; ++r) {
    for (int c = 0; c < blockWidth; ++c) square[r * blockWidth + c] = plane.at(top + r, left + c);
  }
  return square;
}

}  // namespace

PictureCoefficients AnalysePicture(std::span<const uint8_t> picture, uint32_t colour, int32_t width,
                                   int32_t height, int32_t quality) {
  const int32_t paddedWidth = PaddedWidth(width);
  const int32_t paddedHeight = PaddedHeight(height);
  if (paddedWidth == 0 || paddedHeight == 0 || quality < 0 || quality >= kQualityCount || colour > 1) return {};
  if (colour == 1 && width % 2 != 0) return {};
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (picture.size() < pixels * (colour + 1)) return {};

  Plane y{width, height, std::vector<uint8_t>(pixels)};
  Plane u{width / 2, height, std::vector<uint8_t>(pixels / 2)};
  Plane v = u;
  if (colour == 0) {
    std::copy_n(picture.begin(), pixels, y.bytes.begin());
  } else {
    for (size_t pair = 0; pair < pixels / 2; ++pair) {
      u.bytes[pair] = picture[4 * pair];
      y.bytes[2 * pair] = picture[4 * pair + 1];
      v.bytes[pair] = picture[4 * pair + 2];
      y.bytes[2 * pair + 1] = picture[4 * pair + 3];
    }
  }
  const QualityShifts& shifts = kQualityShifts[static_cast<size_t>(quality)];
  PictureCoefficients result;
  for (int top = 0; top < paddedHeight; top += kBlockSide) {
    for (int left = 0; left < paddedWidth; left += kBlockSide) {
      result.luma.push_back(CodeLumaBlock(Cut(y, top, left, 32, 32), shifts));
      if (colour == 1) {
        result.u.push_back(CodeChromaBlock(Cut(u, top, left / 2, 16, 32), shifts));
        result.v.push_back(CodeChromaBlock(Cut(v, top, left / 2, 16, 32), shifts));
      }
    }
  }
  return result;
}

std::vector<uint8_t> EncodeWavPayload(std::span<const uint8_t> picture, uint32_t colour, int32_t width,
                                      int32_t height, int32_t quality) {
  const PictureCoefficients coefficients = AnalysePicture(picture, colour, width, height, quality);
  if (coefficients.luma.empty()) return {};
  const std::vector<uint8_t> stream = WriteFrameStream(coefficients.luma, coefficients.u, coefficients.v);
  if (stream.empty()) return {};
  return BuildWavPayload(colour, static_cast<uint32_t>(quality), static_cast<uint32_t>(width),
                         static_cast<uint32_t>(height), stream);
}

}  // namespace ondrel::testing
