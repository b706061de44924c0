// The encoder object: its packets decode through the library's own decoder
// object close to the pictures put in, stay baseline without B slices, keep
// the key frame interval and bit rate, and bad arguments are refused. Every
// buffer, node and reference comes back.
#include <gtest/gtest.h>

#include <numeric>

#include "brisca_feeder.h"
#include "data_buffer.h"
#include "encoder_client.h"
#include "events_heap.h"
#include "h264_encoder.h"
#include "object_h264_decoder.h"

namespace fennick_tests {
namespace {

// Gives each test its own encoder and checks at the end that nothing is left over. A test must
// return its headers before it ends, since an outstanding one keeps the encoder's count above
// zero.
class EncoderObject : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the encoder exists, so that buffers and nodes it keeps for itself are counted
    // too.
    buffers_ = fennick::LiveDataBuffers();
    events_ = fennick::LiveEvents();
    ASSERT_EQ(0, fennick::CreateObjectH264Encoder(&encoder_));
    ASSERT_EQ(0, encoder_->fInitialize(2, 3));
  }
  void TearDown() override {
    EXPECT_EQ(0, encoder_->fRelease()) << "a header still holds the object";
    EXPECT_EQ(buffers_, fennick::LiveDataBuffers());
    EXPECT_EQ(events_, fennick::LiveEvents());
  }
  // The picture index is also the stamp, so a packet can be traced to its picture and the picture
  // made again from it. Without packed, only the luma bytes are passed, half as many.
  std::vector<EncodedPacket> encodeScene(uint32_t width, uint32_t height, uint32_t frames, int noise,
                                         bool packed = true) {
    EncoderClient client(encoder_);
    std::vector<EncodedPacket> all;
    for (uint32_t i = 0; i < frames; ++i) {
      const Bytes picture = MakePackedPicture(width, height, i, noise);
      for (auto& packet : client.encode(packed ? picture : LumaOf(picture), width, height, i, packed)) {
        all.push_back(std::move(packet));
      }
    }
    return all;
  }
  IObjectH264Encoder* encoder_ = nullptr;

 private:
  int32_t buffers_ = 0;
  int32_t events_ = 0;
};

// encodedWidth is what the packets must report: an odd width loses its last column, so 353 becomes
// 352.
struct SceneSize {
  uint32_t width;
  uint32_t height;
  uint32_t encodedWidth;
  bool packed;
};

class EncoderDecodesBack : public EncoderObject, public ::testing::WithParamInterface<SceneSize> {};

// Encodes the whole scene first, then feeds the packets one by one to a decoder and compares each
// picture that comes out with a freshly made original.
TEST_P(EncoderDecodesBack, OurDecoderGivesThePicturesBackAbove35dB) {
  const SceneSize size = GetParam();
  const uint32_t frames = 14;
  const std::vector<EncodedPacket> packets = encodeScene(size.width, size.height, frames, 0, size.packed);
  ASSERT_EQ(frames, packets.size()) << "one packet a picture, without delay";
  IObjectH264Decoder* decoder = nullptr;
  ASSERT_EQ(0, fennick::CreateObjectH264Decoder(&decoder));
  ASSERT_EQ(0, decoder->fInitialize(2, 0x400000, 0));
  BriscaFeeder feeder(decoder);
  // Counts pictures that came out, apart from i, because the decoder may run a frame behind the
  // feed. Using i to make the original would then compare neighbouring pictures.
  int compared = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    EXPECT_EQ(size.encodedWidth, packets[i].width);
    EXPECT_EQ(size.height, packets[i].height);
    EXPECT_EQ(i, packets[i].stamp);
    const FeedResult fed = feeder.feed(packets[i].bytes, i);
    EXPECT_EQ(0, fed.decode);
    if (fed.picture.empty()) continue;
    ASSERT_EQ(size.encodedWidth, fed.width);
    ASSERT_EQ(size.height, fed.height);
    // Pictures come out in order. Put in as U Y0 V Y1 rows of the given
    // width; out as Y0 U Y1 V.
    const Bytes original = MakePackedPicture(size.width, size.height, static_cast<uint32_t>(compared), 0);
    // The two row lengths differ for an odd width: 353 pixels go in as 706 bytes a row and 352
    // come out as 704.
    const size_t outRow = size_t{fed.width} * 2;
    const size_t inRow = size_t{size.width} * 2;
    // Chroma is taken from the first row of each pair; luma alone is grey.
    Bytes outLuma, inLuma, outChroma, inChroma;
    for (uint32_t y = 0; y < size.height; ++y) {
      for (uint32_t x = 0; x < fed.width; ++x) {
        // Luma is the first byte of each pixel on the way out but the second on the way in.
        outLuma.push_back(fed.picture[y * outRow + x * 2]);
        inLuma.push_back(original[y * inRow + x * 2 + 1]);
        // One U and one V are taken for every 2 x 2 block. From an even x, they lie at bytes 1 and
        // 3 of the decoded pair and at bytes 0 and 2 of the original.
        if (y % 2 == 0 && x % 2 == 0) {
          outChroma.push_back(fed.picture[y * outRow + x * 2 + 1]);
          outChroma.push_back(fed.picture[y * outRow + x * 2 + 3]);
          // 128 is neutral chroma, the value expected when only luma was put in.
          inChroma.push_back(size.packed ? original[y * inRow + x * 2] : 128);
          inChroma.push_back(size.packed ? original[y * inRow + x * 2 + 2] : 128);
        }
      }
    }
    EXPECT_GE(Psnr(outLuma, 0, inLuma, 0, 1, inLuma.size()), 35.0) << "luma of picture " << compared;
    EXPECT_GE(Psnr(outChroma, 0, inChroma, 0, 1, inChroma.size()), 35.0) << "chroma of picture " << compared;
    ++compared;
  }
  // Feeds without a picture are skipped above, so this bound keeps the test from passing when
  // little or nothing was decoded.
  EXPECT_GE(compared, static_cast<int>(frames) - 1) << "the splitter holds only the last frame back";
  EXPECT_EQ(0, decoder->fRelease());
}

INSTANTIATE_TEST_SUITE_P(Sizes, EncoderDecodesBack,
                         ::testing::Values(SceneSize{704, 576, 704, true}, SceneSize{353, 288, 352, true},
                                           SceneSize{352, 288, 352, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                  (info.param.packed ? "Packed" : "LumaOnly");
                         });

TEST_F(EncoderObject, BaselineWithoutBSlicesAndAKeyFrameEveryTwelve) {
  const std::vector<EncodedPacket> packets = encodeScene(352, 288, 40, 4);
  ASSERT_EQ(40u, packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    // Over 40 pictures the keys fall on 0, 12, 24 and 36.
    const bool key = i % 12 == 0;
    EXPECT_EQ(key, packets[i].key) << "packet " << i;
    bool idr = false;
    for (const Bytes& nal : SplitNalUnits(packets[i].bytes)) idr = idr || NalType(nal) == 5;
    EXPECT_EQ(key, idr) << "packet " << i;
    // 66 is the baseline profile. A packet between key frames must carry no SPS, for which
    // ProfileIdc answers -1.
    EXPECT_EQ(key ? 66 : -1, ProfileIdc(packets[i].bytes)) << "packet " << i;
    for (int type : SliceTypes(packets[i].bytes)) {
      EXPECT_NE(1, type) << "B slice in packet " << i;
      EXPECT_EQ(key ? 2 : 0, type) << "packet " << i;
    }
  }
}

// The effective value is the quality the rate must match: 300 has to act like 44 and 3 like 5. The
// cases share one encoder, so each change must take effect on an encoder already in use.
TEST_F(EncoderObject, BitRateFollowsSizeAndQuality) {
  // Bits a second: width x height x quality x 8 / 100, at 25 pictures a second.
  struct Case {
    int32_t quality;
    int32_t effective;
  };
  for (const Case& c : {Case{20, 20}, Case{300, 44}, Case{3, 5}}) {
    SCOPED_TRACE(c.quality);
    ASSERT_EQ(0, encoder_->fSetQuality(c.quality));
    const uint32_t frames = 100;
    // Strong noise gives the encoder detail to spend bits on; a smooth scene might not need the
    // target rate.
    const std::vector<EncodedPacket> packets = encodeScene(352, 288, frames, 40);
    ASSERT_EQ(frames, packets.size());
    const double bits = 8.0 * std::accumulate(packets.begin(), packets.end(), 0.0,
                                              [](double sum, const EncodedPacket& p) { return sum + p.bytes.size(); });
    // 100 pictures at 25 a second last 4 seconds, so this is the total number of bits divided by
    // 4.
    const double rate = bits * 25.0 / frames;
    // Quality 20 gives 101376 x 20 x 8 / 100, about 162202 bits a second, and the 30 percent
    // margin accepts roughly 113541 to 210862.
    const double target = 352.0 * 288 * c.effective * 8 / 100;
    EXPECT_GT(rate, target * 0.7);
    EXPECT_LT(rate, target * 1.3);
  }
}

// A new quality before picture 2 must force a key frame there, well before the usual interval of
// 12. Setting the same value again before picture 3 must not, or clients repeating their settings
// would pay for a key frame each time.
TEST_F(EncoderObject, QualityChangeReopensTheEncoder) {
  EncoderClient client(encoder_);
  std::vector<bool> keys;
  for (uint32_t i = 0; i < 4; ++i) {
    if (i == 2) {
      ASSERT_EQ(0, encoder_->fSetQuality(80));
    }
    if (i == 3) {
      ASSERT_EQ(0, encoder_->fSetQuality(80));
    }
    for (const auto& packet : client.encode(MakePackedPicture(176, 144, i, 0), 176, 144, i)) keys.push_back(packet.key);
  }
  EXPECT_EQ((std::vector<bool>{true, false, true, false}), keys);
}

// Nothing is taken while four pictures are put, so the queue fills at three. Picture 3 takes the
// place of picture 2, while the older two keep their places, and the stamps read 0, 1, 3.
TEST_F(EncoderObject, FullQueueReplacesItsNewestPicture) {
  const Bytes bytes = MakePackedPicture(16, 16, 0, 0);
  CODEC_HEADER* token = nullptr;
  for (uint32_t stamp = 0; stamp < 4; ++stamp) {
    CODEC_HEADER picture = PictureHeader(bytes, 16, 16, stamp);
    CODEC_HEADER* given = nullptr;
    ASSERT_EQ(0, encoder_->fPutPicture(&picture, &given));
    EXPECT_EQ(stamp == 0, given != nullptr) << "one token at a time";
    if (given) token = given;
  }
  ASSERT_NE(nullptr, token);
  EXPECT_EQ(kEncoderHeaderTag, token->sizeTag);
  std::vector<uint32_t> stamps;
  for (;;) {
    // A caller's own header with the encoder tag can fetch pictures too, so the queue is emptied
    // without using the token.
    CODEC_HEADER mine{};
    mine.sizeTag = kEncoderHeaderTag;
    ASSERT_EQ(0, encoder_->fGetPicture(&mine));
    // An empty queue is not an error: the answer is 0 and the picture stays null.
    if (!mine.picture) break;
    stamps.push_back(mine.stampLow);
    EXPECT_EQ(mine.picture->fGetData(), mine.data);
    // The fetched picture's reference belongs to this header, which is a local never returned to
    // the encoder, so it is dropped by hand.
    mine.picture->fRelease();
  }
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 3}), stamps);
  EXPECT_EQ(0, encoder_->fReturnHeader(token, nullptr));
}

// Two fields of 288 rows lie one after the other in the input, the first filled with 0xAA and the
// second with 0x55. Woven together they must alternate row by row.
TEST_F(EncoderObject, TwoFieldsAreWovenIntoOneFrame) {
  for (uint32_t swapped : {0u, 1u}) {
    SCOPED_TRACE(swapped);
    const uint32_t width = 704, fieldRows = 288, row = width * 2;
    Bytes fields(size_t{row} * fieldRows * 2);
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = i < fields.size() / 2 ? 0xAA : 0x55;
    CODEC_HEADER picture = PictureHeader(fields, width, fieldRows, 7);
    // templateValue7 marks the picture as two fields, and templateValue8 chooses which field
    // supplies the even rows: with 1 it is the second.
    picture.templateValue7 = 1;
    picture.templateValue8 = swapped;
    CODEC_HEADER* token = nullptr;
    ASSERT_EQ(0, encoder_->fPutPicture(&picture, &token));
    ASSERT_NE(nullptr, token);
    ASSERT_EQ(0, encoder_->fGetPicture(token));
    ASSERT_NE(nullptr, token->picture);
    EXPECT_EQ(576u, token->height);
    // 704 x 2 bytes x 576 rows; the height has doubled from the 288 given.
    EXPECT_EQ(811008u, token->picture->fGetSize());
    const uint8_t even = swapped ? 0x55 : 0xAA;
    const uint8_t odd = swapped ? 0xAA : 0x55;
    EXPECT_EQ(even, token->data[0]);
    EXPECT_EQ(odd, token->data[row]);
    // The last bytes of the final two rows show that the weaving reaches the end of the frame.
    EXPECT_EQ(even, token->data[row * 574 + row - 1]);
    EXPECT_EQ(odd, token->data[row * 575 + row - 1]);
    EXPECT_EQ(0, encoder_->fReturnHeader(token, nullptr));
  }
}

// Packets nobody collects must not pile up without limit, yet what remains must be decodable, so
// old ones go a whole key frame group at a time. Of pictures 0 to 59, the group 0 to 11 is dropped
// and 12 to 59 remain, which is 48 packets.
TEST_F(EncoderObject, UntakenPacketsKeepFromAKeyFrameOn) {
  const uint32_t width = 64, height = 64;
  for (uint32_t i = 0; i < 60; ++i) {
    const Bytes bytes = MakePackedPicture(width, height, i, 0);
    CODEC_HEADER mine = PictureHeader(bytes, width, height, i);
    mine.sizeTag = kEncoderHeaderTag;
    // Without an encoder mark the packets stay listed in the object.
    mine.encoder = i == 59 ? encoder_ : nullptr;
    ASSERT_EQ(0, encoder_->fEncoder(&mine));
    if (i < 59) {
      EXPECT_EQ(nullptr, mine.linkedHeader);
      continue;
    }
    CODEC_HEADER* output = mine.linkedHeader;
    ASSERT_NE(nullptr, output);
    std::vector<uint32_t> stamps;
    std::vector<bool> keys;
    for (EVENT* node = output->packets; node; node = node->next) {
      stamps.push_back(static_cast<uint32_t>(node->slots[3]));
      keys.push_back((node->slots[0] & 2) != 0);
    }
    ASSERT_FALSE(stamps.empty());
    EXPECT_TRUE(keys.front()) << "the oldest kept packet is a key frame";
    EXPECT_EQ(59u, stamps.back());
    EXPECT_LE(stamps.size(), 49u);
    EXPECT_EQ(12u, stamps.front()) << "the oldest packets go up to the next key frame";
    EXPECT_EQ(0, encoder_->fReturnHeader(output, nullptr));
  }
}

// At most three output headers may be out at once. Pictures 0 to 2 each get one, and picture 3 is
// encoded but gets none.
TEST_F(EncoderObject, OutputHeadersAreLimited) {
  const uint32_t width = 64, height = 64;
  std::vector<CODEC_HEADER*> outputs;
  for (uint32_t i = 0; i < 5; ++i) {
    const Bytes bytes = MakePackedPicture(width, height, i, 0);
    CODEC_HEADER mine = PictureHeader(bytes, width, height, i);
    mine.sizeTag = kEncoderHeaderTag;
    mine.encoder = encoder_;
    if (i == 4) {
      // Giving the oldest header back makes room, so picture 4 gets a header that also carries the
      // waiting packet of picture 3.
      ASSERT_EQ(0, encoder_->fReturnHeader(outputs.front(), nullptr));
      outputs.erase(outputs.begin());
    }
    ASSERT_EQ(0, encoder_->fEncoder(&mine));
    EXPECT_EQ(i != 3, mine.linkedHeader != nullptr) << "picture " << i;
    if (mine.linkedHeader) outputs.push_back(mine.linkedHeader);
  }
  int listed = 0;
  for (EVENT* node = outputs.back()->packets; node; node = node->next) ++listed;
  EXPECT_EQ(2, listed) << "the packet that found no header comes with the next";
  for (CODEC_HEADER* output : outputs) {
    EXPECT_EQ(0, encoder_->fReturnHeader(output, nullptr));
    EXPECT_EQ(kFennickBadArgument, encoder_->fReturnHeader(output, nullptr)) << "taken back already";
  }
}

TEST_F(EncoderObject, BadArgumentsAreRefused) {
  const Bytes bytes = MakePackedPicture(16, 16, 0, 0);
  CODEC_HEADER* token = nullptr;
  CODEC_HEADER good = PictureHeader(bytes, 16, 16, 0);
  EXPECT_EQ(kFennickBadArgument, encoder_->fPutPicture(nullptr, &token));
  EXPECT_EQ(kFennickBadArgument, encoder_->fPutPicture(&good, nullptr));
  struct Case {
    const char* name;
    uint32_t width;
    uint32_t height;
  };
  // The last case would need 100000 x 400 x 2 = 80000000 bytes, more than the 64000000 a data
  // buffer may have.
  for (const Case& c : {Case{"no width", 0, 16}, Case{"no height", 16, 0}, Case{"too large", 100000, 400}}) {
    CODEC_HEADER picture = PictureHeader(bytes, c.width, c.height, 0);
    EXPECT_EQ(kFennickBadArgument, encoder_->fPutPicture(&picture, &token)) << c.name;
    // The token is shared by all cases and starts as null, so a refused put must not hand one out.
    EXPECT_EQ(nullptr, token) << c.name;
    picture.sizeTag = kEncoderHeaderTag;
    EXPECT_EQ(kFennickBadArgument, encoder_->fEncoder(&picture)) << c.name;
  }
  // A picture that names its own buffer must fit in it.
  IDataBuffer* small = nullptr;
  // A 16 x 16 packed picture needs 512 bytes, and this buffer has only 100. Without a buffer in
  // the header, the encoder has no size to check against.
  ASSERT_EQ(0, fennick::CreateDataBuffer(100, &small));
  small->fSetSize(100);
  CODEC_HEADER shortPicture = PictureHeader(bytes, 16, 16, 0);
  shortPicture.data = small->fGetData();
  shortPicture.picture = small;
  EXPECT_EQ(kFennickBadArgument, encoder_->fPutPicture(&shortPicture, &token));
  shortPicture.sizeTag = kEncoderHeaderTag;
  EXPECT_EQ(kFennickBadArgument, encoder_->fEncoder(&shortPicture));
  // Drops the test's own reference; the buffer count in TearDown then shows that the refused calls
  // kept none.
  small->fRelease();

  EXPECT_EQ(kFennickBadArgument, encoder_->fGetPicture(nullptr));
  CODEC_HEADER decoderSized{};
  // The tag tells encoder headers from decoder headers, and one of the wrong kind must be refused
  // before it is filled.
  decoderSized.sizeTag = kDecoderHeaderTag;
  EXPECT_EQ(kFennickBadArgument, encoder_->fGetPicture(&decoderSized));

  EXPECT_EQ(kFennickBadArgument, encoder_->fEncoder(nullptr));
  CODEC_HEADER other{};
  CODEC_HEADER encodable = PictureHeader(bytes, 16, 16, 0);
  encodable.sizeTag = kEncoderHeaderTag;
  // Each variant spoils one field of an otherwise good header: the wrong tag, an output already
  // linked, packets already listed, or no data.
  for (int variant = 0; variant < 4; ++variant) {
    CODEC_HEADER header = encodable;
    if (variant == 0) header.sizeTag = kDecoderHeaderTag;
    if (variant == 1) header.linkedHeader = &other;
    if (variant == 2) header.packets = reinterpret_cast<EVENT*>(&other);
    if (variant == 3) header.data = nullptr;
    EXPECT_EQ(kFennickBadArgument, encoder_->fEncoder(&header)) << "variant " << variant;
  }

  // Starts as a non-null pointer so that the clearing can be seen: even a refused return has to
  // reset it.
  CODEC_HEADER* next = &other;
  EXPECT_EQ(kFennickBadArgument, encoder_->fReturnHeader(nullptr, &next));
  EXPECT_EQ(nullptr, next);
  // The encoder tag alone does not make a header the encoder's own; it is refused with and without
  // a linked header.
  CODEC_HEADER foreign{};
  foreign.sizeTag = kEncoderHeaderTag;
  EXPECT_EQ(kFennickBadArgument, encoder_->fReturnHeader(&foreign, nullptr));
  foreign.linkedHeader = &foreign;
  EXPECT_EQ(kFennickBadArgument, encoder_->fReturnHeader(&foreign, nullptr)) << "not one of ours";
  EXPECT_EQ(kFennickBadArgument, fennick::CreateObjectH264Encoder(nullptr));
}

// Takes one token and leaves it out, so the test can check both places a token could come from
// after the stop: a new put and the return of the old token.
TEST_F(EncoderObject, StopWithFlushDropsTheQueueAndGivesNoToken) {
  const Bytes bytes = MakePackedPicture(16, 16, 0, 0);
  CODEC_HEADER picture = PictureHeader(bytes, 16, 16, 0);
  CODEC_HEADER* first = nullptr;
  ASSERT_EQ(0, encoder_->fPutPicture(&picture, &first));
  ASSERT_NE(nullptr, first);
  CODEC_HEADER* token = nullptr;
  ASSERT_EQ(0, encoder_->fPutPicture(&picture, &token));
  EXPECT_EQ(0, encoder_->fStop(1));
  // A separate header looks into the queue, since the first token is still needed for the return
  // below.
  CODEC_HEADER mine{};
  mine.sizeTag = kEncoderHeaderTag;
  EXPECT_EQ(0, encoder_->fGetPicture(&mine));
  EXPECT_EQ(nullptr, mine.picture);
  // A put after the stop still answers 0, so a caller learns of the stop only from the missing
  // token.
  ASSERT_EQ(0, encoder_->fPutPicture(&picture, &token));
  EXPECT_EQ(nullptr, token);
  CODEC_HEADER* next = nullptr;
  EXPECT_EQ(0, encoder_->fReturnHeader(first, &next));
  EXPECT_EQ(nullptr, next) << "a stopped encoder hands out no token";
}

}  // namespace
}  // namespace fennick_tests
