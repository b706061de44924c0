// H.264 frames of a generated fragment shown through the exports, decoded
// by a stand-in of the codec library's stream decoder that keeps its
// contract: each frame fed with its end marker comes out at once, one
// frame-ready token at a time. It
// records what is fed and what is decoded, and may answer one call with an
// error while handing out a header.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "brisca/brisca_api.h"
#include "brisca_test_support.h"
#include "fennick/fennick_api.h"

namespace {

// Steps generated H.264 files through the playback exports while a fake decoder, registered as
// Fennick.dll, takes the frames. The splitter queues a frame number and lends out a token, the
// decoder call turns the oldest queued number into a header with a picture, and both kinds of
// header come back through fReturnHeader. Counts of headers out, decoder references and living
// pictures must return to zero, which is how the tests notice anything the library keeps.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

// A picture whose every byte is the index of the frame it shows.
class FakePicture final : public IDataBuffer {
 public:
  // Starts with one reference, which belongs to the creator. The fill value is the index cut to a
  // byte, so frames 0 and 256 would look alike; the tests here stay at 12 frames or fewer.
  explicit FakePicture(uint32_t frame) : bytes_(kWidth * kHeight * 2, static_cast<uint8_t>(frame)) { ++alive; }
  ~FakePicture() override { --alive; }
  int32_t fRelease() override {
    // The count is kept in a local because the member is gone after the delete.
    const int32_t count = --references_;
    if (count == 0) delete this;
    return count;
  }
  int32_t fAddRef() override { return ++references_; }
  uint8_t* fGetData() override { return bytes_.data(); }
  uint32_t fGetCapacity() override { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t fGetSize() override { return static_cast<uint32_t>(bytes_.size()); }
  IDataBuffer* fSetSize(uint32_t) override { return nullptr; }

  // Shared by all pictures and not reset between tests, so a picture leaked by one test also fails
  // later checks in the same process.
  static inline int32_t alive = 0;

 private:
  std::vector<uint8_t> bytes_;
  int32_t references_ = 1;
};

enum class Misstep { None, SplitFails, SplitRunsOutOfMemory, SplitThrows, DecodeFails };

class FakeStreamDecoder final : public IObjectH264Decoder {
 public:
  int32_t fAddRef() override { return ++references; }
  // Only counts and never deletes: the fixture holds the decoder as a member, and the tests read
  // the count after closing the file.
  int32_t fRelease() override { return --references; }
  int32_t fInitialize(int32_t, int32_t, int32_t) override { return 0; }
  int32_t fStop(int32_t) override { return 0; }
  int32_t fGetInputFreeBuffer(int32_t, int32_t*, uint8_t**) override { return kFennickNotReady; }
  int32_t fAddDataToInputFreeBuffer(const uint8_t*, int32_t) override { return 0; }

  // Every frame is queued, but a token goes out only when none is held. If frame 3 is fed while
  // the token for frame 2 is still out, the caller gets null and frame 3 waits in the queue.
  int32_t fSplitter(CODEC_HEADER** out, uint32_t frame, uint32_t) override {
    *out = nullptr;
    fed.push_back(frame);
    queue_.push_back(frame);
    if (!queue_.empty() && !tokenOut_) {
      tokenOut_ = true;
      token_ = CODEC_HEADER{};
      *out = handOut(&token_);
    }
    if (*out == nullptr || !missteps(frame)) return 0;
    // The token is already in *out here, so the caller receives a header together with the error,
    // or even with the exception, and still has to return it.
    switch (misstep) {
      case Misstep::SplitFails:
        return kFennickNoParameterSets;
      case Misstep::SplitRunsOutOfMemory:
        return kFennickNoMemory;
      case Misstep::SplitThrows:
        throw std::runtime_error("split");
      default:
        return 0;
    }
  }

  int32_t fDecoder(CODEC_HEADER** out, int32_t* option) override {
    *out = nullptr;
    if (option) *option = 0;
    // Decoding needs the token still held, so the order is split, decode, then return the headers.
    // It takes the oldest queued frame, not the last one fed: a frame whose split failed stays
    // queued and can come out at a later call.
    if (!tokenOut_ || queue_.empty()) return kFennickNotReady;
    const uint32_t frame = queue_.front();
    queue_.erase(queue_.begin());
    auto* header = new CODEC_HEADER{};
    header->width = kWidth;
    header->height = kHeight;
    header->layout = 1;
    header->picture = new FakePicture(frame);
    // Points into the picture's own bytes, so it is valid only while the picture lives.
    header->data = header->picture->fGetData();
    decoded_.insert(header);
    *out = handOut(header);
    if (misstep == Misstep::DecodeFails && missteps(frame)) return -3;
    pictures.push_back(frame);
    return 0;
  }

  // Accepts the token while it is out, or a decoded header once; a second return or a foreign
  // pointer gets kFennickBadArgument and leaves headersOut alone. The decoder reference that
  // handOut added is not dropped here: the holder must release it separately, or references never
  // gets back to 0.
  int32_t fReturnHeader(CODEC_HEADER* header, CODEC_HEADER** next) override {
    if (next) *next = nullptr;
    // The token is a member reused for each frame, so it is only marked as back, while decoded
    // headers are heap objects and get deleted.
    if (header == &token_ && tokenOut_) {
      tokenOut_ = false;
    } else if (decoded_.erase(header) == 1) {
      // A client that took the picture over has cleared it.
      if (header->picture != nullptr) header->picture->fRelease();
      delete header;
    } else {
      return kFennickBadArgument;
    }
    --headersOut;
    return 0;
  }
  int32_t fSetMode(int32_t) override { return 0; }
  int32_t fGetMode() override { return 0; }

  Misstep misstep = Misstep::None;
  uint32_t misstepFrame = 0;
  bool fired = false;
  int32_t references = 0;
  int32_t headersOut = 0;
  std::vector<uint32_t> fed;
  std::vector<uint32_t> pictures;  // frames whose picture went out

 private:
  // Once, at the first call for misstepFrame or later.
  bool missteps(uint32_t frame) {
    if (fired || frame < misstepFrame) return false;
    fired = true;
    return true;
  }
  CODEC_HEADER* handOut(CODEC_HEADER* header) {
    header->owner = this;
    header->sizeTag = kDecoderHeaderTag;
    ++references;
    ++headersOut;
    return header;
  }

  std::vector<uint32_t> queue_;
  bool tokenOut_ = false;
  CODEC_HEADER token_{};
  std::set<CODEC_HEADER*> decoded_;
};

// The factory below has no parameter that could carry the fixture, so it finds the decoder through
// this global. It must be set before the library asks for a decoder.
FakeStreamDecoder* gDecoder = nullptr;

int32_t FakeGetObjectH264Decoder(IObjectH264Decoder** out) {
  gDecoder->fAddRef();
  *out = gDecoder;
  return 0;
}

class H264Decoding : public brisca_test::LibraryTest {
 protected:
  void SetUp() override {
    gDecoder = &decoder_;
    brisca_test::BlockOutsideLibraries();
    platform::fake_modules::Register(
        "Fennick.dll", {{"GetObjectH264Decoder", reinterpret_cast<void*>(&FakeGetObjectH264Decoder)}});
    // Startup comes last so that the fake module and gDecoder are in place before the library can
    // look for them.
    brisca::BriscaStartup();
  }

  // The size must match kWidth and kHeight, which the fake writes into each decoded header. A gop
  // of 6 over 12 frames puts key frames at 0 and 6; the default of 25 leaves a short file with
  // only frame 0.
  std::string H264Fragment(int frames, int gop = 25) {
    archive_gen::FragmentSpec spec;
    spec.kind = archive_gen::FrameKind::H264;
    spec.frames = frames;
    spec.gop = gop;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.startMs = 45'000LL * 86'400'000LL;
    return WriteFragment("h264.frg", spec);
  }

  FakeStreamDecoder decoder_;
};

std::vector<uint32_t> Iota(uint32_t count) {
  std::vector<uint32_t> values(count);
  std::iota(values.begin(), values.end(), 0u);
  return values;
}

// Stepping through the frames feeds each once and shows its own picture.
TEST_F(H264Decoding, EveryFrameIsFedOnceAndShowsItsOwnPicture) {
  constexpr int kFrames = 8;
  ASSERT_EQ(Korv_Play_OpenFile(0, H264Fragment(kFrames).c_str()), 1);
  for (int32_t i = 0; i < kFrames; ++i) {
    EXPECT_EQ(Korv_Play_SetCurrentFrameNum(0, i), 1) << i;
    EXPECT_EQ(Korv_Play_GetCurrentFrameNum(0), i);
    EXPECT_EQ(decoder_.pictures.back(), static_cast<uint32_t>(i));
  }
  // Frame 0 is the only key frame here, so a seek that decoded again from it would feed earlier
  // frames twice and break this equality.
  EXPECT_EQ(decoder_.fed, Iota(kFrames));
  EXPECT_EQ(decoder_.pictures, Iota(kFrames)) << "one picture a frame";
  EXPECT_EQ(decoder_.headersOut, 0);
  EXPECT_EQ(FakePicture::alive, 0) << "every picture given back once shown";
  ASSERT_EQ(Korv_Play_CloseFile(0), 1);
  // Checked only after the close, since an open port may rightly keep its decoder.
  EXPECT_EQ(decoder_.references, 0);
}

struct MisstepCase {
  const char* name;
  Misstep misstep;
};

class H264Missteps : public H264Decoding, public ::testing::WithParamInterface<MisstepCase> {};

// One call answers an error while handing out a header; every header still
// goes back and the frames from the next key frame on decode.
TEST_P(H264Missteps, HeadersGoBackAndDecodingGoesOn) {
  constexpr int kFrames = 12;
  decoder_.misstep = GetParam().misstep;
  decoder_.misstepFrame = 4;
  ASSERT_EQ(Korv_Play_OpenFile(0, H264Fragment(kFrames, 6).c_str()), 1);
  for (int32_t i = 0; i < kFrames; ++i) {
    // The result is ignored because a frame hit by the misstep may have no picture to show.
    // Headers are counted after each seek, so a lost one is tied to its frame.
    Korv_Play_SetCurrentFrameNum(0, i);
    EXPECT_EQ(decoder_.headersOut, 0) << "frame " << i;
  }
  EXPECT_TRUE(decoder_.fired);
  // Frames may be missing around the misstep, but pictures must not go backwards.
  EXPECT_TRUE(std::is_sorted(decoder_.pictures.begin(), decoder_.pictures.end()));
  ASSERT_FALSE(decoder_.pictures.empty());
  // 12 - 3 gives 9, so the last picture must come from well inside the second group, frames 6 to
  // 11, and not from before the misstep at frame 4.
  EXPECT_GE(decoder_.pictures.back(), static_cast<uint32_t>(kFrames - 3)) << "pictures after the error";
  EXPECT_EQ(FakePicture::alive, 0);
  ASSERT_EQ(Korv_Play_CloseFile(0), 1);
  EXPECT_EQ(decoder_.references, 0);
}

INSTANTIATE_TEST_SUITE_P(Missteps, H264Missteps,
                         ::testing::Values(MisstepCase{"SplitFails", Misstep::SplitFails},
                                           MisstepCase{"SplitRunsOutOfMemory", Misstep::SplitRunsOutOfMemory},
                                           MisstepCase{"SplitThrows", Misstep::SplitThrows},
                                           MisstepCase{"DecodeFails", Misstep::DecodeFails}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
