// The vector converters against the scalar reference on random rows of many
// widths and both source byte orders, with every buffer ending at a guard
// page; Y0 U Y1 V sources against their U Y0 V Y1 copies; and the reference
// itself against the averaging and filter rules written out per pixel group.
#include "pixel_converters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guarded_buffer.h"

namespace {

using glimmet::Engine;
using glimmet::FieldMerge;
using glimmet::PackedOrder;
using glimmet::RowConverter;
using glimmet::SourceRows;
using glimmet::TargetRows;
using glimmet_test::GuardedBuffer;

// 4 mod 8, odd, 1, whole steps and a few large ones.
const uint32_t kWidths[] = {1, 2, 3, 4, 5, 7, 8, 12, 15, 16, 17, 20, 28, 31, 33, 36, 44, 63, 64, 65, 100, 356, 720, 723};
// More than one row makes the converters step by their strides, while a single row leaves no
// following row to absorb a write past the row's end.
const uint32_t kHeights[] = {1, 2, 3, 5};

const RowConverter kConverters[] = {RowConverter::CopyPacked,    RowConverter::GreyToPacked,
                                    RowConverter::DecimateGrey,  RowConverter::HalvePacked,
                                    RowConverter::QuarterPacked, RowConverter::HalveGrey,
                                    RowConverter::QuarterGrey};

const PackedOrder kOrders[] = {PackedOrder::Uyvy, PackedOrder::Yuy2};

// Random source rows, in `sourceOrder` or, with `swapped`, first turned into the other order.
std::vector<uint8_t> Convert(RowConverter converter, uint32_t width, uint32_t rows, PackedOrder sourceOrder,
                             PackedOrder order, Engine engine, uint32_t seed, bool swapped = false) {
  // Both strides equal the bytes a row needs, so the rows are packed without padding and the last
  // one ends exactly at the guard page. A converter that loads or stores a whole vector step
  // beyond the width faults there.
  const size_t in = glimmet::SourceRowBytes(converter, width);
  const size_t out = glimmet::TargetRowBytes(converter, width);
  GuardedBuffer source(in * rows);
  GuardedBuffer target(out * rows);
  source.fillRandom(seed);
  // Swapping after the random fill keeps the picture the same for a given seed: Yuy2 with
  // `swapped` and Uyvy without it describe identical pixels, so their outputs can be compared
  // directly.
  if (swapped) source.swapBytePairs();
  // Both engines start from the same known pattern, so a byte that only one of them writes shows
  // up as a difference, unless the value written happens to be 0xEE.
  target.fill(0xEE);
  EXPECT_TRUE(glimmet::ConvertRows(converter, {source.cspan(), in}, sourceOrder, {target.span(), out}, width, rows,
                                   order, engine));
  return {target.data(), target.data() + target.size()};
}

// `what` is the converter's or merge's enum number, except in the luma-first merge test, where it
// is the filter flag, 0 or 1.
std::string Trace(int what, PackedOrder sourceOrder, PackedOrder order, uint32_t width, uint32_t rows) {
  return "converter/merge " + std::to_string(what) + " source order " + std::to_string(static_cast<int>(sourceOrder)) +
         " order " + std::to_string(static_cast<int>(order)) + " width " + std::to_string(width) + " rows " +
         std::to_string(rows);
}

// The scalar engine is the expected side. Both calls of a pair take the same seed and so convert
// the same bytes, and the seed moves on for each combination so that no two share their input by
// design.
TEST(PixelConverters, VectorBodyEqualsScalarReferenceAtEveryWidth) {
  uint32_t seed = 1;
  for (const RowConverter converter : kConverters) {
    for (const PackedOrder sourceOrder : kOrders) {
      for (const PackedOrder order : kOrders) {
        for (const uint32_t width : kWidths) {
          for (const uint32_t rows : kHeights) {
            ++seed;
            SCOPED_TRACE(Trace(static_cast<int>(converter), sourceOrder, order, width, rows));
            EXPECT_EQ(Convert(converter, width, rows, sourceOrder, order, Engine::Simd, seed),
                      Convert(converter, width, rows, sourceOrder, order, Engine::Scalar, seed));
          }
        }
      }
    }
  }
}

// Y0 U Y1 V rows give what the same rows given as U Y0 V Y1 give, on either engine.
TEST(PixelConverters, LumaFirstSourceConvertsAsItsSwappedCopy) {
  uint32_t seed = 3;
  // Only the converters with packed input are listed, because a grey source has one byte per pixel
  // and no byte order to swap.
  for (const RowConverter converter :
       {RowConverter::CopyPacked, RowConverter::HalvePacked, RowConverter::QuarterPacked}) {
    for (const PackedOrder order : kOrders) {
      for (const Engine engine : {Engine::Scalar, Engine::Simd}) {
        for (const uint32_t width : kWidths) {
          ++seed;
          SCOPED_TRACE(Trace(static_cast<int>(converter), PackedOrder::Yuy2, order, width, 3) + " engine " +
                       std::to_string(static_cast<int>(engine)));
          EXPECT_EQ(Convert(converter, width, 3, PackedOrder::Yuy2, order, engine, seed, true),
                    Convert(converter, width, 3, PackedOrder::Uyvy, order, engine, seed));
        }
      }
    }
  }
}

// Merges two random fields into a frame of twice their rows and returns the frame's bytes. Fields
// and frame have no row padding, so each of the three buffers ends at its guard page.
std::vector<uint8_t> Merge(FieldMerge merge, bool filtered, uint32_t width, uint32_t fieldRows,
                           PackedOrder fieldOrder, PackedOrder order, Engine engine, uint32_t seed,
                           bool swapped = false) {
  // Bytes per pixel differ by side: only Packed reads two, and only Grey writes one. With
  // GreyToPacked, width 20 and 3 field rows, a field is 20 * 3 = 60 bytes and the frame 40 * 6 =
  // 240.
  const size_t in = merge == FieldMerge::Packed ? 2 * size_t{width} : width;
  const size_t out = merge == FieldMerge::Grey ? size_t{width} : 2 * size_t{width};
  GuardedBuffer one(in * fieldRows), two(in * fieldRows), frame(out * 2 * fieldRows);
  one.fillRandom(seed);
  two.fillRandom(seed + 1000);
  // Neighbouring rows close to each other so that both filter branches run.
  for (size_t i = 0; i < two.size(); ++i) {
    // A sample equal to the one above it lies within the range of its neighbours and is mostly
    // kept by the filter. The other two thirds stay random and often fall outside, which takes the
    // replacing branch.
    if (i % 3 == 0) two.data()[i] = one.data()[i];
  }
  // The swap has to come after the copying above. Done earlier, every third byte would be copied
  // at positions that belong to other samples, and the swapped fields would no longer hold the
  // same picture as the plain ones.
  if (swapped) {
    one.swapBytePairs();
    two.swapBytePairs();
  }
  frame.fill(0xEE);
  const SourceRows f1{one.cspan(), in}, f2{two.cspan(), in};
  const TargetRows f{frame.span(), out};
  const bool done =
      filtered ? glimmet::MergeFieldsFiltered(merge, f1, f2, fieldOrder, f, width, fieldRows, order, engine)
               : glimmet::MergeFieldsPlain(merge, f1, f2, fieldOrder, f, width, fieldRows, order, engine);
  EXPECT_TRUE(done);
  return {frame.data(), frame.data() + frame.size()};
}

TEST(PixelConverters, VectorMergesEqualScalarReference) {
  uint32_t seed = 7;
  for (const FieldMerge merge : {FieldMerge::Packed, FieldMerge::Grey, FieldMerge::GreyToPacked}) {
    for (const bool filtered : {false, true}) {
      for (const PackedOrder fieldOrder : kOrders) {
        for (const PackedOrder order : kOrders) {
          for (const uint32_t width : kWidths) {
            // One field row is the edge case for the filter: that row is also the last, has no
            // first-field row below it, and goes through unfiltered. With more rows, all but the
            // last are filtered.
            for (const uint32_t rows : {1u, 2u, 3u, 6u}) {
              ++seed;
              SCOPED_TRACE(Trace(static_cast<int>(merge), fieldOrder, order, width, rows));
              EXPECT_EQ(Merge(merge, filtered, width, rows, fieldOrder, order, Engine::Simd, seed),
                        Merge(merge, filtered, width, rows, fieldOrder, order, Engine::Scalar, seed));
            }
          }
        }
      }
    }
  }
}

TEST(PixelConverters, LumaFirstFieldsMergeAsTheirSwappedCopies) {
  uint32_t seed = 11;
  for (const bool filtered : {false, true}) {
    for (const PackedOrder order : kOrders) {
      for (const Engine engine : {Engine::Scalar, Engine::Simd}) {
        for (const uint32_t width : kWidths) {
          ++seed;
          SCOPED_TRACE(Trace(filtered, PackedOrder::Yuy2, order, width, 3) + " engine " +
                       std::to_string(static_cast<int>(engine)));
          EXPECT_EQ(Merge(FieldMerge::Packed, filtered, width, 3, PackedOrder::Yuy2, order, engine, seed, true),
                    Merge(FieldMerge::Packed, filtered, width, 3, PackedOrder::Uyvy, order, engine, seed));
        }
      }
    }
  }
}

// Halving averages the two U, the two V and each pair of neighbouring Y separately, and truncates.
// In the first group U is (10 + 13) / 2 = 11 and the first Y is (20 + 41) / 2 = 30. The second
// group has sums such as 255 + 254 = 509, which do not fit in a byte, so an average taken in eight
// bits would give a wrong value instead of 254.
TEST(PixelConverters, PackedHalvingAveragesEachGroupOfFourPixels) {
  // Two groups: U0 Y0 V0 Y1 U1 Y2 V1 Y3.
  const std::vector<uint8_t> row = {10, 20, 30, 41, 13, 100, 34, 201, 255, 255, 255, 254, 0, 1, 2, 3};
  std::vector<uint8_t> out(8);
  ASSERT_TRUE(glimmet::ConvertRows(RowConverter::HalvePacked, {row, row.size()}, PackedOrder::Uyvy, {out, out.size()},
                                   8, 1, PackedOrder::Uyvy, Engine::Simd));
  const std::vector<uint8_t> expected = {(10 + 13) / 2, (20 + 41) / 2, (30 + 34) / 2, (100 + 201) / 2,
                                         (255 + 0) / 2, (255 + 254) / 2, (255 + 2) / 2, (1 + 3) / 2};
  EXPECT_EQ(out, expected);
}

TEST(PixelConverters, QuarteringAveragesPairsOfPairsWithTruncation) {
  // Eight packed pixels: U = (((U0+U1)>>1) + ((U2+U3)>>1)) >> 1 over the four U bytes.
  std::vector<uint8_t> row(16);
  const uint8_t u[4] = {1, 2, 4, 7}, v[4] = {9, 0, 255, 254}, y[8] = {1, 2, 3, 5, 255, 254, 0, 3};
  // Each turn writes one U Y V Y group of two pixels, so four turns fill the 16 bytes, with each
  // chroma byte shared by its two pixels.
  for (int k = 0; k < 4; ++k) {
    row[4 * k] = u[k];
    row[4 * k + 1] = y[2 * k];
    row[4 * k + 2] = v[k];
    row[4 * k + 3] = y[2 * k + 1];
  }
  std::vector<uint8_t> out(4);
  ASSERT_TRUE(glimmet::ConvertRows(RowConverter::QuarterPacked, {row, row.size()}, PackedOrder::Uyvy, {out, out.size()},
                                   8, 1, PackedOrder::Uyvy, Engine::Simd));
  // The order of truncation matters. For 255, 254, 0, 3 the pairs give 254 and 1, and their mean
  // is 127, whereas dividing the whole sum of 512 by 4 would give 128. An implementation that sums
  // all four first fails on this group.
  const auto q = [](int a, int b, int c, int d) { return static_cast<uint8_t>((((a + b) >> 1) + ((c + d) >> 1)) >> 1); };
  EXPECT_EQ(out, (std::vector<uint8_t>{q(1, 2, 4, 7), q(1, 2, 3, 5), q(9, 0, 255, 254), q(255, 254, 0, 3)}));

  // Grey quartering follows the same rule on four neighbouring pixels, so eight bytes become two:
  // 3 from the first group and 127 from the second.
  const std::vector<uint8_t> grey = {1, 2, 4, 7, 255, 254, 0, 3};
  std::vector<uint8_t> greyOut(2);
  ASSERT_TRUE(glimmet::ConvertRows(RowConverter::QuarterGrey, {grey, grey.size()}, PackedOrder::Uyvy,
                                   {greyOut, greyOut.size()}, 8, 1, PackedOrder::Uyvy, Engine::Simd));
  EXPECT_EQ(greyOut, (std::vector<uint8_t>{q(1, 2, 4, 7), q(255, 254, 0, 3)}));
}

TEST(PixelConverters, GreyOutputsCarryNeutralChromaInTheAskedOrder) {
  const std::vector<uint8_t> grey = {10, 11, 12, 13};
  std::vector<uint8_t> out(8);
  // The source order argument has no bearing on grey input. Only the target order decides on which
  // side of each luma byte the neutral 0x80 goes, as the second call shows with the bytes
  // exchanged.
  ASSERT_TRUE(glimmet::ConvertRows(RowConverter::GreyToPacked, {grey, 4}, PackedOrder::Uyvy, {out, 8}, 4, 1,
                                   PackedOrder::Uyvy, Engine::Simd));
  EXPECT_EQ(out, (std::vector<uint8_t>{0x80, 10, 0x80, 11, 0x80, 12, 0x80, 13}));
  ASSERT_TRUE(glimmet::ConvertRows(RowConverter::GreyToPacked, {grey, 4}, PackedOrder::Uyvy, {out, 8}, 4, 1,
                                   PackedOrder::Yuy2, Engine::Simd));
  EXPECT_EQ(out, (std::vector<uint8_t>{10, 0x80, 11, 0x80, 12, 0x80, 13, 0x80}));
  // Four grey pixels become two packed ones of two bytes each, hence a target row of 4 bytes.
  std::vector<uint8_t> half(4);
  ASSERT_TRUE(glimmet::ConvertRows(RowConverter::DecimateGrey, {grey, 4}, PackedOrder::Uyvy, {half, 4}, 4, 1,
                                   PackedOrder::Uyvy, Engine::Simd));
  EXPECT_EQ(half, (std::vector<uint8_t>{0x80, 10, 0x80, 12}));
}

// `above` and `below` are neighbouring rows of field 1, and `middle` is the field 2 row that the
// merge places between them in the frame.
struct FilterCase {
  uint8_t above, middle, below, expected;
};

// Grey fields of width 32 (a whole vector step and a scalar tail) hold the
// case in every column; field 2's first row is the filtered one.
uint8_t FilteredSample(const FilterCase& c, Engine engine, uint32_t width) {
  // Two field rows are the least that lets field 2's first row be filtered, since it needs a
  // first-field row below it. Field 2's second row stays 0; it lands in frame row 3, which is not
  // looked at here.
  std::vector<uint8_t> one(2 * width), two(2 * width, 0), frame(4 * width);
  std::fill(one.begin(), one.begin() + width, c.above);
  std::fill(one.begin() + width, one.end(), c.below);
  std::fill(two.begin(), two.begin() + width, c.middle);
  EXPECT_TRUE(glimmet::MergeFieldsFiltered(FieldMerge::Grey, {one, width}, {two, width}, PackedOrder::Uyvy,
                                           {frame, width}, width, 2, PackedOrder::Uyvy, engine));
  // All columns hold the same case, so they have to agree whether the vector step or the scalar
  // tail produced them. The result is read from frame row 1, which starts at index `width`.
  for (uint32_t x = 1; x < width; ++x) EXPECT_EQ(frame[width + x], frame[width]);
  return frame[width];
}

TEST(PixelConverters, FilterKeepsSamplesInsideBoundsAndReplacesOthers) {
  // A sample is kept when it is above the lower bound and not above the upper one: 40 stays but 39
  // goes, 206 stays but 207 goes. A replaced sample becomes the mean of its neighbours rounded up,
  // for 200 and 40 (200 + 40 + 1) >> 1 = 120.
  const FilterCase cases[] = {
      {200, 40, 40, 40},    // just above the lower bound 39: kept
      {200, 39, 40, 120},   // at the lower bound: the rounded mean
      {200, 206, 40, 206},  // at the upper bound 206: kept
      {200, 207, 40, 120},  // above it
      {0, 0, 0, 0},         // both bounds 0: replaced by the mean 0
      {0, 9, 0, 0},
      {255, 255, 255, 255},  // the upper bound passes 255
      {10, 11, 13, 11},
      {10, 9, 13, 12},  // lower bound 10: replaced by (10 + 13 + 1) >> 1
  };
  for (const Engine engine : {Engine::Scalar, Engine::Simd}) {
    for (const FilterCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.above) + "/" + std::to_string(c.middle) + "/" + std::to_string(c.below));
      EXPECT_EQ(FilteredSample(c, engine, 37), c.expected);
    }
  }
}

TEST(PixelConverters, PackedFilterKeepsAPixelOnlyWhenBothBytesPass) {
  // Luma passes, chroma fails: both bytes take their own means.
  const uint32_t width = 9;
  // Two field rows of 9 pixels take 2 * 18 = 36 bytes, and the frame's four rows take 72. The odd
  // width leaves pixels over after whole vector steps.
  std::vector<uint8_t> one(4 * width), two(4 * width), frame(8 * width);
  for (uint32_t x = 0; x < width; ++x) {
    one[2 * x] = 100, one[2 * x + 1] = 50;                   // above: chroma, luma
    one[2 * width + 2 * x] = 110, one[2 * width + 2 * x + 1] = 60;  // below
    two[2 * x] = 200, two[2 * x + 1] = 55;                   // chroma out of bounds, luma inside
  }
  for (const Engine engine : {Engine::Scalar, Engine::Simd}) {
    ASSERT_TRUE(glimmet::MergeFieldsFiltered(FieldMerge::Packed, {one, 2 * width}, {two, 2 * width}, PackedOrder::Uyvy,
                                             {frame, 2 * width}, width, 2, PackedOrder::Uyvy, engine));
    for (uint32_t x = 0; x < width; ++x) {
      // The chroma of 200 lies far above its neighbours 100 and 110 and is replaced by (100 + 110
      // + 1) >> 1 = 105.
      EXPECT_EQ(frame[2 * width + 2 * x], 105);
      EXPECT_EQ(frame[2 * width + 2 * x + 1], 55);
    }
  }
}

// Row r of field 2 becomes frame row 2r + 1 and is judged against rows r and r + 1 of field 1. The
// last row has no r + 1, so its 250 passes through although it is far from 100.
TEST(PixelConverters, LastFieldRowIsNeverFiltered) {
  const uint32_t width = 16;
  std::vector<uint8_t> one(2 * width, 100), two(2 * width, 250), frame(4 * width);
  ASSERT_TRUE(glimmet::MergeFieldsFiltered(FieldMerge::Grey, {one, width}, {two, width}, PackedOrder::Uyvy,
                                           {frame, width}, width, 2, PackedOrder::Uyvy, Engine::Simd));
  EXPECT_EQ(frame[1 * width], 100);  // filtered: mean of 100 and 100
  EXPECT_EQ(frame[3 * width], 250);  // last row: as given
}

TEST(PixelConverters, GeometryPastTheBuffersIsRefusedWithoutWriting) {
  std::vector<uint8_t> source(40), target(40, 0xEE);
  // 3 rows of 16 bytes do not fit in 40.
  EXPECT_FALSE(glimmet::ConvertRows(RowConverter::CopyPacked, {source, 16}, PackedOrder::Uyvy, {target, 16}, 8, 3,
                                    PackedOrder::Uyvy, Engine::Simd));
  // Here the total would fit, but a packed row of 8 pixels needs 16 bytes and the source stride is
  // only 8, so the stride itself has to be checked against the width.
  EXPECT_FALSE(glimmet::ConvertRows(RowConverter::CopyPacked, {source, 8}, PackedOrder::Uyvy, {target, 16}, 8, 2,
                                    PackedOrder::Uyvy, Engine::Simd));
  // The two fields of 2 * 16 = 32 bytes fit, but the frame has twice as many rows and needs 64
  // bytes, more than the 40 there are.
  EXPECT_FALSE(glimmet::MergeFieldsFiltered(FieldMerge::Grey, {source, 16}, {source, 16}, PackedOrder::Uyvy,
                                            {target, 16}, 16, 2, PackedOrder::Uyvy, Engine::Simd));
  // The target still holds its fill pattern, so the geometry has to be checked before the first
  // row is written and not while converting.
  EXPECT_EQ(target, std::vector<uint8_t>(40, 0xEE));
}

}  // namespace
