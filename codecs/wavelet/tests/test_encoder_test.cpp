// The test encoder that fixtures and generated archives use: its frames
// decode close to the picture it was given.
#include <gtest/gtest.h>

#include <cmath>

#include "wavelet_picture_encoder.h"
#include "wavelet_test_support.h"

namespace ondrel_tests {
namespace {

// A smooth scene with a few edges, as U, Y0, V, Y1.
std::vector<uint8_t> Scene(int32_t width, int32_t height) {
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Two ramps plus a checkerboard of 40-pixel tiles, whose step of 10 makes the edges. The sum
      // is at most 199 + 39 + 10 = 248, so the remainder never wraps the brightness.
      const int luma = (x * 200 / width + y * 40 / height + ((x / 40 + y / 40) % 2) * 10) % 256;
      // Both pixels of a pair address the same four bytes. For x = 5 the pair starts at pixel 4,
      // byte 8 of the row, and the brightness goes to byte 11.
      uint8_t* pair = &picture[(static_cast<size_t>(y) * width + (x & ~1)) * 2];
      pair[(x & 1) ? 3 : 1] = static_cast<uint8_t>(luma);
      pair[0] = static_cast<uint8_t>(64 + y * 128 / height);
      // U and V are written by both pixels of the pair, and the odd one, coming last, decides V.
      pair[2] = static_cast<uint8_t>(192 - x * 128 / width);
    }
  }
  return picture;
}

// Needs a non-empty a and a b at least as long, because the loop runs over a and indexes both.
double MeanAbsoluteError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

struct QualityCase {
  int32_t quality;
  // Upper limit, itself excluded, for the mean difference per byte, brightness and colour bytes
  // taken together.
  double maxMeanError;
};

class EncoderQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(EncoderQuality, ColourFramesDecodeCloseToTheScene) {
  const std::vector<uint8_t> scene = Scene(720, 272);
  const std::vector<uint8_t> payload = ondrel::testing::EncodeWavPayload(scene, 1, 720, 272, GetParam().quality);
  ASSERT_FALSE(payload.empty());
  const std::vector<uint8_t> decoded = Decode(payload, 1, 720, 272, GetParam().quality);
  // Decode returns an empty picture when the decoder refuses the frame, so the sizes must match
  // before the error is computed.
  ASSERT_EQ(scene.size(), decoded.size());
  EXPECT_LT(MeanAbsoluteError(scene, decoded), GetParam().maxMeanError);
}

// Both ends of the quality range and one value between; a higher number is allowed a larger error.
INSTANTIATE_TEST_SUITE_P(Rows, EncoderQuality,
                         ::testing::Values(QualityCase{0, 2.0}, QualityCase{5, 4.0}, QualityCase{14, 8.0}));

TEST(TestEncoder, GreyFramesCarryTheirHeader) {
  std::vector<uint8_t> grey(176 * 136);
  // Each row is the same ramp from 0 to 175, as i % 176 is the column.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % 176);
  const std::vector<uint8_t> payload = ondrel::testing::EncodeWavPayload(grey, 0, 176, 136, 3);
  ASSERT_GT(payload.size(), 24u);
  // The header holds little-endian words at offsets 0, 4, 8 and 12: colour, quality, width,
  // height. Only the low bytes are compared, two for the width and one for the others, which is
  // enough for values up to 176.
  const uint32_t words[4] = {payload[0], payload[4], payload[8] | (uint32_t{payload[9]} << 8), payload[12]};
  EXPECT_EQ(0u, words[0]);
  EXPECT_EQ(3u, words[1]);
  EXPECT_EQ(176u, words[2]);
  EXPECT_EQ(136u, words[3]);
  EXPECT_LT(MeanAbsoluteError(grey, Decode(payload, 0, 176, 136, 3)), 2.0);
}

TEST(TestEncoder, RefusesWhatTheDecoderCannotTake) {
  const std::vector<uint8_t> picture(1920 * 1080 * 2);
  EXPECT_TRUE(ondrel::testing::EncodeWavPayload(picture, 1, 1920, 1080, 0).empty());
  EXPECT_TRUE(ondrel::testing::EncodeWavPayload(picture, 1, 176, 136, 15).empty());
  // Ten bytes cannot fill 176 x 136 grey pixels, which need 23936.
  EXPECT_TRUE(ondrel::testing::EncodeWavPayload(std::vector<uint8_t>(10), 0, 176, 136, 0).empty());
}

}  // namespace
}  // namespace ondrel_tests
