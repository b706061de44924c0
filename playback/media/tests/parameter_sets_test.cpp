// The parameter sets given to a new H.264 decoder: those in force at its
// first frame, of each id the last one at or before it in the file, looked
// up over the key frames before it; units that do not parse passed over;
// escaped bytes read as the codec reads them; a bounded memory that no unit
// can fill so that a chain's sets are lost.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media/h264_parameter_sets.h"
#include "parameter_sets_fuzz.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bits of a NAL unit's payload, escaped as a stream carries them.
class Writer {
 public:
  Writer& U(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
    return *this;
  }
  Writer& Ue(uint32_t value) {
    const uint64_t code = uint64_t{value} + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    U(0, length);
    for (int i = length; i >= 0; --i) bits_.push_back((code >> i) & 1);
    return *this;
  }
  // The unit with a 4-byte start code: header, payload, stop bit.
  Bytes Unit(uint8_t header) const {
    std::vector<bool> bits = bits_;
    bits.push_back(true);
    while (bits.size() % 8 != 0) bits.push_back(false);
    Bytes unit = {0, 0, 0, 1, header};
    int zeros = 0;
    for (size_t i = 0; i < bits.size(); i += 8) {
      uint8_t byte = 0;
      for (size_t b = 0; b < 8; ++b) byte = static_cast<uint8_t>(byte << 1 | bits[i + b]);
      if (zeros >= 2 && byte <= 3) {
        unit.push_back(3);
        zeros = 0;
      }
      unit.push_back(byte);
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    return unit;
  }

 private:
  std::vector<bool> bits_;
};

Bytes Sps(uint32_t id, uint32_t widthMbs, uint32_t profile = 66) {
  return Writer()
      .U(profile, 8).U(profile == 0 ? 0 : 0xC0, 8).U(profile == 0 ? 0 : 30, 8).Ue(id)
      .Ue(0).Ue(2).Ue(1).U(0, 1).Ue(widthMbs - 1).Ue(17).U(1, 1).U(1, 1).U(0, 1).U(0, 1)
      .Unit(0x67);
}

Bytes Pps(uint32_t id, uint32_t spsId, bool cabac = false) {
  return Writer()
      .Ue(id).Ue(spsId).U(cabac, 1).U(0, 1).Ue(0).Ue(0).Ue(0).U(0, 1).U(0, 2).Ue(0).Ue(0).Ue(0).U(1, 1).U(0, 1).U(0, 1)
      .Unit(0x68);
}

// A slice whose data runs on for size bytes.
Bytes Slice(bool idr, uint32_t ppsId, size_t size = 16) {
  Bytes unit = Writer().Ue(0).Ue(7).Ue(ppsId).Unit(idr ? 0x65 : 0x41);
  unit.resize(unit.size() + size, 0x5A);
  return unit;
}

const Bytes kSei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x80};

Bytes Join(std::initializer_list<Bytes> units) {
  Bytes all;
  for (const Bytes& unit : units) all.insert(all.end(), unit.begin(), unit.end());
  return all;
}

// A file of frames in memory; it counts what is read of it.
class Frames : public brisca::H264FrameSource {
 public:
  // Frames with an IDR slice are key frames.
  void Add(Bytes frame, bool key) {
    frames_.push_back(std::move(frame));
    keys_.push_back(key);
  }
  int32_t KeyFrameBefore(int32_t index) override {
    for (int32_t k = index - 1; k >= 0; --k) {
      if (keys_[static_cast<size_t>(k)]) return k;
    }
    return -1;
  }
  bool Read(int32_t index, size_t limit, Bytes& data) override {
    const Bytes& frame = frames_.at(static_cast<size_t>(index));
    data.assign(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(limit == 0 ? frame.size()
                                                                                   : std::min(limit, frame.size())));
    ++reads[index];
    bytesRead += data.size();
    return true;
  }
  const Bytes& operator[](int32_t index) const { return frames_.at(static_cast<size_t>(index)); }
  Bytes InForceAt(brisca::H264ParameterSets& sets, int32_t index) { return sets.InForceAt(index, (*this)[index], *this); }

  std::map<int32_t, int> reads;
  size_t bytesRead = 0;

 private:
  std::vector<Bytes> frames_;
  std::vector<bool> keys_;
};

// A group of `length` frames from a key frame carrying `sets`.
void AddGroup(Frames& file, const Bytes& sets, int length, uint32_t ppsId = 0, size_t sliceBytes = 16) {
  file.Add(Join({sets, Slice(true, ppsId, sliceBytes)}), true);
  for (int i = 1; i < length; ++i) file.Add(Slice(false, ppsId), false);
}

TEST(H264ParameterSets, ReadsTheSetsBeforeTheFirstSliceAndTheSetItNames) {
  const Bytes frame = Join({kSei, Sps(0, 22), Pps(3, 0), Slice(true, 3), Sps(1, 22)});
  const brisca::H264FrameSets found = brisca::ReadFrameSets(frame);
  ASSERT_EQ(found.sets.size(), 2u);
  EXPECT_EQ(found.sets[0].type, 7);
  EXPECT_EQ(found.sets[1].id, 3u);
  EXPECT_EQ(found.sets[1].spsId, 0u);
  EXPECT_EQ(found.slicePps, 3u);
  EXPECT_TRUE(found.reachedSlice);
  EXPECT_FALSE(brisca::ReadFrameSets(Join({Sps(0, 22), Pps(0, 0)})).reachedSlice);
}

TEST(H264ParameterSets, PassesOverUnitsThatDoNotParse) {
  const Bytes shortPps = {0, 0, 0, 1, 0x68, 0x80};
  Bytes cutSps = Sps(2, 22);
  cutSps.resize(9);
  const brisca::H264FrameSets found =
      brisca::ReadFrameSets(Join({Sps(0, 22), Pps(0, 0), shortPps, cutSps, Slice(true, 0)}));
  ASSERT_EQ(found.sets.size(), 2u) << "a picture set cut after its id, a sequence set cut in its sizes";
  const Bytes pps = Pps(0, 0);
  EXPECT_EQ(found.sets[1].unit, Bytes(pps.begin() + 4, pps.end()));
}

TEST(H264ParameterSets, ReadsIdsPastEscapedBytes) {
  // Profile, flags and level 0 are escaped as 00 00 03 00.
  const Bytes escaped = Sps(1, 22, 0);
  ASSERT_EQ(escaped[7], 3);
  const brisca::H264FrameSets found = brisca::ReadFrameSets(Join({escaped, Slice(true, 0)}));
  ASSERT_EQ(found.sets.size(), 1u);
  EXPECT_EQ(found.sets[0].id, 1u);
}

// A camera whose settings change at frame 8: its sets in frames 0 and 8 only.
struct InForceCase {
  const char* name;
  std::vector<int32_t> asked;  // chains started in turn; the last is judged
  bool changed;                // whether the last lies after the change
};

class InForce : public ::testing::TestWithParam<InForceCase> {};

TEST_P(InForce, AreTheLastOfEachIdBeforeTheFrameInTheFile) {
  Frames file;
  const Bytes before = Join({Sps(0, 44), Pps(0, 0)});
  const Bytes after = Join({Sps(0, 22), Pps(0, 0, true)});
  for (int g = 0; g < 4; ++g) AddGroup(file, g == 0 ? before : g == 2 ? after : Bytes{}, 4);
  brisca::H264ParameterSets sets;
  Bytes given;
  for (const int32_t index : GetParam().asked) given = file.InForceAt(sets, index);
  EXPECT_EQ(given, GetParam().changed ? after : before);
}

INSTANTIATE_TEST_SUITE_P(
    ChangeMidFile, InForce,
    ::testing::Values(InForceCase{"BeforeTheChange", {4}, false}, InForceCase{"AfterTheChange", {12}, true},
                      InForceCase{"BackAfterSeeingTheChange", {12, 8, 4}, false},
                      InForceCase{"BackToTheFirstFrame", {8, 0}, false},
                      InForceCase{"OnAfterGoingBack", {12, 4, 12}, true},
                      InForceCase{"OnTheChangeAfterGoingBack", {0, 4, 8}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(H264ParameterSets, AKeptPictureSetGoesWithARepeatedSequenceSet) {
  Frames file;
  AddGroup(file, Join({Sps(0, 22), Pps(0, 0)}), 4);
  AddGroup(file, Sps(0, 22), 4);
  brisca::H264ParameterSets sets;
  EXPECT_EQ(file.InForceAt(sets, 4), Join({Sps(0, 22), Pps(0, 0)}));
}

TEST(H264ParameterSets, AStrayUnitDoesNotTakeThePlaceOfTheRealSets) {
  const Bytes real = Join({Sps(0, 22), Pps(0, 0)});
  // A sequence set of another id whose fields parse, with 65.5 KB after them.
  Bytes large = Sps(1, 22);
  large.resize(65'530, 0x55);
  const Bytes shortPps = {0, 0, 0, 1, 0x68, 0x80};
  for (const Bytes& first : {Join({large, real}), Join({real, shortPps})}) {
    Frames file;
    AddGroup(file, first, 4);
    for (int g = 0; g < 3; ++g) AddGroup(file, {}, 4);
    brisca::H264ParameterSets sets;
    for (const int32_t index : {12, 4, 8, 12}) EXPECT_TRUE(file.InForceAt(sets, index) == real) << index;
  }
}

TEST(H264ParameterSets, ReadsOnlyTheHeadsOfKeyFramesAndRemembersWhatItRead) {
  Frames file;
  AddGroup(file, Join({Sps(0, 22), Pps(0, 0)}), 4, 0, 200'000);
  for (int g = 0; g < 9; ++g) AddGroup(file, {}, 4, 0, 200'000);
  brisca::H264ParameterSets sets;
  const Bytes expected = Join({Sps(0, 22), Pps(0, 0)});
  EXPECT_EQ(file.InForceAt(sets, 36), expected);
  EXPECT_EQ(file.reads.size(), 9u) << "the key frames before frame 36";
  EXPECT_LE(file.bytesRead, 9u * 4096);
  file.reads.clear();
  EXPECT_EQ(file.InForceAt(sets, 20), expected);
  EXPECT_EQ(file.InForceAt(sets, 39), expected);
  EXPECT_TRUE(file.reads.empty()) << "frames looked at before are not read again";
}

TEST(H264ParameterSets, AFrameCarryingItsOwnSetsNeedsNoOther) {
  Frames file;
  for (int g = 0; g < 4; ++g) AddGroup(file, Join({Sps(0, 22), Pps(0, 0)}), 4);
  brisca::H264ParameterSets sets;
  EXPECT_EQ(file.InForceAt(sets, 12), Join({Sps(0, 22), Pps(0, 0)}));
  EXPECT_TRUE(file.reads.empty());
}

TEST(H264ParameterSets, GivesTheNamedSetsAndOthersWithinTheirRoom) {
  Frames file;
  Bytes large = Pps(9, 0);
  // With the sequence set, it fills the room.
  large.resize(brisca::kMaxParameterSetBytes - Sps(0, 22).size(), 0x55);
  AddGroup(file, Join({Sps(0, 22), Pps(1, 0), large, Pps(0, 0)}), 4);
  AddGroup(file, {}, 4);
  brisca::H264ParameterSets sets;
  EXPECT_EQ(file.InForceAt(sets, 4), Join({Sps(0, 22), Pps(0, 0), Pps(1, 0)}))
      << "sequence sets first; a set beyond the room left out";
  // Named, it takes the room first.
  AddGroup(file, {}, 4, 9);
  const Bytes given = file.InForceAt(sets, 8);
  EXPECT_EQ(given.size(), brisca::kMaxParameterSetBytes);
  EXPECT_TRUE(std::equal(large.begin(), large.end(), given.end() - static_cast<ptrdiff_t>(large.size())));
}

// The fuzzer's seeds: files whose camera changes its settings, sends its
// PPS once or carries stray sets, with new decoders started past a change,
// back before it and on again.
TEST(H264ParameterSets, RunsTheFuzzersSeeds) {
  const auto seeds = media_fuzz::KeeperSeeds();
  EXPECT_EQ(seeds.size(), 5u);
  for (const auto& seed : seeds) media_fuzz::RunKeeperInput(seed);
}

}  // namespace
