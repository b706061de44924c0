// The simple MPEG-4 part 2 decoder: a stream fed in pieces of any size gives
// every picture of libavcodec's own decode, converted to packed 4:2:2.
#include <gtest/gtest.h>

#include "data_buffer.h"
#include "simple_codecs.h"
#include "simple_decoder_feeder.h"
#include "x264_streams.h"

namespace fennick_tests {
namespace {

constexpr int32_t kMpeg4CodecId = 13;

class SimpleMpeg4 : public ::testing::TestWithParam<size_t> {};

TEST_P(SimpleMpeg4, EveryPictureMatchesTheReferenceDecode) {
  const std::vector<Bytes> units = EncodeMpeg4Stream(176, 144, 10, 5);
  const std::vector<Bytes> reference = ReferenceDecode(units, Codec::Mpeg4);
  ASSERT_EQ(units.size(), reference.size());
  const int32_t buffers = fennick::LiveDataBuffers();
  IH264Decoder* decoder = nullptr;
  ASSERT_EQ(0, fennick::CreateSimpleDecoder(kMpeg4CodecId, &decoder));
  EXPECT_EQ(reference, DecodeInPieces(decoder, Join(units), GetParam(), 176, 144));
  EXPECT_EQ(0, decoder->fRelease());
  EXPECT_EQ(buffers, fennick::LiveDataBuffers());
}

// 0: the whole stream in one call.
INSTANTIATE_TEST_SUITE_P(PieceSizes, SimpleMpeg4, ::testing::Values(0, 1000, 97, 5));

}  // namespace
}  // namespace fennick_tests
