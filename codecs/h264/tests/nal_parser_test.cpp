// The NAL header parser on hand-made units: emulation-prevention bytes,
// constraint flags, high profiles, and slices read against the parameter
// sets their ids name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "nal_parser.h"

namespace fennick_tests {
namespace {

using fennick::NalUnit;
using fennick::ParameterSetTables;
using Bytes = std::vector<uint8_t>;

// Builds a unit's payload bit by bit, most significant bit first. unit() adds the closing bits to
// the writer itself, so it is called once, after the last field.
class RbspWriter {
 public:
  void bits(uint32_t value, int count) {
    for (int b = count - 1; b >= 0; --b) bit((value >> b) & 1);
  }
  void ue(uint32_t value) {
    // Exp-Golomb: value + 1 in binary, after as many zeros as it has bits beyond the first. For 5
    // the code is 6, binary 110, so length is 2 and 00110 is written.
    const uint64_t code = uint64_t{value} + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    bits(0, length);
    bits(static_cast<uint32_t>(code), length + 1);
  }
  // Signed values alternate around zero: 1 maps to 1, -1 to 2, 2 to 3.
  void se(int32_t value) { ue(value > 0 ? static_cast<uint32_t>(2 * value - 1) : static_cast<uint32_t>(-2 * value)); }
  // Stop bit, padding, escaping of every 00 00 0x with x <= 3, start code and header.
  Bytes unit(uint8_t header, bool longStartCode = true) {
    bit(1);
    while (count_ % 8) bit(0);
    Bytes out = longStartCode ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
    out.push_back(header);
    int zeros = 0;
    for (uint8_t byte : bytes_) {
      // The run of zeros starts again after an inserted 3, and the byte that follows counts
      // towards the new run: 00 00 00 05 becomes 00 00 03 00 05.
      if (zeros >= 2 && byte <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(byte);
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  void bit(uint32_t b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
  Bytes bytes_;
  size_t count_ = 0;
};

// The defaults describe 44 by 36 macroblocks of 16 pixels, which is 704x576.
struct SpsSpec {
  uint32_t profile = 66;
  uint32_t constraints = 0;
  uint32_t id = 0;
  uint32_t log2MaxFrameNumMinus4 = 0;
  uint32_t widthMbs = 44;
  uint32_t heightMbs = 36;
  bool scalingMatrix = false;
};

Bytes MakeSps(const SpsSpec& spec) {
  RbspWriter w;
  w.bits(spec.profile, 8);
  w.bits(spec.constraints, 8);
  w.bits(30, 8);
  w.ue(spec.id);
  // Of the profiles used here, these carry the chroma format, bit depth and scaling fields; for
  // the others the SPS goes straight on to the frame_num size.
  if (spec.profile == 100 || spec.profile == 244 || spec.profile == 118) {
    w.ue(1);  // 4:2:0
    w.ue(0);
    w.ue(0);
    w.bits(0, 1);
    w.bits(spec.scalingMatrix ? 1 : 0, 1);
    if (spec.scalingMatrix) {
      w.bits(1, 1);  // first list present
      // The first delta of 8 on the starting scale of 8 gives 16 and the zeros keep it, so the
      // list is flat but written out in full.
      for (int j = 0; j < 16; ++j) w.se(j == 0 ? 8 : 0);
      w.bits(0, 7);
    }
  }
  w.ue(spec.log2MaxFrameNumMinus4);
  w.ue(0);  // poc type 0
  w.ue(12);  // log2 max poc lsb 16
  w.ue(1);
  w.bits(0, 1);
  w.ue(spec.widthMbs - 1);
  w.ue(spec.heightMbs - 1);
  w.bits(1, 1);  // frame_mbs_only
  w.bits(1, 1);
  w.bits(1, 1);  // cropping: 8 rows off the bottom of 1088
  w.ue(0);
  w.ue(0);
  w.ue(0);
  // The offset counts pairs of rows: 68 * 16 = 1088, less 4 * 2, gives 1080.
  w.ue(spec.heightMbs == 68 ? 4 : 0);
  w.bits(0, 1);
  return w.unit(0x67);
}

Bytes MakePps(uint32_t id, uint32_t spsId) {
  RbspWriter w;
  w.ue(id);
  w.ue(spsId);
  w.bits(0, 2);
  w.ue(0);
  w.ue(0);
  w.ue(0);
  w.bits(0, 3);
  w.se(0);
  w.se(0);
  w.se(0);
  w.bits(0, 3);
  return w.unit(0x68);
}

// frameNumBits must be log2MaxFrameNumMinus4 + 4 of the SPS reached through ppsId, and the 16 bits
// of pocLsb match what MakeSps declares; otherwise the fields are read from the wrong place.
Bytes MakeSlice(uint32_t ppsId, uint32_t frameNum, int frameNumBits, uint32_t pocLsb, bool idr) {
  RbspWriter w;
  w.ue(0);
  w.ue(idr ? 7 : 5);
  w.ue(ppsId);
  w.bits(frameNum, frameNumBits);
  if (idr) w.ue(3);
  w.bits(pocLsb, 16);
  w.bits(0, 8);  // the rest of the header, not read
  return w.unit(idr ? 0x65 : 0x41);
}

// Puts each parsed set in the tables under its own id, so the tests go SPS, PPS, slice, the order
// in which a slice's ids can be resolved.
bool Parse(const Bytes& bytes, ParameterSetTables& tables, NalUnit& unit) {
  if (!fennick::ParseNalUnit(bytes, tables, unit)) return false;
  if (unit.type == 7) tables.sps[unit.sps.id] = unit.sps;
  if (unit.type == 8) tables.pps[unit.pps.id] = unit.pps;
  return true;
}

struct SpsCase {
  std::string name;
  SpsSpec spec;
  uint32_t width;
  uint32_t height;
};

class SpsCases : public ::testing::TestWithParam<SpsCase> {};

TEST_P(SpsCases, ParseWithTheirSize) {
  ParameterSetTables tables;
  NalUnit unit;
  ASSERT_TRUE(Parse(MakeSps(GetParam().spec), tables, unit));
  EXPECT_EQ(7, unit.type);
  EXPECT_EQ(GetParam().width, unit.sps.width);
  EXPECT_EQ(GetParam().height, unit.sps.height);
}

// 0x0C sets constraint_set4 and constraint_set5 alone. The case names become part of the test
// names, so they hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Profiles, SpsCases,
    ::testing::Values(SpsCase{"baseline", {}, 704, 576},
                      SpsCase{"constraint_set4_and_5", {.profile = 77, .constraints = 0x0C}, 704, 576},
                      SpsCase{"all_reserved_bits", {.profile = 77, .constraints = 0xFF}, 704, 576},
                      SpsCase{"high", {.profile = 100, .widthMbs = 120, .heightMbs = 68}, 1920, 1080},
                      SpsCase{"high_scaling_lists", {.profile = 100, .scalingMatrix = true}, 704, 576},
                      SpsCase{"high_444", {.profile = 244}, 704, 576},
                      SpsCase{"stereo_high", {.profile = 118}, 704, 576}),
    [](const auto& info) { return info.param.name; });

TEST(NalParser, EmulationPreventionBytesAreNotData) {
  ParameterSetTables tables;
  NalUnit unit;
  ASSERT_TRUE(Parse(MakeSps({.log2MaxFrameNumMinus4 = 12}), tables, unit));
  ASSERT_TRUE(Parse(MakePps(0, 0), tables, unit));
  // frame_num 0 in 16 bits then poc lsb 5: the RBSP holds 00 00 00, escaped as 00 00 03 00.
  const Bytes slice = MakeSlice(0, 0, 16, 5, false);
  const uint8_t escape[] = {0, 0, 3};
  // The payload starts 9A 00 00 00 0A, so the third zero needs the escape. Without this check the
  // test could pass on a slice that has none.
  ASSERT_NE(slice.end(), std::search(slice.begin(), slice.end(), std::begin(escape), std::end(escape)));
  ASSERT_TRUE(Parse(slice, tables, unit));
  EXPECT_TRUE(unit.slice.complete);
  EXPECT_EQ(0u, unit.slice.frameNum);
  EXPECT_EQ(5u, unit.slice.picOrderCntLsb);
}

TEST(NalParser, SlicesUseTheParameterSetsTheirIdsName) {
  ParameterSetTables tables;
  NalUnit unit;
  ASSERT_TRUE(Parse(MakeSps({.id = 0, .log2MaxFrameNumMinus4 = 0}), tables, unit));
  ASSERT_TRUE(Parse(MakeSps({.id = 1, .log2MaxFrameNumMinus4 = 4}), tables, unit));
  ASSERT_TRUE(Parse(MakePps(0, 0), tables, unit));
  ASSERT_TRUE(Parse(MakePps(1, 1), tables, unit));
  ASSERT_TRUE(Parse(MakeSlice(0, 9, 4, 1234, true), tables, unit));
  EXPECT_EQ(9u, unit.slice.frameNum);
  EXPECT_EQ(3u, unit.slice.idrPicId);
  EXPECT_EQ(1234u, unit.slice.picOrderCntLsb);
  // 200 needs the 8 bits of SPS 1; read with the 4 bits of SPS 0, frame_num would come out as 12.
  ASSERT_TRUE(Parse(MakeSlice(1, 200, 8, 77, false), tables, unit));
  EXPECT_EQ(200u, unit.slice.frameNum);
  EXPECT_EQ(77u, unit.slice.picOrderCntLsb);
}

TEST(NalParser, SliceWithUnknownParameterSetsIsKeptButIncomplete) {
  ParameterSetTables tables;
  NalUnit unit;
  // The tables are empty, so the size of frame_num is unknown. The PPS id comes before it and can
  // still be read.
  ASSERT_TRUE(Parse(MakeSlice(4, 1, 4, 0, true), tables, unit));
  EXPECT_EQ(5, unit.type);
  EXPECT_FALSE(unit.slice.complete);
  EXPECT_EQ(4u, unit.slice.ppsId);
}

TEST(NalParser, BrokenUnitsAreRefused) {
  ParameterSetTables tables;
  NalUnit unit;
  EXPECT_FALSE(fennick::ParseNalUnit(Bytes{0, 0, 1, 0xE7, 0x42}, tables, unit)) << "forbidden bit";
  EXPECT_FALSE(fennick::ParseNalUnit(Bytes{1, 2, 3, 4, 5}, tables, unit)) << "no start code";
  Bytes sps = MakeSps({});
  // Keeps the start code, the header and the profile, constraint and level bytes; the SPS id is
  // already missing.
  sps.resize(8);
  EXPECT_FALSE(fennick::ParseNalUnit(sps, tables, unit)) << "truncated SPS";
  // Without a 1 bit an Exp-Golomb code never ends, so not even the PPS id can be read.
  EXPECT_FALSE(fennick::ParseNalUnit(Bytes{0, 0, 1, 0x68, 0x00, 0x00, 0x00}, tables, unit)) << "PPS of zeros";
}

TEST(NalParser, SamePictureTest) {
  fennick::SliceFields a;
  a.complete = true;
  a.frameNum = 3;
  a.picOrderCntLsb = 6;
  a.nalRefIdc = 2;
  fennick::SliceFields b = a;
  b.firstMb = 100;
  EXPECT_TRUE(fennick::SamePicture(b, a));
  b.nalRefIdc = 1;
  // Only zero against non-zero counts for nalRefIdc: 2 and 1 are one picture, 2 and 0 are not.
  EXPECT_TRUE(fennick::SamePicture(b, a)) << "both non-zero";
  b.nalRefIdc = 0;
  EXPECT_FALSE(fennick::SamePicture(b, a));
  b = a;
  b.picOrderCntLsb = 8;
  EXPECT_FALSE(fennick::SamePicture(b, a));
  b = a;
  b.frameNum = 4;
  EXPECT_FALSE(fennick::SamePicture(b, a));
  a.idr = b.idr = true;
  b = a;
  b.idrPicId = 1;
  EXPECT_FALSE(fennick::SamePicture(b, a));
}

}  // namespace
}  // namespace fennick_tests
