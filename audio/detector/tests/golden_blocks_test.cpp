// Blocks worked out by hand from the coder: a remaining difference equal to
// the step leaves its bit clear, and the state runs on from block to block.
#include <gtest/gtest.h>

#include "converter_fixture.h"

namespace tellam_tests {
namespace {

struct GoldenCase {
  const char* name;
  int32_t bits;
  Bytes pcm;
  Bytes block;
};

// Header bytes: version 1, bits, code bytes, predictor, step index, 0.
const GoldenCase kGolden[] = {
    // 7 against step 7 sets no 4; 4 against 3 sets 2 and 1 (IMA's >= would give 04 00).
    {"equal_step_leaves_bit_clear", 16, Pcm16({0, 0, 7, 7}),
     {1, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x00, 0, 0, 0x00, 0x13}},
    {"negative_differences", 16, Pcm16({0, 0, -7, -7}),
     {1, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x00, 0, 0, 0x00, 0x9B}},
    // The jump 100 -> 120 seeds index 11 (step 21, the least of at least 20).
    {"seeded_step_index", 16, Pcm16({100, 120, 130, 90}),
     {1, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0, 100, 0, 11, 0, 0x30, 0xF3}},
    // Bytes 128 and 127 are -1 and 255; n counts two 8-bit samples a byte.
    {"eight_bit", 8, {128, 128, 127, 127},
     {1, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x00, 0x77}},
};

TEST(GoldenBlocks, EncodeBitExact) {
  for (const GoldenCase& c : kGolden) {
    SCOPED_TRACE(c.name);
    Converter converter = MakeConverter(c.bits);
    EXPECT_EQ(c.block, Encode(*converter, c.pcm));
  }
}

TEST(GoldenBlocks, LaterBlockStartsWhereThePreviousEnded) {
  Converter converter = MakeConverter(16);
  ASSERT_FALSE(Encode(*converter, Pcm16({0, 0, 7, 7})).empty());
  // The first block ended at predictor 5, step index 0; no new seed.
  const Bytes expected{1, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0x01, 0x00};
  EXPECT_EQ(expected, Encode(*converter, Pcm16({7, 7, 7, 7})));
  // fDeinitialize and fInitialize seed again from the next first sample.
  ASSERT_EQ(0, converter->fDeinitialize());
  ASSERT_EQ(0, converter->fInitialize(16, 0));
  const Bytes reseeded = Encode(*converter, Pcm16({-300, -300, 0, 0}));
  ASSERT_EQ(18u, reseeded.size());
  EXPECT_EQ(static_cast<uint8_t>(-300 & 0xFF), reseeded[12]);
  EXPECT_EQ(static_cast<uint8_t>((-300 >> 8) & 0xFF), reseeded[13]);
  EXPECT_EQ(0, reseeded[14]);
}

TEST(GoldenBlocks, DecodeBitExact) {
  Converter converter = MakeConverter(16);
  // 00 13 from predictor 0 reads back as 0, 0, 4, 5 (the encoder's own reconstruction).
  const Bytes block = kGolden[0].block;
  Bytes pcm(8);
  ASSERT_EQ(0, converter->fDecodeRaw(block.data(), static_cast<int32_t>(block.size()), pcm.data(), 8));
  EXPECT_EQ(Pcm16({0, 0, 4, 5}), pcm);
  // The 8-bit block comes back as the very bytes it was made from.
  const Bytes eight = kGolden[3].block;
  Bytes bytes(4);
  ASSERT_EQ(0, converter->fDecodeRaw(eight.data(), static_cast<int32_t>(eight.size()), bytes.data(), 4));
  EXPECT_EQ(kGolden[3].pcm, bytes);
}

TEST(EightBitMapping, BothDirections) {
  struct Pair {
    uint8_t byte;
    int16_t sample;
  };
  for (const Pair& p : {Pair{128, -1}, Pair{0, 32767}, Pair{255, -32513}, Pair{127, 255}}) {
    EXPECT_EQ(p.sample, tellam::SampleFromByte(p.byte)) << int{p.byte};
    EXPECT_EQ(p.byte, tellam::ByteFromSample(p.sample)) << p.sample;
  }
  EXPECT_EQ(255, tellam::ByteFromSample(-32768));
  EXPECT_EQ(128, tellam::ByteFromSample(-256)) << "the shift rounds down";
  EXPECT_EQ(127, tellam::ByteFromSample(0));
}

}  // namespace
}  // namespace tellam_tests
