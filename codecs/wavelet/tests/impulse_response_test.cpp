// One coefficient in an otherwise flat block against the pattern it must
// draw: a square of 2^level pixels with the signs of its band, scaled by the
// shift the quality row gives its level. Also clamping and 16-bit wrap.
#include <gtest/gtest.h>

#include "wavelet_test_support.h"

namespace ondrel_tests {
namespace {

// Block 2 has neighbours on both sides, so a pattern that spills over its block edge changes
// pixels the tests compare.
constexpr int kWidth = 192;  // six blocks; the impulse sits in block 2
constexpr int kHeight = 32;
constexpr int kBlock = 2;
constexpr int kFlat = 128;

// The values index the band arrays of BlockCoefficients, so their order must stay H, V, D.
enum Band { H = 0, V = 1, D = 2 };

// Row and column run from 0 to (32 >> level) - 1; level 5 has a single position per band.
struct Impulse {
  Band band;
  int level;  // 1 (finest) to 5
  int row;    // position in the band
  int column;
  int value;
};

// The coefficient index that the stream uses for a band position.
void Place(BlockCoefficients& block, const Impulse& impulse) {
  // A band of this level is 32 >> level positions wide: level 1, row 8, column 8 gives 8 * 16 + 8
  // = 136.
  const int position = impulse.row * (32 >> impulse.level) + impulse.column;
  int16_t value = static_cast<int16_t>(impulse.value);
  switch (impulse.level) {
    // The coarse group holds the bands of levels 5 and 4 together, in stream order. The level-5
    // band values have the indices 4, 8 and 12, which the decoder keeps at record values 1, 2 and
    // 3.
    case 5: block.coarse[4 * (impulse.band + 1)] = value; break;
    // For V at row 1, column 0 the position is 2 and the index 4 * 2 + 1 + 1 = 10.
    case 4: block.coarse[4 * position + impulse.band + 1] = value; break;
    case 3: block.level3[impulse.band][ZIndex(impulse.row, impulse.column)] = value; break;
    case 2: block.level2[impulse.band][ZIndex(impulse.row, impulse.column)] = value; break;
    default: {
      // Stream coefficients 64 and 65 both land on position 8, and 192 and 193 both on 136. The
      // later one wins, so the impulse has to use it.
      int index = ZIndex(impulse.row, impulse.column);
      if (position == 8) index = 65;     // the level-1 order's two exceptions
      if (position == 136) index = 193;
      block.level1[impulse.band][index] = value;
    }
  }
}

// The field names run one behind the levels: level 2 takes stage1 and level 3 takes stage2. Levels
// 4 and 5 are not scaled.
int LevelShift(int level, int quality) {
  const ondrel::QualityShifts& q = ondrel::kQualityShifts[quality];
  switch (level) {
    case 1: return q.last;
    case 2: return q.stage1;
    case 3: return q.stage2;
    default: return 0;
  }
}

// Draws the pattern directly, without the decoder's stages. H changes sign between left and right,
// V between top and bottom, D in both directions. An H impulse of 36 at level 4, row 1, column 1
// covers 16 by 16 pixels from x 80, y 16: the left 8 columns are 164, the right 8 are 92.
std::vector<uint8_t> Expected(const Impulse& impulse, int quality) {
  std::vector<uint8_t> picture(kWidth * kHeight, kFlat);
  const int size = 1 << impulse.level;
  const int half = size / 2;
  const int amplitude = impulse.value * (1 << LevelShift(impulse.level, quality));
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      const bool top = r < half;
      const bool left = c < half;
      const int sign = impulse.band == H ? (left ? 1 : -1) : impulse.band == V ? (top ? 1 : -1) : (top == left ? 1 : -1);
      const int y = impulse.row * size + r;
      const int x = kBlock * 32 + impulse.column * size + c;
      picture[y * kWidth + x] = static_cast<uint8_t>(std::clamp(kFlat + sign * amplitude, 0, 255));
    }
  }
  return picture;
}

std::vector<uint8_t> DecodeImpulse(const Impulse& impulse, int quality) {
  std::vector<BlockCoefficients> blocks(6);
  for (auto& block : blocks) block.coarse[0] = kFlat;
  Place(blocks[kBlock], impulse);
  const std::vector<uint8_t> stream = ondrel::testing::WriteFrameStream(blocks, {}, {});
  return Decode(ondrel::testing::BuildWavPayload(0, quality, kWidth, kHeight, stream), 0, kWidth, kHeight, quality);
}

class Impulses : public ::testing::TestWithParam<std::tuple<Impulse, int>> {};

// The whole picture is compared, so changes outside the square count as failures too.
TEST_P(Impulses, DrawTheirBandPattern) {
  const auto& [impulse, quality] = GetParam();
  EXPECT_EQ(Expected(impulse, quality), DecodeImpulse(impulse, quality))
      << "band " << impulse.band << " level " << impulse.level << " at " << impulse.row << "," << impulse.column;
}

// 19 positions, three bands and two values give 114 impulses, and the five qualities make 570
// cases.
std::vector<Impulse> AllImpulses() {
  const std::vector<std::pair<int, std::vector<std::pair<int, int>>>> positions = {
      {5, {{0, 0}}},
      {4, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {3, {{0, 0}, {1, 2}, {3, 3}, {2, 1}}},
      {2, {{0, 0}, {3, 4}, {7, 7}, {6, 1}}},
      {1, {{0, 0}, {0, 8}, {8, 8}, {5, 10}, {15, 15}, {15, 0}}},
  };
  std::vector<Impulse> impulses;
  for (Band band : {H, V, D}) {
    for (const auto& [level, cells] : positions) {
      for (const auto& [row, column] : cells) {
        // The values must be codable, or WriteFrameStream returns an empty stream; 36 is 32 + 4.
        impulses.push_back({band, level, row, column, level >= 4 ? 36 : 3});
        impulses.push_back({band, level, row, column, level >= 4 ? -9 : -2});
      }
    }
  }
  return impulses;
}

INSTANTIATE_TEST_SUITE_P(BandsLevelsPositionsQualities, Impulses,
                         ::testing::Combine(::testing::ValuesIn(AllImpulses()), ::testing::Values(0, 6, 9, 13, 14)));

TEST(Impulse, LevelOnePositionNineIsNeverDrawn) {
  std::vector<BlockCoefficients> blocks(6);
  for (auto& block : blocks) block.coarse[0] = kFlat;
  blocks[kBlock].level1[H][64] = 7;  // read, then overwritten by 65 at position 8
  blocks[kBlock].level1[H][65] = 5;
  blocks[kBlock].level1[V][192] = 7;
  blocks[kBlock].level1[V][193] = -5;
  const std::vector<uint8_t> stream = ondrel::testing::WriteFrameStream(blocks, {}, {});
  const std::vector<uint8_t> out = Decode(ondrel::testing::BuildWavPayload(0, 0, kWidth, kHeight, stream), 0, kWidth, kHeight, 0);
  // The two impulses lie at rows 0 and 16 of the picture and do not overlap, so their expected
  // pictures can be merged by taking the pixels of the second that are not flat. The 7s must leave
  // no trace.
  std::vector<uint8_t> expected = Expected({H, 1, 0, 8, 5}, 0);
  const std::vector<uint8_t> second = Expected({V, 1, 8, 8, -5}, 0);
  for (size_t i = 0; i < expected.size(); ++i) {
    if (second[i] != kFlat) expected[i] = second[i];
  }
  EXPECT_EQ(expected, out);
}

// The scaled value is 92 * 32 = 2944, so the first pixel would be 3194 and the second -2694. The
// third belongs to the next position and keeps 250.
TEST(Impulse, OutputIsClamped) {
  std::vector<BlockCoefficients> blocks(6);
  for (auto& block : blocks) block.coarse[0] = 250;
  blocks[kBlock].level1[H][0] = 92;  // 92 << 5 at quality 14
  const std::vector<uint8_t> stream = ondrel::testing::WriteFrameStream(blocks, {}, {});
  const std::vector<uint8_t> out = Decode(ondrel::testing::BuildWavPayload(0, 14, kWidth, kHeight, stream), 0, kWidth, kHeight, 14);
  EXPECT_EQ(255, out[kBlock * 32]);
  EXPECT_EQ(0, out[kBlock * 32 + 1]);
  EXPECT_EQ(250, out[kBlock * 32 + 2]);
}

// The last stage is called directly, since a DC in the stream is at most 255 and could not start
// such a wrap. The other half of the pair is 30000 - 30000 = 0.
TEST(Impulse, ArithmeticWrapsAtSixteenBits) {
  std::vector<int16_t> y(ondrel::kRecordValues, 0);
  y[ondrel::kApprox16 + 0] = 30000;
  y[ondrel::kGroupH + ondrel::kLevel1 + 0] = 30000;  // 60000 wraps to -5536: black, not white
  y[ondrel::kApprox16 + 1] = 100;
  y[ondrel::kGroupH + ondrel::kLevel1 + 1] = 5;  // shifted by 16: nothing
  std::vector<uint8_t> plane(32 * 32);
  ASSERT_EQ(0, iWaveletStageYbyte(y.data(), plane.data(), 32, 32, 0));
  EXPECT_EQ(0, plane[0]);
  EXPECT_EQ(0, plane[1]);
  EXPECT_EQ(0, plane[32]);
  ASSERT_EQ(0, iWaveletStageYbyte(y.data(), plane.data(), 32, 32, 16));
  EXPECT_EQ(100, plane[2]);
  EXPECT_EQ(100, plane[3]);
}

// Chroma is 16 wide and 32 high here, so row 1, column 2 of the band covers rows 2 and 3 of column
// 2 only. With shift 2 the values are 100 + 12 = 112 and 100 - 12 = 88.
TEST(Impulse, ChromaLastStageSplitsRowsOnly) {
  std::vector<int16_t> u(ondrel::kRecordValues, 0), v(ondrel::kRecordValues, 0);
  u[ondrel::kApprox16 + 1 * 16 + 2] = 100;
  u[ondrel::kGroupV + ondrel::kLevel1 + 1 * 16 + 2] = 3;
  u[ondrel::kGroupH + ondrel::kLevel1 + 1 * 16 + 2] = 50;  // chroma has no level-1 H: ignored
  v[ondrel::kApprox16] = 7;
  std::vector<uint8_t> uPlane(32 * 16, 0xEE), vPlane(32 * 16, 0xEE);
  ASSERT_EQ(0, iWaveletStageCbyte(u.data(), v.data(), uPlane.data(), vPlane.data(), 32, 32, 2));
  EXPECT_EQ(112, uPlane[2 * 16 + 2]);
  EXPECT_EQ(88, uPlane[3 * 16 + 2]);
  EXPECT_EQ(0, uPlane[2 * 16 + 3]);
  // Without a V coefficient both rows repeat the approximation.
  EXPECT_EQ(7, vPlane[0]);
  EXPECT_EQ(7, vPlane[16]);
}

}  // namespace
}  // namespace ondrel_tests
