// ijlResize in both modes and ijlConvertYUV2RGB against the full-range
// conversion formula; both refuse bad sizes without touching the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quenlet/quenlet_api.h"

namespace {

constexpr uint8_t kFill = 0x3C;

std::vector<uint8_t> Flat(int width, int height, int colour, uint8_t y, uint8_t cb, uint8_t cr) {
  const size_t row = static_cast<size_t>(width) * (colour + 1);
  std::vector<uint8_t> picture(row * height);
  for (size_t i = 0; i < picture.size(); ++i) {
    const size_t at = i % row;
    picture[i] = colour == 0 || at % 2 == 0 ? y : (at % 4 == 1 ? cb : cr);
  }
  return picture;
}

struct ResizeCase {
  int colour;
  int mode;
  int srcWidth, srcHeight, dstWidth, dstHeight;
};

std::string Name(const ResizeCase& c) {
  return std::string(c.colour ? "packed" : "grey") + "_mode" + std::to_string(c.mode) + "_" +
         std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight) + "_to_" + std::to_string(c.dstWidth) + "x" +
         std::to_string(c.dstHeight);
}

class Resize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(Resize, FlatStaysFlatAndTheTargetIsExactlyFilled) {
  const ResizeCase c = GetParam();
  const int bytes = c.colour + 1;
  const std::vector<uint8_t> source = Flat(c.srcWidth, c.srcHeight, c.colour, 90, 60, 200);
  const size_t dstSize = static_cast<size_t>(c.dstWidth) * c.dstHeight * bytes;
  std::vector<uint8_t> target(dstSize + 16, kFill);
  ASSERT_EQ(ijlResize(source.data(), c.srcWidth, c.srcHeight, c.colour, c.srcWidth * bytes, target.data(), c.dstWidth,
                      c.dstHeight, static_cast<int32_t>(dstSize), c.mode),
            QUENLET_OK);
  const std::vector<uint8_t> expected = Flat(c.dstWidth, c.dstHeight, c.colour, 90, 60, 200);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), target.begin()));
  EXPECT_TRUE(std::all_of(target.begin() + dstSize, target.end(), [](uint8_t b) { return b == kFill; }));
}

TEST_P(Resize, LumaRampKeepsItsOrderAndRange) {
  const ResizeCase c = GetParam();
  const int bytes = c.colour + 1;
  std::vector<uint8_t> source = Flat(c.srcWidth, c.srcHeight, c.colour, 0, 128, 128);
  for (int y = 0; y < c.srcHeight; ++y) {
    for (int x = 0; x < c.srcWidth; ++x) {
      source[(y * c.srcWidth + x) * bytes] = static_cast<uint8_t>(20 + 200 * x / c.srcWidth);
    }
  }
  std::vector<uint8_t> target(static_cast<size_t>(c.dstWidth) * c.dstHeight * bytes);
  ASSERT_EQ(ijlResize(source.data(), c.srcWidth, c.srcHeight, c.colour, c.srcWidth * bytes, target.data(), c.dstWidth,
                      c.dstHeight, static_cast<int32_t>(target.size()), c.mode),
            QUENLET_OK);
  for (int y = 0; y < c.dstHeight; ++y) {
    for (int x = 0; x < c.dstWidth; ++x) {
      const uint8_t v = target[(y * c.dstWidth + x) * bytes];
      EXPECT_GE(v, 20 - 3);
      EXPECT_LE(v, 220 + 3);
      if (x > 0) {
        EXPECT_GE(v + 3, target[(y * c.dstWidth + x - 1) * bytes]) << "at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Resize,
                         ::testing::Values(ResizeCase{0, 2, 704, 288, 704, 576}, ResizeCase{1, 2, 704, 288, 704, 576},
                                           ResizeCase{0, 4, 704, 288, 704, 576}, ResizeCase{1, 4, 288, 704, 576, 704},
                                           ResizeCase{1, 2, 64, 48, 23, 17}, ResizeCase{0, 4, 64, 48, 23, 17},
                                           ResizeCase{1, 4, 33, 9, 101, 40}, ResizeCase{1, 2, 2, 1, 5, 3}, ResizeCase{0, 4, 1, 1, 3, 2}),
                         [](const auto& info) { return Name(info.param); });

TEST(ResizeSameSize, CopiesExactlyInBothModes) {
  const int width = 37, height = 11;
  std::vector<uint8_t> source(width * height * 2);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 % 251);
  // An odd row has no Cr for its last pixel; the copy keeps every other byte.
  for (int mode : {2, 4}) {
    std::vector<uint8_t> target(source.size());
    ASSERT_EQ(ijlResize(source.data(), width, height, 1, width * 2, target.data(), width, height,
                        static_cast<int32_t>(target.size()), mode),
              QUENLET_OK);
    EXPECT_EQ(target, source);
  }
}

TEST(ResizeDoubledRows, NewRowsLieBetweenTheirNeighbours) {
  const int width = 8, height = 6;
  std::vector<uint8_t> source(width * height);
  for (int y = 0; y < height; ++y) std::fill_n(source.begin() + y * width, width, static_cast<uint8_t>(y * 40));
  std::vector<uint8_t> target(width * height * 2);
  ASSERT_EQ(ijlResize(source.data(), width, height, 0, width, target.data(), width, height * 2,
                      static_cast<int32_t>(target.size()), 2),
            QUENLET_OK);
  // Bilinear at half-sample offsets: rows 2y+1 and 2y+2 mix source rows y and y+1 as 3:1 and 1:3.
  for (int y = 0; y + 1 < height; ++y) {
    EXPECT_EQ(target[(2 * y + 1) * width], y * 40 + 10);
    EXPECT_EQ(target[(2 * y + 2) * width], y * 40 + 30);
  }
}

TEST(ResizeArguments, RefusedWithoutTouchingTheTarget) {
  std::vector<uint8_t> source(64 * 48 * 2, 100);
  struct Case {
    const char* name;
    const uint8_t* src;
    int32_t srcWidth, srcHeight, colour, srcStride;
    int32_t dstWidth, dstHeight, dstSize, mode;
    int32_t result;
  } cases[] = {
      {"null source", nullptr, 64, 48, 1, 128, 32, 24, 32 * 24 * 2, 2, QUENLET_BAD_ARGUMENT},
      {"mode 3", source.data(), 64, 48, 1, 128, 32, 24, 32 * 24 * 2, 3, QUENLET_UNSUPPORTED},
      {"colour 2", source.data(), 64, 48, 2, 128, 32, 24, 32 * 24 * 3, 2, QUENLET_BAD_ARGUMENT},
      {"stride short of a row", source.data(), 64, 48, 1, 127, 32, 24, 32 * 24 * 2, 2, QUENLET_BAD_ARGUMENT},
      {"target one byte short", source.data(), 64, 48, 1, 128, 32, 24, 32 * 24 * 2 - 1, 4, QUENLET_BAD_ARGUMENT},
      {"zero height", source.data(), 64, 0, 0, 64, 32, 24, 32 * 24, 2, QUENLET_BAD_ARGUMENT},
      {"negative width", source.data(), 64, 48, 0, 64, -32, 24, 32 * 24, 2, QUENLET_BAD_ARGUMENT},
      {"huge target side", source.data(), 64, 48, 0, 64, 1 << 20, 1, 1 << 21, 2, QUENLET_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> target(32 * 24 * 3, kFill);
    EXPECT_EQ(ijlResize(c.src, c.srcWidth, c.srcHeight, c.colour, c.srcStride, target.data(), c.dstWidth, c.dstHeight,
                        c.dstSize, c.mode),
              c.result);
    EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](uint8_t b) { return b == kFill; }));
  }
  EXPECT_EQ(ijlResize(source.data(), 64, 48, 1, 128, nullptr, 32, 24, 32 * 24 * 2, 2), QUENLET_BAD_ARGUMENT);
}

// The full-range conversion of JPEG pictures, in floating point.
void ReferenceBgr(int y, int cb, int cr, uint8_t* bgr) {
  auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  bgr[0] = clamp(y + 1.772 * (cb - 128));
  bgr[1] = clamp(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128));
  bgr[2] = clamp(y + 1.402 * (cr - 128));
}

TEST(ConvertYuvToBgr, MatchesTheFormulaWithinOne) {
  // Every pair of this picture has its own Y, Cb and Cr from a coarse grid.
  std::vector<int> levels = {0, 1, 16, 64, 127, 128, 129, 200, 235, 254, 255};
  const int width = static_cast<int>(levels.size() * levels.size()) * 2;
  const int height = static_cast<int>(levels.size());
  std::vector<uint8_t> src(width * height * 2);
  for (int row = 0; row < height; ++row) {
    for (int k = 0; k < width / 2; ++k) {
      uint8_t* p = &src[(row * width + 2 * k) * 2];
      p[0] = static_cast<uint8_t>(levels[row]);
      p[1] = static_cast<uint8_t>(levels[k / levels.size()]);
      p[2] = static_cast<uint8_t>(255 - levels[row]);
      p[3] = static_cast<uint8_t>(levels[k % levels.size()]);
    }
  }
  const int dstStride = width * 3;
  std::vector<uint8_t> dst(dstStride * height + 8, kFill);
  ASSERT_EQ(ijlConvertYUV2RGB(src.data(), width, height, width * 2, dst.data(), dstStride, dstStride * height),
            QUENLET_OK);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &src[(row * width + x / 2 * 2) * 2];
      uint8_t expected[3];
      ReferenceBgr(x % 2 == 0 ? p[0] : p[2], p[1], p[3], expected);
      for (int c = 0; c < 3; ++c) {
        ASSERT_LE(std::abs(expected[c] - dst[row * dstStride + x * 3 + c]), 1) << "pixel " << x << " row " << row;
      }
    }
  }
  EXPECT_TRUE(std::all_of(dst.end() - 8, dst.end(), [](uint8_t b) { return b == kFill; }));
}

TEST(ConvertYuvToBgr, OddWidthStaysInItsRowsAndBorrowsTheCrBefore) {
  const uint8_t src[] = {100, 90, 110, 180, 120, 70,  // row 0: a pair and a lone pixel (Y 120, Cb 70)
                         50,  128, 60, 128, 70, 128};
  uint8_t dst[3 * 3 * 2 + 4];
  std::fill(std::begin(dst), std::end(dst), kFill);
  ASSERT_EQ(ijlConvertYUV2RGB(src, 3, 2, 6, dst, 9, 18), QUENLET_OK);
  uint8_t expected[3];
  ReferenceBgr(120, 70, 180, expected);
  for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(expected[c] - dst[6 + c]), 1);
  ReferenceBgr(70, 128, 128, expected);
  for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(expected[c] - dst[15 + c]), 1);
  EXPECT_TRUE(std::all_of(dst + 18, dst + sizeof(dst), [](uint8_t b) { return b == kFill; }));
}

TEST(ConvertYuvToBgr, RefusesShortBuffers) {
  std::vector<uint8_t> src(16 * 4 * 2, 128);
  std::vector<uint8_t> dst(16 * 4 * 3, kFill);
  EXPECT_EQ(ijlConvertYUV2RGB(src.data(), 16, 4, 32, dst.data(), 48, 16 * 4 * 3 - 1), QUENLET_BAD_ARGUMENT);
  EXPECT_EQ(ijlConvertYUV2RGB(src.data(), 16, 4, 31, dst.data(), 48, 16 * 4 * 3), QUENLET_BAD_ARGUMENT);
  EXPECT_EQ(ijlConvertYUV2RGB(src.data(), 16, 4, 32, dst.data(), 47, 16 * 4 * 3), QUENLET_BAD_ARGUMENT);
  EXPECT_EQ(ijlConvertYUV2RGB(nullptr, 16, 4, 32, dst.data(), 48, 16 * 4 * 3), QUENLET_BAD_ARGUMENT);
  EXPECT_EQ(ijlConvertYUV2RGB(src.data(), 0, 4, 32, dst.data(), 48, 16 * 4 * 3), QUENLET_BAD_ARGUMENT);
  EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == kFill; }));
}

}  // namespace
