// Whole frames of flat blocks: raster order of blocks, padding, cropping and
// packing, with a canary behind the output.
#include <gtest/gtest.h>

#include "wavelet_test_support.h"

namespace ondrel_tests {
namespace {

// The factors 7, 11 and 13 are odd, so within a plane a value repeats only after 256 blocks and a
// block drawn in the wrong place is noticed. Block 10 has luma 73, U 115 and V 131.
uint8_t LumaDc(int block) { return static_cast<uint8_t>((block * 7 + 3) % 256); }
uint8_t UDc(int block) { return static_cast<uint8_t>((block * 11 + 5) % 256); }
uint8_t VDc(int block) { return static_cast<uint8_t>((block * 13 + 1) % 256); }

// The stream holds blocks for the padded picture, not the visible one: a width of 352 pads to 384
// and gives 12 columns. Only DCs are set, so the band groups are absent and each block is flat.
std::vector<uint8_t> FlatFramePayload(int32_t width, int32_t height, uint32_t colour) {
  const int blocks = ondrel::PaddedWidth(width) / 32 * (ondrel::PaddedHeight(height) / 32);
  std::vector<BlockCoefficients> y(static_cast<size_t>(blocks)), u, v;
  for (int b = 0; b < blocks; ++b) y[b].coarse[0] = LumaDc(b);
  if (colour != 0) {
    u.resize(y.size());
    v.resize(y.size());
    for (int b = 0; b < blocks; ++b) {
      u[b].coarse[0] = UDc(b);
      v[b].coarse[0] = VDc(b);
    }
  }
  return ondrel::testing::BuildWavPayload(colour, 3, width, height, ondrel::testing::WriteFrameStream(y, u, v));
}

// paddedWidth is the expected result of PaddedWidth and also gives the block columns. outputBytes
// is width * height, doubled for colour 1 only.
struct FlatCase {
  int32_t width;
  int32_t height;
  int32_t colour;
  int32_t paddedWidth;
  size_t outputBytes;
};

class FlatFrames : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatFrames, EveryPixelTakesItsBlockDc) {
  const FlatCase& c = GetParam();
  ASSERT_EQ(c.paddedWidth, ondrel::PaddedWidth(c.width));
  // Colour 2 is a choice of the decoding side: its payload is a colour stream with flag 1, of
  // which only the luma comes out.
  const std::vector<uint8_t> payload = FlatFramePayload(c.width, c.height, c.colour == 0 ? 0 : 1);
  constexpr size_t kCanary = 64;
  std::vector<uint8_t> out(c.outputBytes + kCanary, 0xA5);
  // The decoder is given the payload from byte 20, so its input begins with the skipped word and
  // the stream comes after it. The length is reduced by the same 20 bytes.
  ASSERT_EQ(kOndrelOk, qelWavToUYVYEx(payload.data() + 20, static_cast<uint32_t>(payload.size() - 20), out.data(),
                                      static_cast<uint32_t>(c.outputBytes), c.colour, c.width, c.height, 3));
  const int columns = c.paddedWidth / 32;
  const bool uyvy = c.colour == 1;
  // Mismatches are counted rather than asserted one by one, so a wrong frame gives one failure and
  // not one for each pixel.
  size_t mismatches = 0;
  for (int row = 0; row < c.height; ++row) {
    for (int x = 0; x < c.width; ++x) {
      // Blocks are numbered across the padded width. At width 352, row 40 and x 70 fall into block
      // 1 * 12 + 2 = 14.
      const int block = (row / 32) * columns + x / 32;
      if (uyvy) {
        // Two pixels share four bytes U, Y0, V, Y1. For x = 5 the pair starts at pixel 4, byte 8
        // of the row, and the luma is its byte 3.
        const uint8_t* pair = &out[(static_cast<size_t>(row) * c.width + (x & ~1)) * 2];
        mismatches += pair[(x & 1) ? 3 : 1] != LumaDc(block);
        mismatches += pair[0] != UDc(block) || pair[2] != VDc(block);
      } else {
        mismatches += out[static_cast<size_t>(row) * c.width + x] != LumaDc(block);
      }
    }
  }
  EXPECT_EQ(0u, mismatches);
  for (size_t i = c.outputBytes; i < out.size(); ++i) ASSERT_EQ(0xA5, out[i]) << "written past the picture at " << i;
}

// A width of 100 is expected to pad to 192, not to 128, the next multiple of 32, while 720 pads to
// 736.
INSTANTIATE_TEST_SUITE_P(RecorderSizes, FlatFrames,
                         ::testing::Values(FlatCase{176, 136, 0, 192, 176 * 136},
                                           FlatCase{352, 272, 1, 384, 191488},
                                           FlatCase{720, 272, 1, 736, 720 * 272 * 2},
                                           FlatCase{720, 136, 0, 736, 720 * 136},
                                           FlatCase{100, 50, 0, 192, 100 * 50},
                                           FlatCase{176, 272, 2, 192, 176 * 272}));

// This entry takes neither an input length nor an output size, so the caller must provide enough
// of both.
TEST(FrameLayout, UncheckedEntryMatchesCheckedOne) {
  const std::vector<uint8_t> payload = FlatFramePayload(352, 272, 1);
  std::vector<uint8_t> padded = payload;
  padded.resize(payload.size() + (1 << 20), 0);  // the unchecked entry may read ahead
  std::vector<uint8_t> out(352 * 272 * 2);
  ASSERT_EQ(kOndrelOk, qelWavToUYVY(padded.data() + 20, out.data(), 1, 352, 272, 3));
  EXPECT_EQ(Decode(payload, 1, 352, 272, 3), out);
}

TEST(FrameLayout, ColourFlagTwoGivesTheLumaOfColourOne) {
  const std::vector<uint8_t> payload = FlatFramePayload(352, 272, 1);
  const std::vector<uint8_t> colour = Decode(payload, 1, 352, 272, 0);
  const std::vector<uint8_t> grey = Decode(payload, 2, 352, 272, 0);
  ASSERT_EQ(colour.size(), 2 * grey.size());
  // Luma sits at the odd bytes of the packed picture, hence 2 * i + 1.
  for (size_t i = 0; i < grey.size(); ++i) ASSERT_EQ(colour[2 * i + 1], grey[i]) << i;
}

// The stages work in place on the same records and run from 4 down to 1. Each icon is taken once
// the stages for its level are done: the level-3 icon after stage 3, the level-1 icon after stage
// 1.
TEST(FrameLayout, IconsShowTheApproximationsLowBytes) {
  std::vector<int16_t> y(2 * ondrel::kRecordValues, 0);
  y[0] = 300;  // block 0, coarse DC: a value no picture byte can hold
  y[ondrel::kRecordValues] = 17;
  ASSERT_EQ(0, iWaveletStage4(y.data(), nullptr, nullptr, 0, 64, 32));
  ASSERT_EQ(0, iWaveletStage3(y.data(), nullptr, nullptr, 0, 64, 32));
  // The level-3 icon is 64 / 8 by 32 / 8 pixels. The 8 bytes behind it keep their fill unless
  // GetIcon writes too far.
  std::vector<uint8_t> icon3(8 * 4 + 8, 0xEE);
  ASSERT_EQ(0, GetIcon(y.data(), icon3.data(), 64, 32, 3));
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 8; ++c) EXPECT_EQ(c < 4 ? 300 & 0xFF : 17, icon3[r * 8 + c]);
  }
  EXPECT_EQ(0xEE, icon3[32]);
  ASSERT_EQ(0, iWaveletStage2(y.data(), nullptr, nullptr, 0, 64, 32, 0));
  ASSERT_EQ(0, iWaveletStage1(y.data(), nullptr, nullptr, 0, 64, 32, 0));
  std::vector<uint8_t> icon1(32 * 16, 0);
  ASSERT_EQ(0, GetIcon(y.data(), icon1.data(), 64, 32, 1));
  // 300 & 0xFF is 44: the icon keeps the low byte and does not clamp to 255.
  EXPECT_EQ(44, icon1[0]);
  EXPECT_EQ(17, icon1[16 * 32 - 1]);
  // Levels 0 and 4 are refused with 3, and the buffer must stay as it was.
  std::vector<uint8_t> untouched(16, 0xEE);
  EXPECT_EQ(3, GetIcon(y.data(), untouched.data(), 64, 32, 4));
  EXPECT_EQ(3, GetIcon(y.data(), untouched.data(), 64, 32, 0));
  EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), untouched);
}

TEST(FrameLayout, LibraryVersion) { EXPECT_EQ(0x23042003u, GetLibraryVersion()); }

}  // namespace
}  // namespace ondrel_tests
