// The converter exports: argument checks, row dropping and the merge with
// and without the filter, in either byte order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glimmet/glimmet_api.h"
#include "guarded_buffer.h"
#include "platform/directdraw.h"
#include "renderer_state.h"

namespace {

using glimmet_test::GuardedBuffer;

TEST(ConverterExports, StretchDropsRowsAndAveragesColumns) {
  struct Case {
    bool packed;
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {{true, 720, 576, 360, 288}, {false, 720, 576, 180, 144}, {true, 36, 9, 9, 3},
                        {false, 13, 4, 3, 4},       {true, 6, 2, 3, 1},          {false, 1920, 1080, 960, 540}};
  for (const Case& c : cases) {
    const size_t bpp = c.packed ? 2 : 1;
    GuardedBuffer source(size_t{c.sw} * c.sh * bpp), target(size_t{c.dw} * c.dh * bpp);
    source.fillRandom(c.sw + c.dh);
    const auto stretch = c.packed ? DDStretchYUV : DDStretchY;
    ASSERT_EQ(stretch(c.sw, c.sh, source.data(), c.dw, c.dh, target.data()), kGlimmetOk);
    // Each output row equals the converted source row k * row.
    const uint32_t k = c.sh / c.dh;
    for (uint32_t r = 0; r < c.dh; ++r) {
      std::vector<uint8_t> one(c.dw * bpp);
      ASSERT_EQ(stretch(c.sw, 1, source.data() + size_t{r} * k * c.sw * bpp, c.dw, 1, one.data()), kGlimmetOk);
      EXPECT_TRUE(std::equal(one.begin(), one.end(), target.data() + size_t{r} * c.dw * bpp)) << "row " << r;
    }
  }
}

TEST(ConverterExports, StretchRefusesBadGeometry) {
  std::vector<uint8_t> source(720 * 576 * 2), target(720 * 576 * 2);
  struct Case {
    uint32_t sw, sh, dw, dh;
    const uint8_t* s;
    uint8_t* d;
  };
  const Case cases[] = {
      {720, 576, 360, 287, source.data(), target.data()},  // height does not divide
      {720, 576, 540, 288, source.data(), target.data()},  // 3/4 of the width
      {720, 576, 360, 0, source.data(), target.data()},    // zero height: no division
      {720, 0, 360, 288, source.data(), target.data()},
      {0, 576, 0, 288, source.data(), target.data()},
      {1, 576, 0, 288, source.data(), target.data()},
      {720, 576, 360, 288, nullptr, target.data()},
      {720, 576, 360, 288, source.data(), nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DDStretchYUV(c.sw, c.sh, c.s, c.dw, c.dh, c.d), kGlimmetInvalidArg);
    EXPECT_EQ(DDStretchY(c.sw, c.sh, c.s, c.dw, c.dh, c.d), kGlimmetInvalidArg);
  }
}

TEST(ConverterExports, CreateFrameInterleavesFieldsAndFiltersOnlyWhenReady) {
  const uint32_t width = 20, rows = 3;
  GuardedBuffer one(2 * width * rows), two(2 * width * rows), frame(4 * width * rows);
  one.fill(100);
  two.fill(250);  // far outside the bounds set by field 1
  glimmet::OverrideVectorUnitForTests(true);

  // Before a start-up the filter bit has no effect.
  ASSERT_NE(DDIsExtMMX(), kGlimmetOk);
  ASSERT_EQ(DDCreateFrameYUV(kGlimmetPacked | kGlimmetDeinterlace, width, rows, one.data(), two.data(), frame.data()),
            kGlimmetOk);
  for (uint32_t r = 0; r < 2 * rows; ++r) EXPECT_EQ(frame.data()[r * 2 * width + 5], r % 2 == 0 ? 100 : 250);

  platform::dd::ResetForTests();
  ASSERT_EQ(InitDDVideo(), kGlimmetOk);
  ASSERT_EQ(DDIsExtMMX(), kGlimmetOk);
  ASSERT_EQ(DDCreateFrameYUV(kGlimmetPacked | kGlimmetDeinterlace, width, rows, one.data(), two.data(), frame.data()),
            kGlimmetOk);
  for (uint32_t r = 0; r < 2 * rows; ++r) {
    // Odd rows are filtered to the mean of 100 and 100, except the last one.
    const uint8_t expected = r % 2 == 0 ? 100 : (r == 2 * rows - 1 ? 250 : 100);
    EXPECT_EQ(frame.data()[r * 2 * width + 5], expected) << r;
  }

  // A processor without the vector unit merges plainly.
  glimmet::OverrideVectorUnitForTests(false);
  ASSERT_EQ(InitDDVideo(), kGlimmetOk);
  EXPECT_NE(DDIsExtMMX(), kGlimmetOk);
  ASSERT_EQ(DDCreateFrameYUV(kGlimmetDeinterlace, width, rows, one.data(), two.data(), frame.data()), kGlimmetOk);
  EXPECT_EQ(frame.data()[width + 3], 250);
  DeinitDDVideo();
  glimmet::OverrideVectorUnitForTests(std::nullopt);
}

// Y0 U Y1 V fields give the frame of their U Y0 V Y1 copies, in Y0 U Y1 V;
// grey fields ignore the flag.
TEST(ConverterExports, CreateFrameKeepsLumaFirstFieldsInTheirOrder) {
  glimmet::OverrideVectorUnitForTests(true);
  platform::dd::ResetForTests();
  ASSERT_EQ(InitDDVideo(), kGlimmetOk);
  ASSERT_EQ(DDIsExtMMX(), kGlimmetOk) << "the filter takes effect";
  for (const uint32_t flags : {kGlimmetPacked, kGlimmetPacked | kGlimmetDeinterlace, 0u, kGlimmetDeinterlace}) {
    for (const uint32_t width : {7u, 20u, 37u}) {
      SCOPED_TRACE("flags " + std::to_string(flags) + " width " + std::to_string(width));
      const uint32_t rows = 4;
      const size_t fieldBytes = size_t{width} * rows * ((flags & kGlimmetPacked) != 0 ? 2 : 1);
      GuardedBuffer one(fieldBytes), two(fieldBytes), frame(2 * fieldBytes);
      GuardedBuffer swappedOne(fieldBytes), swappedTwo(fieldBytes), reference(2 * fieldBytes);
      one.fillRandom(width);
      two.fillRandom(width + 1);
      std::copy_n(one.data(), fieldBytes, swappedOne.data());
      std::copy_n(two.data(), fieldBytes, swappedTwo.data());
      if ((flags & kGlimmetPacked) != 0) {
        swappedOne.swapBytePairs();
        swappedTwo.swapBytePairs();
      }
      ASSERT_EQ(DDCreateFrameYUV(flags | kGlimmetLumaFirst, width, rows, one.data(), two.data(), frame.data()),
                kGlimmetOk);
      ASSERT_EQ(DDCreateFrameYUV(flags, width, rows, swappedOne.data(), swappedTwo.data(), reference.data()),
                kGlimmetOk);
      if ((flags & kGlimmetPacked) != 0) reference.swapBytePairs();
      EXPECT_TRUE(std::equal(frame.data(), frame.data() + frame.size(), reference.data()));
    }
  }
  DeinitDDVideo();
  glimmet::OverrideVectorUnitForTests(std::nullopt);
}

TEST(ConverterExports, CreateFrameRefusesEmptyAndNullArguments) {
  std::vector<uint8_t> a(64), b(64), c(128);
  EXPECT_EQ(DDCreateFrameYUV(0, 0, 2, a.data(), b.data(), c.data()), kGlimmetInvalidArg);
  EXPECT_EQ(DDCreateFrameYUV(0, 8, 0, a.data(), b.data(), c.data()), kGlimmetInvalidArg);
  EXPECT_EQ(DDCreateFrameYUV(0, 8, 2, nullptr, b.data(), c.data()), kGlimmetInvalidArg);
  EXPECT_EQ(DDCreateFrameYUV(0, 8, 2, a.data(), nullptr, c.data()), kGlimmetInvalidArg);
  EXPECT_EQ(DDCreateFrameYUV(0, 8, 2, a.data(), b.data(), nullptr), kGlimmetInvalidArg);
  // A field height of 1 with the filter: the one pair goes through as given.
  EXPECT_EQ(DDCreateFrameYUV(kGlimmetDeinterlace, 8, 1, a.data(), b.data(), c.data()), kGlimmetOk);
}

}  // namespace
