// Inputs of the H.264 fuzz entry that once went wrong, and damaged forms of
// the seed streams: each must run through without a fault (under ASan) and
// give back every buffer and node.
#include <gtest/gtest.h>

#include "data_buffer.h"
#include "events_heap.h"
#include "h264_fuzz_input.h"
#include "x264_streams.h"

namespace fennick_tests {
namespace {

using fennick_fuzz::BuildH264Input;
using fennick_fuzz::RunH264Input;

// Compares with the counts at the start, not with zero, because the cached streams or other tests
// in the process may hold something of their own.
void ExpectClean(const Bytes& input) {
  const int32_t buffers = fennick::LiveDataBuffers();
  const int32_t events = fennick::LiveEvents();
  RunH264Input(input);
  EXPECT_EQ(buffers, fennick::LiveDataBuffers());
  EXPECT_EQ(events, fennick::LiveEvents());
}

// Each stream is encoded once, at the first call, and shared by all cases. A name other than
// "main" gives the baseline stream.
const std::vector<Bytes>& SmallStream(const std::string& profile) {
  static const std::vector<Bytes> baseline = EncodeStream({64, 48, 8, "baseline", 4});
  static const std::vector<Bytes> main = EncodeStream({64, 48, 8, "main", 4});
  return profile == "main" ? main : baseline;
}

struct DamageCase {
  const char* name;
  Bytes (*damage)(const Bytes& frame, size_t index);
};

// Each entry maps a frame to its damaged form without touching the shared stream. The last one
// keeps only the size modulo 9 as zero bytes: a frame of 20 bytes becomes 2 zeros, one of 18
// becomes empty.
const DamageCase kDamages[] = {
    {"as encoded", [](const Bytes& frame, size_t) { return frame; }},
    {"cut in half", [](const Bytes& frame, size_t) { return Bytes(frame.begin(), frame.begin() + frame.size() / 2); }},
    {"bytes flipped",
     [](const Bytes& frame, size_t index) {
       Bytes damaged = frame;
       // The first four bytes stay whole, and the index moves the pattern: frame 0 changes bytes
       // 4, 11, 18, frame 1 changes 5, 12, 19.
       for (size_t i = 4 + index; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
       return damaged;
     }},
    {"start codes only", [](const Bytes& frame, size_t) { return Bytes(frame.size() % 9, 0); }},
};

class FuzzStreams : public ::testing::TestWithParam<std::tuple<std::string, size_t, uint8_t>> {};

// Damages every frame of the stream, then feeds them all as one input, so later frames meet a
// decoder already upset by earlier ones.
TEST_P(FuzzStreams, RunCleanly) {
  const auto& [profile, damageIndex, options] = GetParam();
  std::vector<Bytes> frames;
  for (size_t i = 0; i < SmallStream(profile).size(); ++i) {
    frames.push_back(kDamages[damageIndex].damage(SmallStream(profile)[i], i));
  }
  ExpectClean(BuildH264Input(options, frames));
}

// Two profiles, four damages and the four values of the two option bits make 32 runs.
INSTANTIATE_TEST_SUITE_P(Damages, FuzzStreams,
                         ::testing::Combine(::testing::Values("baseline", "main"),
                                            ::testing::Range<size_t>(0, std::size(kDamages)),
                                            ::testing::Values<uint8_t>(0, 1, 2, 3)));

}  // namespace
}  // namespace fennick_tests
