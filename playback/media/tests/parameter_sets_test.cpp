// The parameter sets kept of an H.264 stream: the newest of each id, those
// before a frame's first slice only, escaped bytes read as the codec reads
// them, and a bounded total.
#include <gtest/gtest.h>

#include <vector>

#include "media/h264_parameter_sets.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Unit(std::initializer_list<uint8_t> bytes) {
  Bytes unit = {0, 0, 0, 1};
  unit.insert(unit.end(), bytes);
  return unit;
}

Bytes Join(std::initializer_list<Bytes> units) {
  Bytes all;
  for (const Bytes& unit : units) all.insert(all.end(), unit.begin(), unit.end());
  return all;
}

// Sequence sets: profile 66, flags, level 30, then the id (ue: 1 = 0, 010 = 1).
const Bytes kSequence0 = Unit({0x67, 66, 0xC0, 30, 0x80, 0x11});
const Bytes kSequence0Newer = Unit({0x67, 66, 0xC0, 30, 0x80, 0x22});
const Bytes kSequence1 = Unit({0x67, 66, 0xC0, 30, 0x40, 0x11});
// Picture sets: the id first (1 = 0; 011 = 2), then the sequence set's.
const Bytes kPicture0 = Unit({0x68, 0xCE, 0x38, 0x80});
const Bytes kPicture2 = Unit({0x68, 0x6C, 0x38, 0x80});
const Bytes kIdrSlice = Unit({0x65, 0x88, 0x84, 0x00});
const Bytes kSei = Unit({0x06, 0x05, 0x01, 0x80});

TEST(H264ParameterSets, KeepsTheNewestOfEachIdBeforeTheFirstSlice) {
  brisca::H264ParameterSets sets;
  EXPECT_TRUE(sets.Empty());
  sets.Keep(Join({kSei, kSequence0, kPicture0, kIdrSlice}));
  EXPECT_EQ(sets.Bytes(), Join({kSequence0, kPicture0}));
  sets.Keep(Join({kPicture2, kSequence1, kSequence0Newer, kIdrSlice, kSequence0}));
  EXPECT_EQ(sets.Bytes(), Join({kSequence0Newer, kSequence1, kPicture0, kPicture2}))
      << "sequence sets first, by id; a set after the slice is not the frame's";
}

TEST(H264ParameterSets, ReadsIdsPastEscapedBytes) {
  brisca::H264ParameterSets sets;
  // Profile, flags and level 0 are escaped as 00 00 03 00: the id (010 = 1)
  // follows the level, past the escape byte.
  const Bytes escaped = Unit({0x67, 0x00, 0x00, 0x03, 0x00, 0x40});
  sets.Keep(Join({escaped, kSequence0}));
  EXPECT_EQ(sets.Bytes(), Join({kSequence0, escaped}));
}

TEST(H264ParameterSets, KeepsNoMoreThanItsRoomAndNothingUnreadable) {
  brisca::H264ParameterSets sets;
  sets.Keep(Join({Unit({0x67, 66}), Unit({0x68})}));
  EXPECT_TRUE(sets.Empty()) << "sets cut before their ids";
  Bytes large = Unit({0x68, 0x80});
  large.resize(brisca::kMaxParameterSetBytes - 8, 0x55);
  sets.Keep(Join({kSequence0, large}));
  EXPECT_EQ(sets.Bytes(), kSequence0) << "a set beyond the room";
}

}  // namespace
