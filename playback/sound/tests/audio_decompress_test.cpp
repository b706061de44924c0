// G.711 and G.72x decoding for export: through the bound g721 it gives what
// g721 gives when called directly, block after block; the sizes; and what
// is refused before anything is decoded.
#include "sound/audio_decompress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "diagnostics/diag_bridge.h"
#include "fake_trasset.h"
#include "platform/loader.h"
#include "services/service_libraries.h"

namespace {

namespace fakes = platform::fake_modules;
using platform::WAVEFORMATEX;

// Target buffers are filled with this before a call, so a sample that was not written can be told
// from a decoded one. Refused calls must leave the whole buffer at this value, and a decode must
// leave the samples past its end at it.
constexpr int16_t kCanary = 0x5A5A;

// The division is in whole bytes, so codes of fewer than 8 bits get a byte rate and block align of
// 0: Coded(64, 4) has 0 and 0, Coded(7, 8) has 8000 and 1.
WAVEFORMATEX Coded(uint16_t tag, uint16_t bits) {
  // As the export builds it from a block's record: mono, the rate, the bits.
  return WAVEFORMATEX{tag, 1, 8000, 8000 * (bits / 8u), static_cast<uint16_t>(bits / 8), bits, 18};
}

bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }
// Field by field: the record's padding may differ between copies.
bool SameState(const G72xState& a, const G72xState& b) {
  // The arrays come in by reference, so sizeof covers the whole array and not a pointer to it.
  auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof(x)) == 0; };
  return a.yl == b.yl && a.yu == b.yu && a.dms == b.dms && a.dml == b.dml && a.ap == b.ap && same(a.a, b.a) &&
         same(a.b, b.b) && same(a.pk, b.pk) && same(a.dq, b.dq) && same(a.sr, b.sr) && a.td == b.td;
}

// Pseudo-random code bytes that depend on the seed alone, so a failing case fails the same way on
// the next run.
std::vector<uint8_t> Codes(size_t count, unsigned seed) {
  std::vector<uint8_t> codes(count);
  uint32_t x = seed;
  for (uint8_t& code : codes) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a few steps, so the byte is taken from bits 16
    // to 23.
    code = static_cast<uint8_t>(x >> 16);
  }
  return codes;
}

// The later service libraries with only g721 among them, so that nothing
// else runs its start-up.
void LoadG721Only() {
  // The blocks must stand before the load below, which is the step that looks for the libraries.
  for (const char* name : {"Pellum.dll", "Tellam.dll", "Fennick.dll"}) fakes::Block(name);
  brisca::LoadLaterServiceLibraries();
}

// Bindings and fake modules outlive a single test, so both are undone after each one. The bound
// libraries are freed first, while the fakes they may have come from are still registered.
class ServiceBinding : public ::testing::Test {
 protected:
  void TearDown() override {
    brisca::FreeServiceLibraries();
    fakes::Clear();
  }
};

// Holds a handle of its own to g721.dll beside the bound one, so that a test can fetch a decoder
// by name, call it directly and compare its output with that of Decompress.
class BoundG721 : public ServiceBinding {
 protected:
  void SetUp() override {
    LoadG721Only();
    // Stops here if the binding did not take, instead of letting each test fail later with a
    // misleading mismatch.
    ASSERT_NE(brisca::BoundAddress(brisca::ServiceFunction::Decode711uLow), nullptr);
    direct_ = platform::LoadLibrary("g721.dll");
    ASSERT_NE(direct_, nullptr);
  }
  void TearDown() override {
    platform::FreeLibrary(direct_);
    ServiceBinding::TearDown();
  }

  // TearDown runs even when an assertion in SetUp fails before the load, so the handle needs a
  // defined value from the start.
  platform::ModuleHandle direct_ = nullptr;
};

struct Kind {
  uint16_t tag;
  uint16_t bits;
  const char* function;
};

std::vector<Kind> DecodedKinds() {
  std::vector<Kind> kinds = {{7, 8, "Decode711uLow"}, {6, 8, "Decode711aLow"}};
  for (uint16_t tag : {64, 20, 69}) {
    kinds.push_back({tag, 2, "Decode726k16"});
    kinds.push_back({tag, 3, "Decode723k24"});
    kinds.push_back({tag, 4, "Decode721k32"});
    kinds.push_back({tag, 5, "Decode723k40"});
  }
  return kinds;
}

TEST_F(BoundG721, EachFormatDecodesAsItsG721FunctionAndBecomes16BitPcm) {
  for (const Kind& kind : DecodedKinds()) {
    SCOPED_TRACE(testing::Message() << "tag " << kind.tag << ", " << kind.bits << " bits");
    // Only the G.711 kinds have 8-bit codes here. Their functions take no state, so this also
    // picks the signature for the direct call below.
    const bool g711 = kind.bits == 8;
    void* function = platform::GetProcAddress(direct_, kind.function);
    ASSERT_NE(function, nullptr);
    // Each path carries its own state through both blocks. The G.711 call gets no directState, so
    // for those kinds the comparison also shows that Decompress leaves the state as initialised.
    G72xState state{};
    G72xState directState{};
    ASSERT_EQ(brisca::InitG72xState(&state), 0);
    ASSERT_EQ(brisca::InitG72xState(&directState), 0);
    // Two blocks in a row, so that the state carried between them counts;
    // odd sizes leave bits over at the ends.
    for (size_t block = 0; block < 2; ++block) {
      // The blocks have 1001 and 1007 bytes. At 3 bits the first holds 8008 bits, which is 2669
      // codes with 1 bit over.
      const std::vector<uint8_t> codes = Codes(1001 + block * 6, kind.tag * 10 + kind.bits + block);
      const auto count = static_cast<int32_t>(codes.size());
      // Made anew for each block, because a successful decode turns the format into PCM and a
      // second call with it would not be decoded.
      WAVEFORMATEX format = Coded(kind.tag, kind.bits);
      const int64_t size = brisca::DecompressedSize(&format, count);
      ASSERT_EQ(size, G721DecodedBytes(kind.bits, count));
      // The size is in bytes, so half of it is the sample count. The four samples more show a
      // write past the end.
      std::vector<int16_t> pcm(static_cast<size_t>(size / 2) + 4, kCanary);
      std::vector<int16_t> expected(pcm.size(), kCanary);

      ASSERT_EQ(brisca::Decompress(&format, codes.data(), count, &state, size, pcm.data()), brisca::kDecompressDone);
      // The four G.72x decoders share one signature, so the type of Decode721k32 serves for each
      // of them.
      const int32_t directResult =
          g711 ? reinterpret_cast<decltype(&Decode711uLow)>(function)(expected.data(), codes.data(), count)
               : reinterpret_cast<decltype(&Decode721k32)>(function)(expected.data(), codes.data(), count,
                                                                     &directState);
      ASSERT_EQ(directResult, G721_OK);
      EXPECT_EQ(pcm, expected) << "block " << block;
      EXPECT_TRUE(SameState(state, directState)) << "block " << block;

      const WAVEFORMATEX pcmFormat{platform::WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 18};
      EXPECT_TRUE(SameFormat(format, pcmFormat)) << "block " << block;
    }
  }
}

TEST_F(BoundG721, DecompressedSizeFollowsTheCodeSize) {
  // A byte holds four 2-bit codes and each becomes a 2-byte sample, so the size is eight times the
  // count. This is the last count for which that fits in 64 bits; one more must give 0.
  const int64_t largest = INT64_MAX / 8;
  struct Case {
    uint16_t tag;
    uint16_t bits;
    int64_t count;
    int64_t expected;
  };
  // Only whole codes count: 1001 bytes at 5 bits are 8008 / 5 = 1601 codes, so 3202 bytes, and the
  // 3 bits left give nothing.
  const Case cases[] = {
      {7, 8, 1001, 2002},
      {6, 8, 1001, 2002},
      {7, 16, 10, 20},  // G.711 goes by its tag alone
      {64, 2, 1001, 8008},
      {20, 3, 1001, 8008 / 3 * 2},
      {69, 4, 1001, 4004},
      {64, 5, 1001, 8008 / 5 * 2},
      {20, 2, INT32_MAX, int64_t{INT32_MAX} * 8},
      {69, 2, largest, largest * 8},
      {64, 2, largest + 1, 0},
      {64, 4, -1, 0},
      {64, 4, 0, 0},
      {64, 8, 1001, 0},
      {20, 6, 1001, 0},
      {69, 16, 1001, 0},
      {1, 16, 1001, 0},
      {2, 4, 1001, 0},
      {17, 4, 1001, 0},
  };
  for (const Case& c : cases) {
    const WAVEFORMATEX format = Coded(c.tag, c.bits);
    EXPECT_EQ(brisca::DecompressedSize(&format, c.count), c.expected)
        << "tag " << c.tag << ", " << c.bits << " bits, " << c.count << " bytes";
  }
  EXPECT_EQ(brisca::DecompressedSize(nullptr, 10), 0);
}

// Every refusal leaves the target and the format as they were.
TEST_F(BoundG721, RefusesWhatItCannotDecodeWhole) {
  const std::vector<uint8_t> codes = Codes(100, 3);
  // One state serves every case without being set again, since each refusal has to leave it at its
  // initial value.
  G72xState state = kG72xInitialState;
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    const uint8_t* source;
    int64_t count;
    G72xState* state;
    int64_t capacity;
    bool target;
    int32_t expected;
  };
  // 100 bytes of 4-bit codes decode to 200 samples or 400 bytes, and 100 mu-law bytes to 200, so
  // capacities of 399 and 199 are one short.
  const WAVEFORMATEX g726 = Coded(64, 4);
  const WAVEFORMATEX muLaw = Coded(7, 8);
  WAVEFORMATEX fastG726 = g726;
  // Two bytes a sample at this rate make 2^32 bytes a second, just past what the 32-bit byte rate
  // can hold.
  fastG726.nSamplesPerSec = 0x80000000u;
  const Case cases[] = {
      {"target one byte short", g726, codes.data(), 100, &state, 399, true, brisca::kDecompressTargetTooSmall},
      {"G.711 target one byte short", muLaw, codes.data(), 100, nullptr, 199, true,
       brisca::kDecompressTargetTooSmall},
      {"no source", g726, nullptr, 100, &state, 400, true, brisca::kDecompressBadArgument},
      {"no target", g726, codes.data(), 100, &state, 400, false, brisca::kDecompressBadArgument},
      {"no state", g726, codes.data(), 100, nullptr, 400, true, brisca::kDecompressBadArgument},
      {"negative count", g726, codes.data(), -1, &state, 400, true, brisca::kDecompressBadArgument},
      // More than g721 takes in one call: refused whole rather than cut.
      {"count past g721's", muLaw, codes.data(), int64_t{G721_MAX_SOURCE_BYTES} + 1, nullptr, INT64_MAX, true,
       brisca::kDecompressBadArgument},
      {"count past 32 bits", muLaw, codes.data(), int64_t{1} << 32, nullptr, INT64_MAX, true,
       brisca::kDecompressBadArgument},
      {"PCM byte rate past 32 bits", fastG726, codes.data(), 100, &state, 400, true, brisca::kDecompressBadArgument},
      {"PCM", Coded(1, 16), codes.data(), 100, &state, 400, true, 0},
      {"IMA ADPCM", Coded(17, 4), codes.data(), 100, &state, 400, true, 0},
      {"G.72x at 8 bits", Coded(64, 8), codes.data(), 100, &state, 400, true, 0},
  };
  for (const Case& c : cases) {
    // The capacity in a case is only what the call is told, not the size of this buffer. INT64_MAX
    // there leaves the count as the sole reason to refuse.
    std::vector<int16_t> pcm(256, kCanary);
    WAVEFORMATEX format = c.format;
    EXPECT_EQ(brisca::Decompress(&format, c.source, c.count, c.state, c.capacity, c.target ? pcm.data() : nullptr),
              c.expected)
        << c.what;
    EXPECT_TRUE(SameFormat(format, c.format)) << c.what;
    EXPECT_EQ(pcm, std::vector<int16_t>(256, kCanary)) << c.what;
    EXPECT_TRUE(SameState(state, kG72xInitialState)) << c.what;
  }
  int16_t pcm[4];
  EXPECT_EQ(brisca::Decompress(nullptr, codes.data(), 2, nullptr, sizeof(pcm), pcm), brisca::kDecompressBadArgument);
}

TEST(G72xState, StartsFromThePublishedInitialState) {
  G72xState state;
  // Filled with a nonzero pattern first, so that a field the initialisation skips does not pass as
  // zero by chance.
  std::memset(&state, 0x77, sizeof(state));
  ASSERT_EQ(brisca::InitG72xState(&state), 0);
  EXPECT_EQ(state.yl, 34816);
  EXPECT_EQ(state.yu, 544);
  EXPECT_EQ(state.dms + state.dml + state.ap + state.td, 0);
  for (int16_t value : state.a) EXPECT_EQ(value, 0);
  for (int16_t value : state.b) EXPECT_EQ(value, 0);
  for (int16_t value : state.pk) EXPECT_EQ(value, 0);
  for (int16_t value : state.dq) EXPECT_EQ(value, 32);
  for (int16_t value : state.sr) EXPECT_EQ(value, 32);
  EXPECT_EQ(brisca::InitG72xState(nullptr), brisca::kDecompressBadArgument);
}

TEST_F(ServiceBinding, WithoutG721NothingIsDecodable) {
  fakes::Block("g721.dll");
  LoadG721Only();
  const std::vector<uint8_t> codes = Codes(100, 5);
  for (const Kind& kind : DecodedKinds()) {
    SCOPED_TRACE(testing::Message() << "tag " << kind.tag << ", " << kind.bits << " bits");
    WAVEFORMATEX format = Coded(kind.tag, kind.bits);
    const WAVEFORMATEX before = format;
    EXPECT_EQ(brisca::DecompressedSize(&format, 100), 0);
    G72xState state = kG72xInitialState;
    // The 2048 bytes are more than any kind needs, at most 800 for 100 bytes of 2-bit codes, so
    // the target size cannot be the cause of the refusal.
    std::vector<int16_t> pcm(1024, kCanary);
    EXPECT_EQ(brisca::Decompress(&format, codes.data(), 100, &state, 2048, pcm.data()), brisca::kDecompressNoDecoder);
    EXPECT_TRUE(SameFormat(format, before));
    EXPECT_EQ(pcm, std::vector<int16_t>(1024, kCanary));
  }
}

// The percent sign in the message is there to show that it is doubled in the diagnostic text,
// which is a format string.
int32_t ThrowingMuLaw(int16_t*, const uint8_t*, int32_t) { throw std::runtime_error("codes 100% bad"); }
// Returns a code of its own, which Decompress is expected to hand back unchanged.
int32_t FailingG721k32(int16_t*, const uint8_t*, int32_t, G72xState*) { return 99; }

// A g721 with the 32 kbit/s decoder failing, the mu-law one throwing, and
// no other function.
TEST_F(ServiceBinding, MissingFunctionsFailuresAndExceptionsOfTheDecoder) {
  fakes::Register("g721.dll", {{"Decode711uLow", reinterpret_cast<void*>(&ThrowingMuLaw)},
                               {"Decode721k32", reinterpret_cast<void*>(&FailingG721k32)}});
  LoadG721Only();
  FakeTrasset trasset;
  LoadDiagLibrary();
  const std::vector<uint8_t> codes = Codes(10, 7);
  G72xState state = kG72xInitialState;
  // 64 samples are the 128 bytes passed as capacity. Ten bytes need 80 at most, so each result
  // comes from the decoder or its absence.
  std::vector<int16_t> pcm(64, kCanary);

  struct Case {
    uint16_t tag;
    uint16_t bits;
    int32_t expected;
  };
  const Case cases[] = {
      {6, 8, brisca::kDecompressNoDecoder},  {64, 3, brisca::kDecompressNoDecoder},
      {20, 5, brisca::kDecompressNoDecoder}, {69, 2, brisca::kDecompressNoDecoder},
      {64, 4, 99},                           {7, 8, brisca::kDecompressException},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << ", " << c.bits << " bits");
    WAVEFORMATEX format = Coded(c.tag, c.bits);
    const WAVEFORMATEX before = format;
    // g721 is loaded, so the size is known even where its function is missing.
    EXPECT_GT(brisca::DecompressedSize(&format, 10), 0);
    EXPECT_EQ(brisca::Decompress(&format, codes.data(), 10, &state, 128, pcm.data()), c.expected);
    EXPECT_TRUE(SameFormat(format, before));
  }
  FreeDiagLibrary();

  // Only the exception writes a line; missing functions and the failing result are reported by the
  // return value alone.
  const std::vector<OutputCall> lines = trasset.outputs();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "uAudioDecompress.Decompress (%d,%d,%d) exception message: codes 100%% bad\r\n");
  EXPECT_EQ(lines[0].values[0], 7);
  EXPECT_EQ(lines[0].values[1], 8);
  // The decoded size, 10 mu-law bytes at two bytes a sample, and not the capacity of 128.
  EXPECT_EQ(lines[0].values[2], 20);
}

}  // namespace
