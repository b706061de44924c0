// The bit syntax read from hand-assembled bit strings: every code shape at
// its boundary values, the significance masks and the coarse-group order.
#include <gtest/gtest.h>

#include "wavelet_test_support.h"

namespace ondrel_tests {
namespace {

using ondrel::testing::BitWriter;

// The record is prefilled with 0x5555, so a coefficient that the decoder fails to store shows up
// instead of passing as zero.
std::vector<int16_t> DecodeOneBlock(const std::vector<uint8_t>& stream) {
  std::vector<int16_t> y(ondrel::kRecordValues, 0x5555);
  const std::vector<uint8_t> padded = Padded(stream);
  EXPECT_EQ(0, DecodeStream(padded.data(), y.data(), nullptr, nullptr, 0, 0, 32, 32));
  return y;
}

struct CodeCase {
  const char* bits;
  int value;
};

class CodeShapes : public ::testing::TestWithParam<CodeCase> {};

// A second value follows the tested code without a gap. If the reader took one bit too many or too
// few, that value would no longer decode as -1.
TEST_P(CodeShapes, DecodesValueAndConsumesExactlyItsBits) {
  BitWriter w;
  // Coarse group: ignored bit, mask nibble 15-12 = 0110 (coefficients 1 and 2), DC 128.
  w.putBits("0 1000 0110 10000000");
  w.putBits(GetParam().bits);
  w.putBits("01");  // coefficient 2: -1 right after the code under test
  const std::vector<int16_t> y = DecodeOneBlock(w.bytes());
  EXPECT_EQ(128, y[0]);
  // Coarse coefficient i is kept at (i % 4) * 4 + i / 4, so coefficient 1 is at 4 and coefficient
  // 2 at 8.
  EXPECT_EQ(GetParam().value, y[4]) << GetParam().bits;
  EXPECT_EQ(-1, y[8]) << "code length wrong for " << GetParam().bits;
}

// From magnitude 6 on, the last groups are the sign and the extra bits. In 1111111111 1 0 1 001
// the prefix is the first twelve bits, the sign is negative and the extra bits add 1 * 4 to 32,
// giving -36.
INSTANTIATE_TEST_SUITE_P(
    EveryShape, CodeShapes,
    ::testing::Values(CodeCase{"00", 1}, CodeCase{"01", -1}, CodeCase{"100", 2}, CodeCase{"101", -2},
                      CodeCase{"1100", 3}, CodeCase{"1101", -3}, CodeCase{"11100", 4}, CodeCase{"11101", -4},
                      CodeCase{"111100", 5}, CodeCase{"111101", -5}, CodeCase{"111110 0 0", 6},
                      CodeCase{"111110 0 1", 7}, CodeCase{"111110 1 1", -7}, CodeCase{"1111110 0 0", 8},
                      CodeCase{"1111110 1 1", -9}, CodeCase{"11111110 0 0", 10}, CodeCase{"11111110 0 1", 11},
                      CodeCase{"111111110 1 0", -12}, CodeCase{"111111110 0 1", 13},
                      CodeCase{"1111111110 0 0", 14}, CodeCase{"1111111110 1 1", -15},
                      CodeCase{"1111111111 0 0 000", 16}, CodeCase{"1111111111 0 0 001", 18},
                      CodeCase{"1111111111 0 1 111", -30}, CodeCase{"1111111111 1 0 0 000", 32},
                      CodeCase{"1111111111 1 0 1 001", -36}, CodeCase{"1111111111 1 0 0 111", 60},
                      CodeCase{"1111111111 1 1 0 000", 64}, CodeCase{"1111111111 1 1 0 111", 92},
                      CodeCase{"1111111111 1 1 1 111", -92}));

// Values that IsCodable rejects are skipped, so the final count is what catches a code set that is
// too small or too large. The range runs past 92 on both sides for the same reason.
TEST(CodeSyntax, WriterAndReaderAgreeOnEveryCodableValue) {
  int codable = 0;
  for (int value = -100; value <= 100; ++value) {
    if (!ondrel::testing::IsCodable(value)) continue;
    ++codable;
    BitWriter w;
    // The mask selects coefficient 1 alone and the DC is 7, so the value under test starts right
    // after these bits.
    w.putBits("0 1000 0100 00000111");
    ondrel::testing::WriteValue(w, value);
    EXPECT_EQ(value, DecodeOneBlock(w.bytes())[4]);
  }
  // 1 to 15, 8 even values 16..30, 8 from 32 step 4, 8 from 64 step 4; both signs.
  EXPECT_EQ(2 * (15 + 8 + 8 + 8), codable);
}

struct MaskCase {
  const char* maskBits;  // the 4-bit nibble flags and the nibbles present
  int coefficient;       // the single coefficient the mask selects
  int recordIndex;       // where the coarse group keeps it
};

class CoarseMasks : public ::testing::TestWithParam<MaskCase> {};

// The DC and the coefficient are both 3, and all 16 coarse values are compared, so a misplaced or
// duplicated coefficient fails as well as a missing one.
TEST_P(CoarseMasks, PlacesTheCoefficient) {
  BitWriter w;
  w.putBits("1");  // the ignored bit may be set
  w.putBits(GetParam().maskBits);
  w.putBits("00000011 1100");  // DC 3, then +3
  const std::vector<int16_t> y = DecodeOneBlock(w.bytes());
  for (int i = 0; i < 16; ++i) {
    const int expected = i == 0 ? 3 : (i == GetParam().recordIndex ? 3 : 0);
    EXPECT_EQ(expected, y[i]) << "record value " << i;
  }
}

// In 0100 0001 the flags pick the nibble of coefficients 4 to 7 and its lowest bit picks 7, which
// is kept at (7 % 4) * 4 + 7 / 4 = 13.
INSTANTIATE_TEST_SUITE_P(Nibbles, CoarseMasks,
                         ::testing::Values(MaskCase{"1000 0100", 1, 4}, MaskCase{"0100 1000", 4, 1},
                                           MaskCase{"0100 0100", 5, 5}, MaskCase{"0100 0001", 7, 13},
                                           MaskCase{"0010 1000", 8, 2}, MaskCase{"0001 1000", 12, 3},
                                           MaskCase{"0001 0001", 15, 15}));

// The level-3 group behind the DC acts as a marker: if the reader took a value for mask bit 15, it
// would consume the start of that group and coefficient 15 would not come out as 1.
TEST(CodeSyntax, NoValueFollowsTheDcWhateverItsMaskBit) {
  BitWriter w;
  w.putBits("0 1000 1000 11111111");  // mask bit 15 set: still no value follows the DC
  w.putBits("1 0001 0001 00");        // level-3 H band: coefficient 15 = +1
  const std::vector<int16_t> y = DecodeOneBlock(w.bytes());
  EXPECT_EQ(255, y[0]);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(0, y[i]);
  EXPECT_EQ(1, y[ondrel::kGroupH + ondrel::kLevel3 + 15]);
}

// Only 13 bits are given here. The flags of the band groups come from the bits after them, which
// must read as 0 for the groups to count as absent.
TEST(CodeSyntax, AbsentGroupsClearTheirCoefficients) {
  BitWriter w;
  w.putBits("0 0000 01000000");
  std::vector<int16_t> y(ondrel::kRecordValues, 0x5555);
  const std::vector<uint8_t> padded = Padded(w.bytes());
  ASSERT_EQ(0, DecodeStream(padded.data(), y.data(), nullptr, nullptr, 0, 0, 32, 32));
  EXPECT_EQ(64, y[0]);
  for (int band : {ondrel::kGroupH, ondrel::kGroupV, ondrel::kGroupD}) {
    // A band holds 16 + 64 + 256 = 336 coefficients over its levels 3, 2 and 1. The 0x5555 fill
    // separates a cleared coefficient from one the decoder did not touch.
    for (int i = 0; i < 336; ++i) {
      // Positions 9 and 137 of level-1 bands are never written.
      const bool unwritten = i == ondrel::kLevel1 + 9 || i == ondrel::kLevel1 + 137;
      EXPECT_EQ(unwritten ? 0x5555 : 0, y[band + i]) << band << " " << i;
    }
  }
}

// The stream interleaves luma, U and V block by block, so chroma has to be parsed to find the next
// luma block even when it is not kept.
TEST(CodeSyntax, ChromaIsReadAndDroppedUnlessStored) {
  BlockCoefficients luma;
  luma.coarse[0] = 10;
  luma.level1[2][255] = -4;
  BlockCoefficients u;
  u.coarse = {20, 1, 2, 3};
  u.level1[1][0] = 5;
  BlockCoefficients v;
  v.coarse[0] = 30;
  v.level2[0][63] = 9;
  std::vector<BlockCoefficients> lumaBlocks(2, luma), uBlocks(2, u), vBlocks(2, v);
  // The DC of the second luma block differs from the first, so reading the first block twice would
  // not pass.
  lumaBlocks[1].coarse[0] = 11;
  const std::vector<uint8_t> stream = Padded(ondrel::testing::WriteFrameStream(lumaBlocks, uBlocks, vBlocks));

  // The chroma records start at 7, which is neither of the DCs in the stream (20 and 30), so an
  // unwanted store is visible.
  std::vector<int16_t> y(2 * ondrel::kRecordValues), cu(2 * ondrel::kRecordValues, 7), cv(2 * ondrel::kRecordValues, 7);
  // With store 0 or 2 the chroma records must keep their fill; the call further down with store 1
  // fills them.
  for (int store : {0, 2}) {
    ASSERT_EQ(0, DecodeStream(stream.data(), y.data(), cu.data(), cv.data(), 1, store, 64, 32));
    EXPECT_EQ(11, y[ondrel::kRecordValues]) << "the second luma block follows both chroma blocks";
    EXPECT_EQ(7, cu[0]);
    EXPECT_EQ(7, cv[0]);
  }
  ASSERT_EQ(0, DecodeStream(stream.data(), y.data(), cu.data(), cv.data(), 1, 1, 64, 32));
  EXPECT_EQ(20, cu[0]);
  EXPECT_EQ(1, cu[4]);
  EXPECT_EQ(5, cu[ondrel::kGroupV + ondrel::kLevel1]);
  // The last coefficients are checked in the second block of V and of luma, so they come out right
  // only if everything before them was consumed to the exact bit.
  EXPECT_EQ(9, cv[ondrel::kRecordValues + ondrel::kGroupH + ondrel::kLevel2 + 63]);
  EXPECT_EQ(-4, y[ondrel::kRecordValues + ondrel::kGroupD + ondrel::kLevel1 + 255]);
}

}  // namespace
}  // namespace ondrel_tests
