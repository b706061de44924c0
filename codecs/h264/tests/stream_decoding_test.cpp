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
    EXPECT_EQ(i > 0, fed.hadHeader) << "the first frame waits for the next one's bytes";
    EXPECT_EQ(0, fed.decode) << "frame " << i;
    if (fed.picture.empty()) continue;
    EXPECT_EQ(static_cast<uint32_t>(spec.width), fed.width);
    EXPECT_EQ(static_cast<uint32_t>(spec.height), fed.height);
    pictures.push_back(fed.picture);
  }
  // The splitter holds the last frame back, and the codec its reorder delay.
  const size_t delay = spec.profile == "main" ? 4 : 1;
  ASSERT_GE(pictures.size() + delay, reference.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    ASSERT_EQ(reference[i].size(), pictures[i].size());
    EXPECT_TRUE(reference[i] == pictures[i]) << "picture " << i << " differs";
  }
  EXPECT_EQ(0, decoder->fRelease());
  EXPECT_EQ(buffersBefore, fennick::LiveDataBuffers());
  EXPECT_EQ(eventsBefore, fennick::LiveEvents());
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
