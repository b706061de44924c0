/*
 * Cuts the stream at fixed steps, wherever unit borders fall, hands each piece to fDecode and
 * copies a returned picture before releasing it; calls without data then draw out what the decoder
 * still holds.
 */
#include "simple_decoder_feeder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fennick_tests {

std::vector<Bytes> DecodeInPieces(IH264Decoder* decoder, const Bytes& stream, size_t piece, int32_t width,
                                  int32_t height) {
  std::vector<Bytes> pictures;
  auto take = [&](const uint8_t* data, int32_t length) {
    int32_t bits = 0, gotWidth = 0, gotHeight = 0;
    IDataBuffer* picture = nullptr;
    EXPECT_EQ(0, decoder->fDecode(data, length, &bits, &gotWidth, &gotHeight, &picture, 0));
    if (!picture) return false;
    EXPECT_EQ(16, bits);
    EXPECT_EQ(width, gotWidth);
    EXPECT_EQ(height, gotHeight);
    pictures.emplace_back(picture->fGetData(), picture->fGetData() + picture->fGetSize());
    picture->fRelease();
    return true;
  };
  if (piece == 0) piece = stream.size();
  for (size_t at = 0; at < stream.size(); at += piece) {
    take(stream.data() + at, static_cast<int32_t>(std::min(piece, stream.size() - at)));
  }
  // Draining ends at the first call without a picture; the cap of 20 bounds it should pictures
  // keep coming.
  for (int i = 0; i < 20 && take(nullptr, 0); ++i) {
  }
  return pictures;
}

}  // namespace fennick_tests
