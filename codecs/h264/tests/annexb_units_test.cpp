// Which access units open an MP4 stream and which are sync samples.
#include <gtest/gtest.h>

#include "annexb_units.h"
#include "x264_streams.h"

namespace fennick_tests {
namespace {

const Bytes kSps = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x1E, 0xDA};
const Bytes kPps = {0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80};
const Bytes kAud = {0x00, 0x00, 0x01, 0x09, 0xF0};
// The low five bits of the header are the NAL type and the two above the sign-off bit are
// nal_ref_idc: 0x65 is type 5 (IDR) with 3, 0x41 is type 1 with 2.
Bytes Slice(uint8_t header) { return {0x00, 0x00, 0x01, header, 0x88, 0x84, 0x21, 0xA0}; }

struct UnitCase {
  const char* name;
  Bytes unit;
  bool opens;
  bool key;
};

// The two answers are independent, so the table holds cases where they differ: parameter sets
// before a non-IDR slice open a stream without being key, and a bare IDR slice is key without
// opening one.
TEST(AnnexBUnits, OpeningAndKeyByNalType) {
  // Gives 00 00 00 00 01 67: dropping the first zero of kSps and adding two puts the three-byte
  // start code at offset 2.
  const Bytes spsAt2 = Join({{0x00, 0x00}, {kSps.begin() + 1, kSps.end()}});
  const UnitCase cases[] = {
      {"parameter sets and IDR slice", Join({kSps, kPps, Slice(0x65)}), true, true},
      {"delimiter, parameter sets, IDR", Join({kAud, kSps, kPps, Slice(0x65)}), true, true},
      {"start code after two zeros", Join({spsAt2, kPps, Slice(0x65)}), true, true},
      {"SPS with nal_ref_idc 1", Join({{0x00, 0x00, 0x01, 0x27, 0x42, 0xC0, 0x1E}, kPps, Slice(0x25)}), true, true},
      {"IDR with nal_ref_idc 2", Slice(0x45), false, true},
      {"P slice, nal_ref_idc 2", Slice(0x41), false, false},
      {"P slice, nal_ref_idc 1", Slice(0x21), false, false},
      {"non-reference slice", Slice(0x01), false, false},
      {"parameter sets and a non-IDR I slice", Join({kSps, kPps, Slice(0x61)}), true, false},
      {"delimiter then P slice", Join({kAud, Slice(0x41)}), false, false},
      {"two delimiters before SPS", Join({kAud, kAud, kSps}), false, false},
      {"SEI before SPS", Join({{0x00, 0x00, 0x01, 0x06, 0x05, 0x01, 0x80}, kSps, kPps, Slice(0x65)}), false, true},
      {"too short", {0x00, 0x00, 0x01, 0x67, 0x42}, false, false},
      {"junk before the start code", Join({{0x07}, kSps}), false, false},
      {"no start code", {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x65, 0x88}, false, false},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.opens, fennick::OpensStream(c.unit));
    EXPECT_EQ(c.key, fennick::IsKeyUnit(c.unit));
  }
}

TEST(AnnexBUnits, ParameterSetsTakeOnlySpsAndPps) {
  // The extra zero makes the PPS start code four bytes long, as the one of kSps already is; the
  // delimiter and the slice are left out.
  const Bytes expected = Join({kSps, {0x00}, kPps});
  EXPECT_EQ(expected, fennick::ParameterSets(Join({kAud, kSps, kPps, Slice(0x65)})));
  EXPECT_TRUE(fennick::ParameterSets(Slice(0x41)).empty());
}

TEST(AnnexBUnits, X264FramesAreKeyExactlyAtIdr) {
  // With a key interval of 6, the 14 frames have their IDR pictures at 0, 6 and 12.
  const std::vector<Bytes> units = EncodeStream({320, 240, 14, "baseline", 6});
  ASSERT_EQ(14u, units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i % 6 == 0, fennick::IsKeyUnit(units[i]));
    EXPECT_EQ(i % 6 == 0, fennick::OpensStream(units[i]));
  }
}

}  // namespace
}  // namespace fennick_tests
