// The splitter of the stream decoder object: start-code forms, parameter
// sets prepended to key frames, a key frame without its PPS, backlog
// dropping, input overflow and the header bookkeeping.
#include <gtest/gtest.h>

#include <map>

#include "brisca_feeder.h"
#include "decoder_object_fixture.h"
#include "data_buffer.h"
#include "events_heap.h"
#include "object_h264_decoder.h"

namespace fennick_tests {
namespace {

const std::vector<Bytes>& Gop3Stream() {
  // Key frames stand at 0, 3, 6 and so on up to 39 of the 40 pictures; the frame numbers expected
  // below rest on that spacing.
  static const std::vector<Bytes> units = EncodeStream({704, 576, 40, "baseline", 3});
  return units;
}

// Picture i is the decode of unit i, so a stamp serves as the index wherever it was set to the
// unit's number.
const std::vector<Bytes>& Gop3Reference() {
  static const std::vector<Bytes> pictures = ReferenceDecode(Gop3Stream());
  return pictures;
}

using SplitterTest = DecoderObjectTest;

Bytes WithoutTypes(const Bytes& unit, std::initializer_list<int> types) {
  std::vector<Bytes> kept;
  for (Bytes& nal : SplitNalUnits(unit)) {
    if (std::find(types.begin(), types.end(), NalType(nal)) == types.end()) kept.push_back(std::move(nal));
  }
  return Join(kept);
}

Bytes WithShortStartCodes(const Bytes& unit) {
  std::vector<Bytes> nals = SplitNalUnits(unit);
  for (Bytes& nal : nals) {
    // A third byte of 0 marks the form 00 00 00 01; dropping one zero leaves 00 00 01.
    if (nal[2] == 0) nal.erase(nal.begin());
  }
  return Join(nals);
}

enum class Variant { AsEncoded, ShortStartCodes, ParameterSetsOnlyOnce, PpsOnlyOnce };

class SplitterVariants : public SplitterTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(SplitterVariants, PicturesMatchTheReference) {
  BriscaFeeder feeder(decoder_);
  size_t matched = 0;
  for (size_t i = 0; i < Gop3Stream().size(); ++i) {
    Bytes unit = Gop3Stream()[i];
    if (GetParam() == Variant::ShortStartCodes) unit = WithShortStartCodes(unit);
    // The first unit keeps both sets, so later key frames can be decoded only with the ones the
    // decoder has stored.
    if (GetParam() == Variant::ParameterSetsOnlyOnce && i > 0) unit = WithoutTypes(unit, {7, 8});
    // Key frames that repeat their SPS but not their PPS.
    if (GetParam() == Variant::PpsOnlyOnce && i > 0) unit = WithoutTypes(unit, {8});
    const FeedResult fed = feeder.feed(unit, static_cast<uint32_t>(i));
    ASSERT_EQ(0, fed.split) << i;
    // A frame closed by the end marker is split, stamped and decoded by the
    // call that feeds it.
    ASSERT_FALSE(fed.picture.empty()) << i;
    ASSERT_EQ(i, fed.stamp);
    EXPECT_TRUE(Gop3Reference()[i] == fed.picture) << "frame " << i;
    ++matched;
  }
  EXPECT_EQ(Gop3Stream().size(), matched);
}

INSTANTIATE_TEST_SUITE_P(StartCodesAndParameterSets, SplitterVariants,
                         ::testing::Values(Variant::AsEncoded, Variant::ShortStartCodes,
                                           Variant::ParameterSetsOnlyOnce, Variant::PpsOnlyOnce));

// Bytes of a stream fed in pieces, not closed by the end marker: a picture
// ends only once the next picture's first slice has been read whole.
TEST_F(SplitterTest, AFeedWithoutTheEndMarkerWaitsForTheNextPicture) {
  for (uint32_t i = 0; i < 5; ++i) {
    const Bytes& unit = Gop3Stream()[i];
    ASSERT_EQ(0, decoder_->fAddDataToInputFreeBuffer(unit.data(), static_cast<int32_t>(unit.size())));
    CODEC_HEADER* token = nullptr;
    ASSERT_EQ(0, decoder_->fSplitter(&token, i, 0x80000000u));
    // The token lags two units behind: the slice of unit 1 ends only where unit 2 begins, and only
    // then is picture 0 known to be over. So the call for unit i gives picture i - 2.
    ASSERT_EQ(i > 1, token != nullptr) << i;
    if (!token) continue;
    CODEC_HEADER* picture = nullptr;
    ASSERT_EQ(0, decoder_->fDecoder(&picture, nullptr));
    ASSERT_NE(nullptr, picture->picture);
    EXPECT_TRUE(Gop3Reference()[i - 2] == Bytes(picture->data, picture->data + picture->picture->fGetSize()));
    // Token and picture go back the same way, one fReturnHeader and then one fRelease of the
    // decoder for each.
    for (CODEC_HEADER* header : {token, picture}) {
      EXPECT_EQ(0, decoder_->fReturnHeader(header, nullptr));
      decoder_->fRelease();
    }
  }
}

TEST_F(SplitterTest, KeyFramesGetTheStoredParameterSetsPrepended) {
  const Bytes sps = SplitNalUnits(Gop3Stream()[0])[0];
  ASSERT_EQ(7, NalType(sps));
  for (uint32_t i = 0; i < 5; ++i) {
    // After the first unit the sets are stripped, so an SPS in front of frame 3 can come only from
    // the decoder's store.
    const Bytes unit = i == 0 ? Gop3Stream()[i] : WithoutTypes(Gop3Stream()[i], {7, 8});
    decoder_->fAddDataToInputFreeBuffer(unit.data(), static_cast<int32_t>(unit.size()));
    decoder_->fAddDataToInputFreeBuffer(FILLER_END_MARKER, 8);
    CODEC_HEADER* token = nullptr;
    ASSERT_EQ(0, decoder_->fSplitter(&token, i, 0x80000000u));
    ASSERT_NE(nullptr, token);
    CODEC_HEADER* picture = nullptr;
    ASSERT_EQ(0, decoder_->fDecoder(&picture, nullptr));
    ASSERT_NE(nullptr, picture->frames);
    // slots[5] holds the frame's buffer as a plain value, hence the cast; the bit of value 2 in
    // slots[0] marks a key frame.
    IDataBuffer* bytes = reinterpret_cast<IDataBuffer*>(picture->frames->slots[5]);
    const Bytes frame(bytes->fGetData(), bytes->fGetData() + bytes->fGetSize());
    const bool key = (picture->frames->slots[0] & 2) != 0;
    EXPECT_EQ(key, i == 3 || i == 0) << "frame " << i;
    // Checks both ways: key frames begin with the stored SPS, the others do not. The comparison
    // reads sps.size() bytes, so the frame has to be at least that long.
    EXPECT_EQ(key, std::equal(sps.begin(), sps.end(), frame.begin())) << "frame " << i;
    // The end marker that closed the frame on input stays as its last 8 bytes.
    EXPECT_TRUE(std::equal(std::begin(FILLER_END_MARKER), std::end(FILLER_END_MARKER), frame.end() - 8));
    for (CODEC_HEADER* header : {token, picture}) {
      EXPECT_EQ(0, decoder_->fReturnHeader(header, nullptr));
      decoder_->fRelease();
    }
  }
}

TEST_F(SplitterTest, KeyFrameWithoutItsPpsIsDroppedOnceAndDecodingRecovers) {
  BriscaFeeder feeder(decoder_);
  std::vector<int32_t> answers;
  std::vector<uint32_t> stamps;
  for (size_t i = 0; i < 10; ++i) {
    // Unit 0 loses its PPS, so frames 1 and 2 depend on a key frame that was dropped. Their splits
    // answer 0 but bring no picture; frame 3 brings its own parameter sets and decoding starts
    // there.
    const Bytes unit = i == 0 ? WithoutTypes(Gop3Stream()[0], {8}) : Gop3Stream()[i];
    const FeedResult fed = feeder.feed(unit, static_cast<uint32_t>(i));
    answers.push_back(fed.split);
    if (fed.picture.empty()) continue;
    EXPECT_TRUE(Gop3Reference()[fed.stamp] == fed.picture) << "frame " << fed.stamp;
    stamps.push_back(fed.stamp);
  }
  EXPECT_EQ((std::vector<int32_t>{kFennickNoParameterSets, 0, 0, 0, 0, 0, 0, 0, 0, 0}), answers);
  EXPECT_EQ((std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 9}), stamps) << "pictures from the next key frame on";
}

// Units 2, 3 (a key frame of another stream, whose PPS id the decoder never
// received) and 4 arrive in one piece: the split queues unit 2, meets the
// missing PPS at the end of unit 3 and stops there with the error and
// without a token, so a caller that gives back only what a successful split
// handed out keeps decoding.
TEST_F(SplitterTest, ErrorEndsTheSplitWithoutAToken) {
  BriscaFeeder feeder(decoder_);
  ASSERT_EQ(0, feeder.feed(Gop3Stream()[0], 0).split);
  ASSERT_TRUE(Gop3Reference()[1] == feeder.feed(Gop3Stream()[1], 1).picture);
  // Four pictures with a key every third make index 3 a key frame; once type 8 is taken out below,
  // its slices name a PPS the decoder has not seen.
  const Bytes otherKey = EncodeStream({704, 576, 4, "baseline", 3, 1})[3];
  for (const Bytes& unit : {Gop3Stream()[2], WithoutTypes(otherKey, {8}), Gop3Stream()[4]}) {
    decoder_->fAddDataToInputFreeBuffer(unit.data(), static_cast<int32_t>(unit.size()));
    decoder_->fAddDataToInputFreeBuffer(FILLER_END_MARKER, 8);
  }
  CODEC_HEADER* token = nullptr;
  EXPECT_EQ(kFennickNoParameterSets, decoder_->fSplitter(&token, 2, 0x80000000u));
  EXPECT_EQ(nullptr, token) << "frames are queued, yet a failed split hands out nothing";
  // Gives back a token that should not have been handed out, so that the checks below still run on
  // a decoder with nothing outstanding.
  if (token) {
    decoder_->fReturnHeader(token, nullptr);
    decoder_->fRelease();
  }

  // Unit 5 is fed, yet picture 2 comes out, because frame 2 is still first in the queue.
  const FeedResult next = feeder.feed(Gop3Stream()[5], 5);
  EXPECT_EQ(0, next.split);
  EXPECT_TRUE(next.hadHeader);
  EXPECT_TRUE(Gop3Reference()[2] == next.picture) << "the frame queued before the error";
}

// What one decode gets after framesFed frames were split with no decode in between. For 6 frames
// the chain holds 0 to 3, ending at the newest key frame: length 4, keys 0 and 3, picture 3. For
// 40 it holds the keys 15, 18 and so on to 39, nine in all.
struct BacklogCase {
  uint32_t framesFed;
  size_t chainLength;
  size_t keysInChain;
  uint32_t pictureStamp;  // the frame whose picture comes out
};

class Backlog : public SplitterTest, public ::testing::WithParamInterface<BacklogCase> {};

TEST_P(Backlog, SlowConsumerStartsAtTheNewestKeyFrame) {
  CODEC_HEADER* token = nullptr;
  for (uint32_t i = 0; i < GetParam().framesFed; ++i) {
    const Bytes& unit = Gop3Stream()[i];
    decoder_->fAddDataToInputFreeBuffer(unit.data(), static_cast<int32_t>(unit.size()));
    decoder_->fAddDataToInputFreeBuffer(FILLER_END_MARKER, 8);
    CODEC_HEADER* out = nullptr;
    ASSERT_EQ(0, decoder_->fSplitter(&out, i, 0x80000000u));
    // While the first token is outstanding, later splits hand out none, so the loop keeps the one
    // it got and the frames pile up behind it.
    if (out) {
      ASSERT_EQ(nullptr, token) << "one token at a time";
      token = out;
    }
  }
  ASSERT_NE(nullptr, token);
  CODEC_HEADER* picture = nullptr;
  ASSERT_EQ(0, decoder_->fDecoder(&picture, nullptr));
  size_t length = 0;
  size_t keys = 0;
  for (EVENT* frame = picture->frames; frame; frame = frame->next) {
    ++length;
    keys += (frame->slots[0] & 2) ? 1 : 0;
  }
  EXPECT_EQ(GetParam().chainLength, length);
  EXPECT_EQ(GetParam().keysInChain, keys);
  ASSERT_NE(nullptr, picture->picture);
  EXPECT_EQ(GetParam().pictureStamp, picture->stampLow);
  EXPECT_TRUE(Gop3Reference()[picture->stampLow] ==
              Bytes(picture->data, picture->data + picture->picture->fGetSize()));
  for (CODEC_HEADER* header : {token, picture}) {
    EXPECT_EQ(0, decoder_->fReturnHeader(header, nullptr));
    decoder_->fRelease();
  }
}

// Key frames every third frame; the decode starts at the newest.
INSTANTIATE_TEST_SUITE_P(KeyCounts, Backlog,
                         ::testing::Values(BacklogCase{40, 9, 9, 39},   // 14 keys: the 9 newest stay
                                           BacklogCase{19, 7, 7, 18},   // 7 keys: no P before the newest
                                           BacklogCase{10, 10, 4, 9},   // 4 keys: reference frames stay
                                           BacklogCase{6, 4, 2, 3}));   // 2 keys: nothing dropped

TEST_F(SplitterTest, OverflowEmptiesTheBufferAndSaysSo) {
  IObjectH264Decoder* small = nullptr;
  ASSERT_EQ(0, fennick::CreateObjectH264Decoder(&small));
  // The input buffer holds 1000 bytes, so two blocks of 600 cannot both fit.
  ASSERT_EQ(0, small->fInitialize(2, 1000, 0));
  const Bytes data(600, 0x11);
  EXPECT_EQ(0, small->fAddDataToInputFreeBuffer(data.data(), 600));
  // The overflow throws away the first block as well as the second, which is why all 1000 bytes
  // are free below.
  EXPECT_EQ(kFennickInputOverflow, small->fAddDataToInputFreeBuffer(data.data(), 600));
  int32_t room = 0;
  uint8_t* position = nullptr;
  EXPECT_EQ(0, small->fGetInputFreeBuffer(1000, &room, &position));
  EXPECT_EQ(1000, room);
  // One byte more than the whole buffer cannot be given; the call also resets both outputs, so the
  // values of the call before do not linger.
  EXPECT_EQ(kFennickNoMemory, small->fGetInputFreeBuffer(1001, &room, &position));
  EXPECT_EQ(0, room);
  EXPECT_EQ(nullptr, position);
  EXPECT_EQ(0, small->fRelease());
}

TEST_F(SplitterTest, WritingInPlaceAfterGetInputFreeBuffer) {
  BriscaFeeder feeder(decoder_);
  int32_t room = 0;
  uint8_t* position = nullptr;
  const Bytes& unit = Gop3Stream()[0];
  ASSERT_EQ(0, decoder_->fGetInputFreeBuffer(static_cast<int32_t>(unit.size()), &room, &position));
  std::copy(unit.begin(), unit.end(), position);
  // The bytes already stand at position; this call with the same pointer makes them part of the
  // input.
  ASSERT_EQ(0, decoder_->fAddDataToInputFreeBuffer(position, static_cast<int32_t>(unit.size())));
  ASSERT_EQ(0, decoder_->fAddDataToInputFreeBuffer(FILLER_END_MARKER, 8));
  CODEC_HEADER* token = nullptr;
  ASSERT_EQ(0, decoder_->fSplitter(&token, 0, 0x80000000u));
  ASSERT_NE(nullptr, token);
  CODEC_HEADER* picture = nullptr;
  ASSERT_EQ(0, decoder_->fDecoder(&picture, nullptr));
  ASSERT_NE(nullptr, picture->picture);
  EXPECT_TRUE(Gop3Reference()[0] == Bytes(picture->data, picture->data + picture->picture->fGetSize()));
  for (CODEC_HEADER* header : {token, picture}) {
    EXPECT_EQ(0, decoder_->fReturnHeader(header, nullptr));
    decoder_->fRelease();
  }
  // Frame 1 is a P picture built on frame 0, so a match shows that an ordinary feed carries on
  // from the one written in place.
  EXPECT_TRUE(Gop3Reference()[1] == feeder.feed(Gop3Stream()[1], 1).picture);
}

TEST_F(SplitterTest, OnlyItsOwnOutstandingHeadersAreTakenBack) {
  BriscaFeeder feeder(decoder_);
  feeder.feed(Gop3Stream()[0], 0);
  const Bytes& unit = Gop3Stream()[1];
  decoder_->fAddDataToInputFreeBuffer(unit.data(), static_cast<int32_t>(unit.size()));
  decoder_->fAddDataToInputFreeBuffer(FILLER_END_MARKER, 8);
  CODEC_HEADER* token = nullptr;
  ASSERT_EQ(0, decoder_->fSplitter(&token, 1, 0x80000000u));
  ASSERT_NE(nullptr, token);
  CODEC_HEADER foreign{};
  // A zeroed header of the right type is refused: it has to be one the decoder handed out.
  EXPECT_EQ(kFennickBadArgument, decoder_->fReturnHeader(&foreign, nullptr));
  CODEC_HEADER* picture = nullptr;
  ASSERT_EQ(0, decoder_->fDecoder(&picture, nullptr));
  CODEC_HEADER* second = nullptr;
  EXPECT_EQ(kFennickNotReady, decoder_->fDecoder(&second, nullptr)) << "nothing new since the last decode";
  EXPECT_EQ(nullptr, second);
  // The picture goes back before the token here, the other way round from the tests above; both
  // orders are accepted.
  EXPECT_EQ(0, decoder_->fReturnHeader(picture, nullptr));
  decoder_->fRelease();
  EXPECT_EQ(0, decoder_->fReturnHeader(token, nullptr));
  decoder_->fRelease();
  EXPECT_EQ(kFennickBadArgument, decoder_->fReturnHeader(token, nullptr)) << "returned twice";
  EXPECT_EQ(kFennickBadArgument, decoder_->fSetMode(2));
  EXPECT_EQ(0, decoder_->fGetMode());
}

TEST_F(SplitterTest, StopRefusesNewFramesAndFlushes) {
  BriscaFeeder feeder(decoder_);
  feeder.feed(Gop3Stream()[0], 0);
  // Frame 0 has already gone through when the stop comes, so the refusals below are due to the
  // stop and not to a decoder that never started.
  EXPECT_EQ(0, decoder_->fStop(1));
  const Bytes& unit = Gop3Stream()[1];
  decoder_->fAddDataToInputFreeBuffer(unit.data(), static_cast<int32_t>(unit.size()));
  decoder_->fAddDataToInputFreeBuffer(FILLER_END_MARKER, 8);
  CODEC_HEADER* token = nullptr;
  EXPECT_EQ(kFennickStopped, decoder_->fSplitter(&token, 1, 0x80000000u));
  EXPECT_EQ(nullptr, token);
  CODEC_HEADER* picture = nullptr;
  // The answer is kFennickStopped and not kFennickNotReady, although no new frame was split: the
  // stop is what gets reported.
  EXPECT_EQ(kFennickStopped, decoder_->fDecoder(&picture, nullptr));
}

}  // namespace
}  // namespace fennick_tests
