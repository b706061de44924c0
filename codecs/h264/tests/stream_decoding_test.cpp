// x264 streams fed frame by frame as the playback library feeds them: every
// picture equals libavcodec's own decode converted to packed 4:2:2, and all
// buffers, nodes and object references come back.
#include <gtest/gtest.h>

#include "brisca_feeder.h"
#include "data_buffer.h"
#include "events_heap.h"
#include "object_h264_decoder.h"

namespace fennick_tests {
namespace {

class StreamDecoding : public ::testing::TestWithParam<StreamSpec> {};

TEST_P(StreamDecoding, EveryPictureMatchesTheReferenceDecode) {
  const StreamSpec& spec = GetParam();
  const std::vector<Bytes> units = EncodeStream(spec);
  ASSERT_EQ(static_cast<size_t>(spec.frames), units.size());
  const std::vector<Bytes> reference = ReferenceDecode(units);
  ASSERT_EQ(units.size(), reference.size());

  const int32_t buffersBefore = fennick::LiveDataBuffers();
  const int32_t eventsBefore = fennick::LiveEvents();
  IObjectH264Decoder* decoder = nullptr;
  ASSERT_EQ(0, fennick::CreateObjectH264Decoder(&decoder));
  ASSERT_EQ(0, decoder->fInitialize(2, 0x100000, 0));
  BriscaFeeder feeder(decoder);
  std::vector<Bytes> pictures;
  for (size_t i = 0; i < units.size(); ++i) {
    const FeedResult fed = feeder.feed(units[i], static_cast<uint32_t>(i));
    EXPECT_EQ(0, fed.split) << "frame " << i;
    EXPECT_TRUE(fed.hadHeader) << "a frame closed by the end marker goes out at once";
    EXPECT_EQ(0, fed.decode) << "frame " << i;
    if (fed.picture.empty()) continue;
    EXPECT_EQ(static_cast<uint32_t>(spec.width), fed.width);
    EXPECT_EQ(static_cast<uint32_t>(spec.height), fed.height);
    pictures.push_back(fed.picture);
  }
  // Only the codec's reorder delay holds pictures back.
  const size_t delay = spec.profile == "main" ? 3 : 0;
  ASSERT_GE(pictures.size() + delay, reference.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    ASSERT_EQ(reference[i].size(), pictures[i].size());
    EXPECT_TRUE(reference[i] == pictures[i]) << "picture " << i << " differs";
  }
  EXPECT_EQ(0, decoder->fRelease());
  EXPECT_EQ(buffersBefore, fennick::LiveDataBuffers());
  EXPECT_EQ(eventsBefore, fennick::LiveEvents());
}

// The next picture's header, after feeding one frame; null when the frame
// gave none yet. The split header goes back at once.
CODEC_HEADER* FeedAndDecode(IObjectH264Decoder* decoder, const Bytes& frame, uint32_t index) {
  EXPECT_EQ(0, decoder->fAddDataToInputFreeBuffer(frame.data(), static_cast<int32_t>(frame.size())));
  EXPECT_EQ(0, decoder->fAddDataToInputFreeBuffer(FILLER_END_MARKER, sizeof(FILLER_END_MARKER)));
  CODEC_HEADER* split = nullptr;
  EXPECT_EQ(0, decoder->fSplitter(&split, index, 0x80000000u));
  if (split == nullptr) return nullptr;
  CODEC_HEADER* picture = nullptr;
  EXPECT_EQ(0, decoder->fDecoder(&picture, nullptr));
  EXPECT_EQ(0, decoder->fReturnHeader(split, nullptr));
  decoder->fRelease();
  return picture;
}

void GiveBack(IObjectH264Decoder* decoder, CODEC_HEADER* header) {
  EXPECT_EQ(0, decoder->fReturnHeader(header, nullptr));
  decoder->fRelease();
}

// Picture buffers are filled again from picture to picture, but never one
// that a client still holds: its picture stays as it was decoded.
TEST(PictureBuffers, APictureStillHeldIsNotOverwritten) {
  const std::vector<Bytes> units = EncodeStream(StreamSpec{176, 144, 8, "baseline", 8});
  const std::vector<Bytes> reference = ReferenceDecode(units);
  const int32_t buffersBefore = fennick::LiveDataBuffers();
  IObjectH264Decoder* decoder = nullptr;
  ASSERT_EQ(0, fennick::CreateObjectH264Decoder(&decoder));
  ASSERT_EQ(0, decoder->fInitialize(2, 0x100000, 0));
  // Pictures 0 to 2 given back at once, as the playback library does; then
  // 3 held while 4 to 6 are decoded, and given back last.
  CODEC_HEADER* held = nullptr;
  for (uint32_t i = 0; i < units.size() - 1; ++i) {
    CODEC_HEADER* header = FeedAndDecode(decoder, units[i], i);
    ASSERT_NE(nullptr, header);
    ASSERT_NE(nullptr, header->picture);
    const Bytes shown(header->data, header->data + header->picture->fGetSize());
    EXPECT_TRUE(shown == reference[i]) << "picture " << i;
    if (i == 3) {
      held = header;
      continue;
    }
    if (held != nullptr) {
      EXPECT_NE(held->data, header->data) << "picture " << i;
    }
    GiveBack(decoder, header);
  }
  ASSERT_NE(nullptr, held);
  const Bytes kept(held->data, held->data + held->picture->fGetSize());
  EXPECT_TRUE(kept == reference[3]);
  GiveBack(decoder, held);
  EXPECT_EQ(0, decoder->fRelease());
  EXPECT_EQ(buffersBefore, fennick::LiveDataBuffers());
}

INSTANTIATE_TEST_SUITE_P(X264, StreamDecoding,
                         ::testing::Values(StreamSpec{704, 576, 30, "baseline", 12},
                                           StreamSpec{704, 576, 30, "main", 12},
                                           StreamSpec{1920, 1080, 12, "baseline", 6},
                                           StreamSpec{1920, 1080, 12, "main", 6}),
                         [](const auto& info) {
                           return info.param.profile + std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace fennick_tests
