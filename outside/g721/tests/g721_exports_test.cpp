// The library as its callers see it: bound by name through the loader,
// refusing bad arguments untouched, writing exactly the decoded size.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "g721/g721_api.h"
#include "platform/loader.h"

namespace g721_tests {
namespace {

using G711Decoder = int32_t (*)(int16_t*, const uint8_t*, int32_t);
using G726Decoder = int32_t (*)(int16_t*, const uint8_t*, int32_t, G72xState*);

constexpr int16_t kCanary = 0x5A5A;

TEST(G721Library, LoadsByItsWindowsNameWithAllSixDecoders) {
  platform::ModuleHandle module = platform::LoadLibrary("g721.dll");
  ASSERT_NE(module, nullptr);
  for (const char* name : {"Decode721k32", "Decode723k24", "Decode723k40", "Decode726k16"}) {
    EXPECT_NE(platform::GetProc<G726Decoder>(module, name), nullptr) << name;
  }
  auto muLaw = platform::GetProc<G711Decoder>(module, "Decode711uLow");
  ASSERT_NE(muLaw, nullptr);
  EXPECT_NE(platform::GetProc<G711Decoder>(module, "Decode711aLow"), nullptr);
  const uint8_t codes[] = {0xFF, 0x00};
  int16_t pcm[2] = {};
  EXPECT_EQ(G721_OK, muLaw(pcm, codes, 2));
  EXPECT_EQ(pcm[0], 0);
  EXPECT_EQ(pcm[1], -32124);
  EXPECT_TRUE(platform::FreeLibrary(module));
}

struct Decoder {
  int bits;
  G726Decoder adpcm;  // null for G.711
  G711Decoder companded;
  int32_t run(int16_t* pcm, const uint8_t* codes, int32_t count, G72xState* state) const {
    return adpcm != nullptr ? adpcm(pcm, codes, count, state) : companded(pcm, codes, count);
  }
};

constexpr Decoder kDecoders[] = {{2, Decode726k16, nullptr}, {3, Decode723k24, nullptr}, {4, Decode721k32, nullptr},
                                 {5, Decode723k40, nullptr}, {8, nullptr, Decode711uLow}, {8, nullptr, Decode711aLow}};

// Counts that end inside a code leave its bits unused; nothing past the last
// whole code's sample is written.
TEST(G721Decoders, WriteOneSamplePerWholeCodeAndNoMore) {
  std::vector<uint8_t> codes(64);
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(i * 37 + 11);
  for (const Decoder& decoder : kDecoders) {
    for (int32_t count : {0, 1, 2, 3, 4, 5, 7, 64}) {
      SCOPED_TRACE(testing::Message() << decoder.bits << " bits, " << count << " bytes");
      const auto written = static_cast<size_t>(G721DecodedBytes(decoder.bits, count) / 2);
      EXPECT_EQ(written, static_cast<size_t>(count) * 8 / static_cast<size_t>(decoder.bits));
      std::vector<int16_t> pcm(written + 16, kCanary);
      G72xState state = kG72xInitialState;
      ASSERT_EQ(G721_OK, decoder.run(pcm.data(), codes.data(), count, &state));
      for (size_t i = written; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], kCanary) << "sample " << i;
    }
  }
}

G72xState With(void (*change)(G72xState&)) {
  G72xState state = kG72xInitialState;
  change(state);
  return state;
}

TEST(G721Decoders, RefuseBadArgumentsWithoutWriting) {
  const uint8_t codes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Call {
    const char* what;
    bool nullPcm = false;
    bool nullCodes = false;
    bool nullState = false;
    int32_t count = 8;
    G72xState state = kG72xInitialState;
    bool adpcmOnly = false;
  };
  const Call calls[] = {
      {"null output", true},
      {"null codes", false, true},
      {"null state", false, false, true, 8, kG72xInitialState, true},
      {"negative count", false, false, false, -1},
      {"oversize count", false, false, false, G721_MAX_SOURCE_BYTES + 1},
      {"slow step negative", false, false, false, 8, With([](G72xState& s) { s.yl = -1; }), true},
      {"slow step too large", false, false, false, 8, With([](G72xState& s) { s.yl = 0x7FFFFFFF; }), true},
      {"fast step below its floor", false, false, false, 8, With([](G72xState& s) { s.yu = 0; }), true},
      {"fast step above its ceiling", false, false, false, 8, With([](G72xState& s) { s.yu = 30000; }), true},
      {"speed control negative", false, false, false, 8, With([](G72xState& s) { s.ap = -5; }), true},
      {"tone flag not 0 or 1", false, false, false, 8, With([](G72xState& s) { s.td = 2; }), true},
      {"sign not 0 or 1", false, false, false, 8, With([](G72xState& s) { s.pk[1] = 7; }), true},
  };
  for (const Decoder& decoder : kDecoders) {
    for (const Call& call : calls) {
      if (call.adpcmOnly && decoder.adpcm == nullptr) continue;
      SCOPED_TRACE(testing::Message() << decoder.bits << " bits: " << call.what);
      std::vector<int16_t> pcm(64, kCanary);
      G72xState state = call.state;
      EXPECT_EQ(G721_BAD_ARGUMENT, decoder.run(call.nullPcm ? nullptr : pcm.data(), call.nullCodes ? nullptr : codes,
                                               call.count, call.nullState ? nullptr : &state));
      EXPECT_EQ(pcm, std::vector<int16_t>(64, kCanary));
      EXPECT_EQ(0, std::memcmp(&state, &call.state, offsetof(G72xState, td) + 1));
    }
  }
}

TEST(G721Decoders, SizesForTheFormatsCallersPass) {
  EXPECT_EQ(G721DecodedBytes(4, 100), 400);
  EXPECT_EQ(G721DecodedBytes(3, 100), 2 * (800 / 3));
  EXPECT_EQ(G721DecodedBytes(5, 100), 2 * (800 / 5));
  EXPECT_EQ(G721DecodedBytes(2, 100), 800);
  EXPECT_EQ(G721DecodedBytes(8, 100), 200);
  EXPECT_EQ(G721DecodedBytes(6, 100), 0);
  EXPECT_EQ(G721DecodedBytes(4, -1), 0);
  EXPECT_EQ(G721DecodedBytes(2, G721_MAX_SOURCE_BYTES), int64_t{G721_MAX_SOURCE_BYTES} * 8);
}

}  // namespace
}  // namespace g721_tests
