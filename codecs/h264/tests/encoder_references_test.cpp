// The encoder object's references over a client's whole life: put pictures,
// take each into the client's own header, encode, give the output header and
// the token back. The object's last fRelease answers 0 and leaves no buffer,
// node or object behind (the sanitizer build checks for leaks too).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "data_buffer.h"
#include "encoder_client.h"
#include "events_heap.h"
#include "h264_encoder.h"

namespace fennick_tests {
namespace {

constexpr uint32_t kWidth = 64, kHeight = 64;

struct ServedClient {
  IObjectH264Encoder* encoder;
  CODEC_HEADER mine{};
  std::vector<uint32_t> stamps;
  size_t packets = 0;

  explicit ServedClient(IObjectH264Encoder* object) : encoder(object) {
    mine.sizeTag = kEncoderHeaderTag;
    mine.encoder = object;
  }
  // Takes pictures into the client's header for as long as the token
  // comes back out.
  void serve(CODEC_HEADER* token) {
    while (token) {
      ASSERT_EQ(0, encoder->fGetPicture(&mine));
      ASSERT_NE(nullptr, mine.picture);
      EXPECT_EQ(mine.picture->fGetData(), mine.data);
      stamps.push_back(mine.stampLow);
      ASSERT_EQ(0, encoder->fEncoder(&mine));
      CODEC_HEADER* output = mine.linkedHeader;
      ASSERT_NE(nullptr, output);
      for (EVENT* node = output->packets; node; node = node->next) ++packets;
      ASSERT_EQ(0, encoder->fReturnHeader(output, nullptr));
      mine.linkedHeader = nullptr;
      CODEC_HEADER* next = nullptr;
      ASSERT_EQ(0, encoder->fReturnHeader(token, &next));
      token = next;
    }
  }
};

struct Batch {
  const char* name;
  uint32_t picturesPerToken;  // put before the token is served
};

void PrintTo(const Batch& batch, std::ostream* out) { *out << batch.name; }

// Every buffer and node the object made is gone at the end.
class EncoderLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    buffers_ = fennick::LiveDataBuffers();
    events_ = fennick::LiveEvents();
  }
  void TearDown() override {
    EXPECT_EQ(buffers_, fennick::LiveDataBuffers());
    EXPECT_EQ(events_, fennick::LiveEvents());
  }

 private:
  int32_t buffers_ = 0;
  int32_t events_ = 0;
};

class EncoderReferences : public EncoderLifetime, public ::testing::WithParamInterface<Batch> {};

TEST_P(EncoderReferences, HundredPicturesInTheCallingOrderLeaveOnlyTheClientsReference) {
  const uint32_t batch = GetParam().picturesPerToken;
  IObjectH264Encoder* encoder = nullptr;
  ASSERT_EQ(0, fennick::CreateObjectH264Encoder(&encoder));
  ASSERT_EQ(0, encoder->fInitialize(batch, 3));
  ASSERT_EQ(0, encoder->fSetQuality(60));
  ServedClient client(encoder);
  const uint32_t pictures = 100;
  for (uint32_t first = 0; first < pictures; first += batch) {
    CODEC_HEADER* token = nullptr;
    for (uint32_t i = first; i < std::min(first + batch, pictures); ++i) {
      const Bytes bytes = MakePackedPicture(kWidth, kHeight, i, 0);
      CODEC_HEADER picture = PictureHeader(bytes, kWidth, kHeight, i);
      CODEC_HEADER* given = nullptr;
      ASSERT_EQ(0, encoder->fPutPicture(&picture, &given));
      EXPECT_EQ(i == first, given != nullptr) << "picture " << i;
      if (given) token = given;
    }
    client.serve(token);
    if (HasFatalFailure()) break;
  }
  std::vector<uint32_t> expected(pictures);
  for (uint32_t i = 0; i < pictures; ++i) expected[i] = i;
  EXPECT_EQ(expected, client.stamps);
  EXPECT_EQ(pictures, client.packets);
  // The client's header owns the picture it last took.
  if (client.mine.picture) client.mine.picture->fRelease();
  EXPECT_EQ(0, encoder->fRelease());
}

TEST_F(EncoderLifetime, ATokenHandedBackOutKeepsTheObjectUntilItComesBack) {
  const uint32_t batch = 2;
  IObjectH264Encoder* encoder = nullptr;
  ASSERT_EQ(0, fennick::CreateObjectH264Encoder(&encoder));
  ASSERT_EQ(0, encoder->fInitialize(batch, 3));
  CODEC_HEADER* token = nullptr;
  std::vector<Bytes> bytes;
  for (uint32_t i = 0; i < batch; ++i) {
    bytes.push_back(MakePackedPicture(kWidth, kHeight, i, 0));
    CODEC_HEADER picture = PictureHeader(bytes.back(), kWidth, kHeight, i);
    CODEC_HEADER* given = nullptr;
    ASSERT_EQ(0, encoder->fPutPicture(&picture, &given));
    if (given) token = given;
  }
  ASSERT_NE(nullptr, token);
  CODEC_HEADER mine{};
  mine.sizeTag = kEncoderHeaderTag;
  ASSERT_EQ(0, encoder->fGetPicture(&mine));
  CODEC_HEADER* next = nullptr;
  ASSERT_EQ(0, encoder->fReturnHeader(token, &next));
  ASSERT_NE(nullptr, next) << "pictures are still queued";
  EXPECT_EQ(1, encoder->fRelease()) << "the token handed back out holds the object";
  // Giving that token back frees the object: nothing of it may be touched after.
  EXPECT_EQ(0, encoder->fReturnHeader(next, nullptr));
  mine.picture->fRelease();
}

INSTANTIATE_TEST_SUITE_P(Batches, EncoderReferences,
                         ::testing::Values(Batch{"OnePictureAToken", 1}, Batch{"TwoPicturesAToken", 2},
                                           Batch{"ThreePicturesAToken", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fennick_tests
