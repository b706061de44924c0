// The decoders against FFmpeg's: G.711 sample for sample over every code,
// G.726 at each rate on streams FFmpeg's own encoder made.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "ffmpeg_reference.h"
#include "g721/g721_api.h"

namespace g721_tests {
namespace {

using G711Decoder = int32_t (*)(int16_t*, const uint8_t*, int32_t);
using G726Decoder = int32_t (*)(int16_t*, const uint8_t*, int32_t, G72xState*);

struct G711Case {
  const char* reference;
  G711Decoder decode;
};

TEST(G711Decoding, EveryCodeMatchesFfmpeg) {
  std::vector<uint8_t> codes(256);
  std::iota(codes.begin(), codes.end(), 0);
  for (const G711Case& c : {G711Case{"pcm_mulaw", Decode711uLow}, G711Case{"pcm_alaw", Decode711aLow}}) {
    SCOPED_TRACE(c.reference);
    std::vector<int16_t> pcm(256);
    ASSERT_EQ(G721_OK, c.decode(pcm.data(), codes.data(), 256));
    EXPECT_EQ(pcm, FfmpegDecode(c.reference, 8, codes));
  }
}

struct G726Case {
  int bits;
  G726Decoder decode;
};

constexpr G726Case kRates[] = {{2, Decode726k16}, {3, Decode723k24}, {4, Decode721k32}, {5, Decode723k40}};
constexpr G726Case kFfmpegRates[] = {kRates[0], kRates[1], kRates[2]};

std::vector<int16_t> DecodeWhole(const G726Case& rate, std::span<const uint8_t> stream, G72xState& state) {
  std::vector<int16_t> pcm(static_cast<size_t>(G721DecodedBytes(rate.bits, static_cast<int32_t>(stream.size())) / 2));
  EXPECT_EQ(G721_OK, rate.decode(pcm.data(), stream.data(), static_cast<int32_t>(stream.size()), &state));
  return pcm;
}

class G726Decoding : public ::testing::TestWithParam<G726Case> {
 protected:
  void SetUp() override {
    stream_ = FfmpegEncodeG726le(GetParam().bits, TestSignal(16384));
    ASSERT_GT(stream_.size(), 1000u);
  }
  std::vector<uint8_t> stream_;
};

using G726FollowsFfmpeg = G726Decoding;

TEST_P(G726FollowsFfmpeg, OnItsOwnStreams) {
  G72xState state = kG72xInitialState;
  const std::vector<int16_t> ours = DecodeWhole(GetParam(), stream_, state);
  const std::vector<int16_t> reference = FfmpegDecode("adpcm_g726le", GetParam().bits, stream_);
  ASSERT_EQ(ours.size(), reference.size());
  EXPECT_GT(SnrDb(reference, ours), 30.0);
}

// A stream decoded block by block, the state carried in the caller's record,
// gives what one call gives. Blocks end on whole codes, as the recorder cuts them.
TEST_P(G726Decoding, StateCarriesAcrossBlocks) {
  const auto bits = static_cast<size_t>(GetParam().bits);
  const size_t split = stream_.size() / 2 / bits * bits;
  G72xState once = kG72xInitialState;
  const std::vector<int16_t> whole = DecodeWhole(GetParam(), stream_, once);

  G72xState carried = kG72xInitialState;
  std::vector<int16_t> pieces = DecodeWhole(GetParam(), std::span(stream_).first(split), carried);
  const std::vector<int16_t> rest = DecodeWhole(GetParam(), std::span(stream_).subspan(split), carried);
  pieces.insert(pieces.end(), rest.begin(), rest.end());
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(0, std::memcmp(&carried, &once, offsetof(G72xState, td) + 1));

  G72xState fresh = kG72xInitialState;
  const std::vector<int16_t> restFromStart = DecodeWhole(GetParam(), std::span(stream_).subspan(split), fresh);
  EXPECT_NE(restFromStart, rest) << "the second block must depend on the first";
}

// FFmpeg leaks the zero coefficients at 40 kbit/s as at the lower rates, where
// the recommendation leaks them half as fast; its 40 kbit/s streams are
// therefore not a reference. This one comes from an encoder that picks, for
// each sample, the code our decoder brings closest to it.
std::vector<uint8_t> EncodeBySynthesis(const G726Case& rate, std::span<const int16_t> pcm) {
  std::vector<uint8_t> stream((pcm.size() * static_cast<size_t>(rate.bits) + 7) / 8);
  G72xState state = kG72xInitialState;
  size_t bit = 0;
  for (const int16_t sample : pcm) {
    uint8_t best = 0;
    int bestError = INT32_MAX;
    G72xState bestState = state;
    for (int code = 0; code < (1 << rate.bits); ++code) {
      G72xState trial = state;
      int16_t out = 0;
      const auto byte = static_cast<uint8_t>(code);
      EXPECT_EQ(G721_OK, rate.decode(&out, &byte, 1, &trial));
      if (std::abs(out - sample) < bestError) {
        bestError = std::abs(out - sample);
        best = byte;
        bestState = trial;
      }
    }
    state = bestState;
    for (int i = 0; i < rate.bits; ++i, ++bit) stream[bit / 8] |= static_cast<uint8_t>(((best >> i) & 1) << (bit % 8));
  }
  return stream;
}

TEST(G726Decoding, At40kbpsFollowsTheSignalItWasEncodedFrom) {
  const G726Case rate = kRates[3];
  const std::vector<int16_t> input = TestSignal(16384);
  const std::vector<uint8_t> stream = EncodeBySynthesis(rate, input);
  G72xState state = kG72xInitialState;
  const std::vector<int16_t> ours = DecodeWhole(rate, stream, state);
  EXPECT_GT(SnrDb(input, ours), 25.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, G726Decoding, ::testing::ValuesIn(kRates),
                         [](const auto& info) { return std::to_string(info.param.bits * 8) + "kbps"; });
INSTANTIATE_TEST_SUITE_P(Rates, G726FollowsFfmpeg, ::testing::ValuesIn(kFfmpegRates),
                         [](const auto& info) { return std::to_string(info.param.bits * 8) + "kbps"; });

}  // namespace
}  // namespace g721_tests
