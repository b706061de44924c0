// Inputs of the wavelet fuzz entry that once went wrong, and the edges of
// its header: each must decode or be refused without touching memory outside
// the picture (run under ASan).
#include <gtest/gtest.h>

#include <vector>

#include "ondrel/ondrel_api.h"
#include "wavelet_fuzz_input.h"
#include "wavelet_picture_encoder.h"
#include "ondrel/wavelet_format.h"

namespace ondrel_tests {
namespace {

using ondrel_fuzz::RunWaveletInput;
using ondrel_fuzz::WaveletChoice;

// A choice missing from the tables fails the expectation but does not stop the test; the header
// then stays zero and stands for the first table entries. The payload begins right after the four
// header bytes.
std::vector<uint8_t> Input(const WaveletChoice& choice, std::vector<uint8_t> payload) {
  std::vector<uint8_t> input(ondrel_fuzz::kChoiceBytes);
  EXPECT_TRUE(ondrel_fuzz::HeaderFor(choice, std::span<uint8_t, ondrel_fuzz::kChoiceBytes>(input.data(), input.size())));
  input.insert(input.end(), payload.begin(), payload.end());
  return input;
}

struct HeaderCase {
  WaveletChoice choice;
  int32_t expected;
};

class FuzzHeaders : public ::testing::TestWithParam<HeaderCase> {};

// The same answer is expected for a payload of ones and for no payload, so running out of data is
// not an error in itself. In the ones, each value is the 16-bit code of -92 and each mask is full,
// so 300 bytes end inside the first block.
TEST_P(FuzzHeaders, AnswerWithoutStrayWrites) {
  const std::vector<uint8_t> ones(300, 0xFF);
  EXPECT_EQ(GetParam().expected, RunWaveletInput(Input(GetParam().choice, ones)));
  EXPECT_EQ(GetParam().expected, RunWaveletInput(Input(GetParam().choice, {})));
}

// Quality 14 is accepted, while 15 and 16 are refused. Width 17 is accepted with colour 3 but
// refused with colour 1.
INSTANTIATE_TEST_SUITE_P(Edges, FuzzHeaders,
                         ::testing::Values(HeaderCase{{0, 176, 136, 0}, kOndrelOk},
                                           HeaderCase{{1, 720, 288, 14}, kOndrelOk},
                                           HeaderCase{{1, 720, 576, 14}, kOndrelUnsupportedSize},  // beyond the storage
                                           HeaderCase{{2, 352, 33, 3}, kOndrelOk},
                                           HeaderCase{{3, 17, 1, 7}, kOndrelOk},
                                           HeaderCase{{1, 17, 32, 0}, kOndrelUnsupportedSize},
                                           HeaderCase{{0, 193, 32, 0}, kOndrelUnsupportedSize},
                                           HeaderCase{{0, 0, 32, 0}, kOndrelUnsupportedSize},
                                           HeaderCase{{0, 64, -1, 0}, kOndrelUnsupportedSize},
                                           HeaderCase{{0, 64, 32, 15}, kOndrelBadQuality},
                                           HeaderCase{{1, 64, 32, 16}, kOndrelBadQuality}));

// Cuts fall inside masks, codes and the word before the stream, and each must still decode with
// kOndrelOk.
TEST(FuzzInputs, EncodedFramesCutAtEveryLengthDecode) {
  const int32_t width = 64, height = 32;
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 2);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> payload = ondrel::testing::EncodeWavPayload(picture, 1, width, height, 0);
  // Stops the test if the encoder failed, since the iterator offset below needs a payload at least
  // this long.
  ASSERT_GT(payload.size(), ondrel::kStreamWordOffset);
  const std::vector<uint8_t> tail(payload.begin() + ondrel::kStreamWordOffset, payload.end());
  // The bound is inclusive, so the first run has no payload at all and the last one has the
  // complete frame.
  for (size_t length = 0; length <= tail.size(); ++length) {
    const std::vector<uint8_t> cut(tail.begin(), tail.begin() + static_cast<ptrdiff_t>(length));
    ASSERT_EQ(kOndrelOk, RunWaveletInput(Input({1, width, height, 0}, cut))) << "length " << length;
  }
}

// Three bytes cannot hold the four-byte choice, so the input is refused before a size is looked
// up.
TEST(FuzzInputs, ShorterThanTheHeaderIsRefused) {
  const std::vector<uint8_t> input = {1, 2, 3};
  EXPECT_EQ(kOndrelBadArgument, RunWaveletInput(input));
}

}  // namespace
}  // namespace ondrel_tests
