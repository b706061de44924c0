// The library as its clients see it: loaded by file name, bound by name,
// nested start and end, the simple splitters and decoders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "brisca_feeder.h"
#include "fennick/fennick_api.h"
#include "platform/loader.h"
#include "simple_decoder_feeder.h"
#include "testing/temp_folder.h"
#include "x264_streams.h"

namespace fennick_tests {
namespace {

// Loads the library anew for each test and unloads it in TearDown, so a test must release its
// objects before its body ends: their code goes with the module.
class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = platform::LoadLibrary("Fennick.dll");
    ASSERT_NE(nullptr, module_);
  }
  void TearDown() override { platform::FreeLibrary(module_); }
  template <class F>
  F bind(const char* name) {
    // A missing export fails the test without stopping it and comes back as null, so each test
    // asserts on the pointers before it calls through them.
    F function = platform::GetProc<F>(module_, name);
    EXPECT_NE(nullptr, function) << name;
    return function;
  }
  platform::ModuleHandle module_ = nullptr;
};

TEST_F(LoadedLibrary, StartAndEndNest) {
  auto initialize = bind<KvInitializeFn>("kvInitialize");
  auto release = bind<KvReleaseFn>("kvRelease");
  ASSERT_TRUE(initialize && release);
  EXPECT_EQ(kFennickBadArgument, initialize(nullptr));
  IEventsHeap* first = nullptr;
  IEventsHeap* second = nullptr;
  ASSERT_EQ(0, initialize(&first));
  ASSERT_EQ(0, initialize(&second));
  // Both starts hand out the same heap, each with a reference of its own. The last two releases
  // count these down, to 1 and then to 0.
  EXPECT_EQ(first, second);
  EVENT* event = nullptr;
  ASSERT_EQ(0, first->fAllocate(&event, 7));
  EXPECT_EQ(0, first->fFree(event));
  EXPECT_EQ(0, release());
  EXPECT_EQ(0, release());
  EXPECT_EQ(0, release()) << "an unmatched end is harmless";
  // The client's references keep the heap alive after the library's end.
  EXPECT_EQ(1, first->fRelease());
  EXPECT_EQ(0, second->fRelease());
}

// Checks two pictures against the reference decode, then splits a third unit without decoding it.
// That leaves a header in the client's hands to give back through the export.
TEST_F(LoadedLibrary, StreamDecoderThroughTheExports) {
  auto factory = bind<GetObjectH264DecoderFn>("GetObjectH264Decoder");
  auto freeHeader = bind<FreeHeaderFn>("FreeHeader");
  ASSERT_TRUE(factory && freeHeader);
  EXPECT_EQ(kFennickBadArgument, factory(nullptr));
  IObjectH264Decoder* decoder = nullptr;
  ASSERT_EQ(0, factory(&decoder));
  ASSERT_EQ(0, decoder->fInitialize(2, 0x100000, 0));
  const std::vector<Bytes> units = EncodeStream({704, 576, 4, "baseline", 12});
  const std::vector<Bytes> reference = ReferenceDecode(units);
  BriscaFeeder feeder(decoder);
  EXPECT_TRUE(reference[0] == feeder.feed(units[0], 0).picture);
  EXPECT_TRUE(reference[1] == feeder.feed(units[1], 1).picture);
  // A split header handed back through the library's export.
  decoder->fAddDataToInputFreeBuffer(units[2].data(), static_cast<int32_t>(units[2].size()));
  decoder->fAddDataToInputFreeBuffer(FILLER_END_MARKER, 8);
  CODEC_HEADER* token = nullptr;
  ASSERT_EQ(0, decoder->fSplitter(&token, 2, 0x80000000u));
  ASSERT_NE(nullptr, token);
  // No separate release of the decoder follows, unlike after fReturnHeader. The final release
  // answering 0 shows that the export also dropped the reference held for the header.
  EXPECT_EQ(0, freeHeader(token));
  EXPECT_EQ(kFennickBadArgument, freeHeader(nullptr));
  EXPECT_EQ(0, decoder->fRelease());
}

TEST_F(LoadedLibrary, SimpleSplitterCopies) {
  auto factory = bind<int32_t (*)(IH264Splitter**)>("GetIH264Splitter");
  ASSERT_TRUE(factory);
  IH264Splitter* splitter = nullptr;
  ASSERT_EQ(0, factory(&splitter));
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  IDataBuffer* out = nullptr;
  // Differs from the accepted call further down only in the fourth argument, 0 in place of 1, and
  // that alone makes it a bad argument.
  EXPECT_EQ(kFennickBadArgument, splitter->fSplit(data, 5, 1, 0, 1, &out));
  // Null data is no error: the call answers 0 and there is no buffer to release.
  EXPECT_EQ(0, splitter->fSplit(nullptr, 5, 1, 1, 1, &out));
  EXPECT_EQ(nullptr, out);
  ASSERT_EQ(0, splitter->fSplit(data, 5, 1, 1, 1, &out));
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(5u, out->fGetSize());
  EXPECT_EQ(0, std::memcmp(data, out->fGetData(), 5));
  // The caller holds the only reference to the buffer, so one release ends it.
  EXPECT_EQ(0, out->fRelease());
  EXPECT_EQ(0, splitter->fRelease());
}

TEST_F(LoadedLibrary, SimpleDecoderGivesEveryPictureAndDrains) {
  auto factory = bind<int32_t (*)(IH264Decoder**)>("GetIH264Decoder");
  ASSERT_TRUE(factory);
  const std::vector<Bytes> units = EncodeStream({704, 576, 8, "main", 12});
  const std::vector<Bytes> reference = ReferenceDecode(units);
  IH264Decoder* decoder = nullptr;
  ASSERT_EQ(0, factory(&decoder));
  // Arbitrary pieces: the stream cut in 1000-byte chunks.
  const Bytes stream = Join(units);
  // The cuts ignore unit borders, so a start code or a slice may be split between two calls. The
  // pictures must still equal the reference in number, order and content.
  EXPECT_EQ(reference, DecodeInPieces(decoder, stream, 1000, 704, 576));
  int32_t bits = 0, width = 0, height = 0;
  IDataBuffer* picture = nullptr;
  // A length of zero is refused even though the data pointer is valid.
  EXPECT_EQ(kFennickBadArgument, decoder->fDecode(stream.data(), 0, &bits, &width, &height, &picture, 0));
  EXPECT_EQ(0, decoder->fRelease());
}

// libav's complaints about a damaged stream reach the library's diagnostics
// (the real Trasset, writing into the file TRASSET_LOG names), not the
// client's standard error.
TEST_F(LoadedLibrary, LibavWarningsOfADamagedStreamGoToTheDiagnostics) {
  auto factory = bind<int32_t (*)(IH264Decoder**)>("GetIH264Decoder");
  ASSERT_TRUE(factory);
  std::vector<Bytes> units = EncodeStream({352, 288, 6, "baseline", 12});
  // Every P picture's slice data overwritten past its first bytes.
  for (size_t i = 1; i < units.size(); ++i) {
    // The first unit stays whole so that decoding can begin. In the others every third byte from
    // 40 on becomes the low byte of its position times 7: position 40 gives 280, stored as 24.
    for (size_t at = 40; at < units[i].size(); at += 3) units[i][at] = static_cast<uint8_t>(at * 7);
  }
  testing_support::TempFolder folder;
  const std::string log = folder / "trasset.log";
  // Set before the decoder is made and before any decoding, so that the diagnostics find the file
  // name from the first message on.
  ASSERT_EQ(setenv("TRASSET_LOG", log.c_str(), 1), 0);
  IH264Decoder* decoder = nullptr;
  ASSERT_EQ(0, factory(&decoder));
  ::testing::internal::CaptureStderr();
  for (const Bytes& unit : units) {
    int32_t bits = 0, width = 0, height = 0;
    IDataBuffer* picture = nullptr;
    // The results are not checked, since damaged units may or may not give a picture; one that
    // does come out is still the caller's to release.
    decoder->fDecode(unit.data(), static_cast<int32_t>(unit.size()), &bits, &width, &height, &picture, 0);
    if (picture) picture->fRelease();
  }
  // The decoder goes before the captured text is read, so whatever it writes while closing is
  // checked too.
  EXPECT_EQ(0, decoder->fRelease());
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  // The variable belongs to the whole process, and later tests must not inherit this folder's
  // path.
  unsetenv("TRASSET_LOG");
  EXPECT_EQ(stderrText, "");
  // An empty standard error alone would also pass if libav had said nothing; the prefix in the log
  // proves that a message was made and redirected.
  EXPECT_NE(folder.read("trasset.log").find("Fennick: libav [h264] "), std::string::npos) << folder.read("trasset.log");
}

}  // namespace
}  // namespace fennick_tests
