/*
 * Runs one frame through a stream decoder: the bytes and the end marker go in, the split may give
 * a header, and that header is decoded at once. The picture is copied into the result before its
 * header goes back, so the result stays valid afterwards.
 */
#include "brisca_feeder.h"

#include <gtest/gtest.h>

namespace fennick_tests {

FeedResult BriscaFeeder::feed(const Bytes& frame, uint32_t index) {
  FeedResult result;
  EXPECT_EQ(0, decoder_->fAddDataToInputFreeBuffer(frame.data(), static_cast<int32_t>(frame.size())));
  EXPECT_EQ(0, decoder_->fAddDataToInputFreeBuffer(FILLER_END_MARKER, sizeof(FILLER_END_MARKER)));
  CODEC_HEADER* split = nullptr;
  result.split = decoder_->fSplitter(&split, index, 0x80000000u);
  if (!split) return result;
  result.hadHeader = true;
  EXPECT_EQ(decoder_, split->owner);
  CODEC_HEADER* picture = nullptr;
  result.decode = decoder_->fDecoder(&picture, nullptr);
  EXPECT_EQ(0, decoder_->fReturnHeader(split, nullptr));
  // Each header handed out holds a reference on the decoder, which is dropped here once the header
  // is back.
  decoder_->fRelease();
  if (!picture) return result;
  if (picture->picture) {
    EXPECT_EQ(1u, picture->layout);
    EXPECT_EQ(picture->picture->fGetData(), picture->data);
    result.picture.assign(picture->data, picture->data + picture->picture->fGetSize());
    result.width = picture->width;
    result.height = picture->height;
    result.stamp = picture->stampLow;
  }
  EXPECT_EQ(0, decoder_->fReturnHeader(picture, nullptr));
  decoder_->fRelease();
  return result;
}

}  // namespace fennick_tests
