// The stream decoder object beyond plain playback: mode 1 chains, dropping
// frames without the reference flag from the backlog, and the smoothing of
// time stamps.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "brisca_feeder.h"
#include "decoder_object_fixture.h"
#include "data_buffer.h"
#include "events_heap.h"
#include "object_h264_decoder.h"

namespace fennick_tests {
namespace {

// Given as the high word of a stamp, this turns smoothing off: the low word then comes out as it
// was sent.
constexpr uint32_t kUntracked = 0x80000000u;

// A queued frame as a chain or a decoded header carries it.
struct ChainFrame {
  uint32_t flags;
  uint64_t stamp;
  Bytes bytes;
};

// Slot 0 holds the flags, slots 3 and 4 the low and high words of the stamp, slot 5 the data
// buffer. High 1 and low 0x23456789 join to 0x123456789. The bytes are copied, so the result stays
// valid after the header goes back.
std::vector<ChainFrame> Frames(const EVENT* chain) {
  std::vector<ChainFrame> frames;
  for (const EVENT* f = chain; f; f = f->next) {
    auto* bytes = reinterpret_cast<IDataBuffer*>(f->slots[5]);
    frames.push_back({static_cast<uint32_t>(f->slots[0]), (uint64_t{f->slots[4]} << 32) | f->slots[3],
                      Bytes(bytes->fGetData(), bytes->fGetData() + bytes->fGetSize())});
  }
  return frames;
}

// The tests ask for type 5, the slice of an IDR picture in H.264, to recognise a key frame.
bool HasType(const Bytes& frame, int type) {
  for (const Bytes& nal : SplitNalUnits(frame)) {
    if (NalType(nal) == type) return true;
  }
  return false;
}

class DecoderObject : public DecoderObjectTest {
 protected:
  // The end marker closes the unit, so this same call to the splitter can hand it out. The low
  // word is cut from the stamp, while the high word comes separately so that a caller can pass
  // kUntracked instead. The result may be null.
  CODEC_HEADER* split(const Bytes& unit, uint64_t stamp, uint32_t high) {
    EXPECT_EQ(0, decoder_->fAddDataToInputFreeBuffer(unit.data(), static_cast<int32_t>(unit.size())));
    EXPECT_EQ(0, decoder_->fAddDataToInputFreeBuffer(FILLER_END_MARKER, sizeof(FILLER_END_MARKER)));
    CODEC_HEADER* out = nullptr;
    EXPECT_EQ(0, decoder_->fSplitter(&out, static_cast<uint32_t>(stamp), high));
    return out;
  }
  // Returning the header does not drop the reference that came with it, so a release follows. Its
  // count is not checked, because other headers may still be out.
  void giveBack(CODEC_HEADER* header) {
    ASSERT_EQ(0, decoder_->fReturnHeader(header, nullptr));
    decoder_->fRelease();
  }
  // Mode 1: feeds every unit with its stamp and returns each frame handed out.
  std::vector<ChainFrame> chainAll(const std::vector<Bytes>& units, const std::vector<uint64_t>& stamps,
                                   bool tracked) {
    // The decoder stays in mode 1 afterwards; a test that wants to decode must set mode 0 itself.
    EXPECT_EQ(0, decoder_->fSetMode(1));
    std::vector<ChainFrame> frames;
    for (size_t i = 0; i < units.size(); ++i) {
      const uint32_t high = tracked ? static_cast<uint32_t>(stamps[i] >> 32) : kUntracked;
      CODEC_HEADER* chain = split(units[i], stamps[i], high);
      if (!chain) continue;
      EXPECT_EQ(kDecoderHeaderTag, chain->sizeTag);
      // Copied before the chain is given back, since its buffers may not be read after that.
      for (ChainFrame& frame : Frames(chain->frames)) frames.push_back(std::move(frame));
      giveBack(chain);
    }
    return frames;
  }

};

// Twelve units with a key frame every fourth, encoded once for all tests. A test that pairs units
// with stamps can use at most twelve stamps.
const std::vector<Bytes>& Baseline() {
  static const std::vector<Bytes> units = EncodeStream({176, 144, 12, "baseline", 4});
  return units;
}

// Each step counts from the stamp before it, so n steps give n + 1 stamps. A negative step wraps
// in the unsigned sum and so subtracts: 9000000 with steps 400000 and -300000 gives 9000000,
// 9400000, 9100000.
std::vector<uint64_t> Stamps(uint64_t first, std::initializer_list<int64_t> steps) {
  std::vector<uint64_t> stamps{first};
  for (int64_t step : steps) stamps.push_back(stamps.back() + static_cast<uint64_t>(step));
  return stamps;
}

TEST_F(DecoderObject, ChainsCarryEachFrameOnceAndAreCountedBack) {
  const std::vector<Bytes>& units = Baseline();
  ASSERT_EQ(0, decoder_->fSetMode(1));
  EXPECT_EQ(1, decoder_->fGetMode());
  const int32_t before = fennick::OutstandingChains();
  // Every chain is kept until all units are fed, which shows that later splits leave the earlier
  // chains intact and that the outstanding count follows each one.
  std::vector<CODEC_HEADER*> held;
  for (size_t i = 0; i < units.size(); ++i) {
    CODEC_HEADER* chain = split(units[i], i, kUntracked);
    EXPECT_NE(nullptr, chain) << "a frame closed by the end marker goes out at once";
    if (chain) held.push_back(chain);
  }
  EXPECT_EQ(before + static_cast<int32_t>(held.size()), fennick::OutstandingChains());
  std::vector<ChainFrame> frames;
  for (CODEC_HEADER* chain : held) {
    for (ChainFrame& frame : Frames(chain->frames)) frames.push_back(std::move(frame));
  }
  ASSERT_EQ(units.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const bool key = HasType(units[i], 5);
    // Bit 1 of the flags must be set exactly on the units that hold an IDR slice.
    EXPECT_EQ(key, (frames[i].flags & 2) != 0) << "frame " << i;
    // Only the low word is compared; the high word carries the untracked value.
    EXPECT_EQ(i, static_cast<uint32_t>(frames[i].stamp)) << "the stamp of the call that fed it";
    // The marker that ended the previous frame opens this one.
    Bytes expected = i == 0 ? Bytes() : Bytes(std::begin(FILLER_END_MARKER), std::end(FILLER_END_MARKER));
    // Frame 1 must read marker, unit 1, marker. The marker between two units thus appears in both
    // frames, and only frame 0 lacks one in front.
    expected.insert(expected.end(), units[i].begin(), units[i].end());
    expected.insert(expected.end(), std::begin(FILLER_END_MARKER), std::end(FILLER_END_MARKER));
    EXPECT_TRUE(expected == frames[i].bytes) << "frame " << i;
  }
  for (CODEC_HEADER* chain : held) giveBack(chain);
  EXPECT_EQ(before, fennick::OutstandingChains());
  CODEC_HEADER* decoded = nullptr;
  EXPECT_EQ(kFennickNotReady, decoder_->fDecoder(&decoded, nullptr)) << "mode 1 has no codec";
}

// The first four units pass through mode 1 and are never decoded. Unit 4 is a key frame and needs
// none of them, so each picture from there on must equal the one at the same index in a decode of
// the whole stream.
TEST_F(DecoderObject, BackInModeZeroDecodingResumesAtTheNextKeyFrame) {
  const std::vector<Bytes>& units = Baseline();
  const std::vector<Bytes> reference = ReferenceDecode(units);
  chainAll(std::vector<Bytes>(units.begin(), units.begin() + 4), Stamps(0, {1, 1, 1}), false);
  ASSERT_EQ(0, decoder_->fSetMode(0));
  ASSERT_TRUE(HasType(units[4], 5));
  BriscaFeeder feeder(decoder_);
  for (uint32_t i = 4; i < units.size(); ++i) {
    const FeedResult fed = feeder.feed(units[i], i);
    EXPECT_EQ(0, fed.split);
    ASSERT_FALSE(fed.picture.empty()) << "frame " << i;
    EXPECT_EQ(i, fed.stamp);
    EXPECT_TRUE(reference[i] == fed.picture) << "frame " << i;
  }
}

// Main profile with B frames that are never references; a key frame every
// fourth frame.
TEST_F(DecoderObject, WithThreeOrFourKeysFramesWithoutReferenceFlagAreDropped) {
  const std::vector<Bytes> units = EncodeStream({176, 144, 16, "main", 4});
  // Types 1 to 5 are the slice units of H.264, and a reference idc of 0 marks a picture that no
  // other picture refers to. With several slices the last one decides.
  auto isReference = [](const Bytes& unit) {
    bool reference = false;
    for (const Bytes& nal : SplitNalUnits(unit)) {
      if (NalType(nal) >= 1 && NalType(nal) <= 5) reference = NalReferenceIdc(nal) != 0;
    }
    return reference;
  };
  // The units up to the fourth key frame.
  size_t upToFourthKey = 0;
  size_t keys = 0;
  size_t nonReference = 0;
  // Ends just after the fourth key frame and counts that unit too: with keys at units 0, 4, 8 and
  // 12 the result is 13.
  for (const Bytes& unit : units) {
    ++upToFourthKey;
    keys += HasType(unit, 5) ? 1 : 0;
    nonReference += isReference(unit) ? 0 : 1;
    if (keys == 4) break;
  }
  ASSERT_GT(nonReference, 0u) << "the stream needs B frames";
  // The backlog ends once on the fourth key frame itself and once a unit later, so the newest key
  // is tried both as the last frame and with one behind it.
  for (size_t fed : {upToFourthKey, upToFourthKey + 1}) {
    SCOPED_TRACE(fed);
    IObjectH264Decoder* decoder = nullptr;
    ASSERT_EQ(0, fennick::CreateObjectH264Decoder(&decoder));
    ASSERT_EQ(0, decoder->fInitialize(2, 0x100000, 0));
    CODEC_HEADER* token = nullptr;
    for (size_t i = 0; i < fed; ++i) {
      decoder->fAddDataToInputFreeBuffer(units[i].data(), static_cast<int32_t>(units[i].size()));
      decoder->fAddDataToInputFreeBuffer(FILLER_END_MARKER, 8);
      CODEC_HEADER* out = nullptr;
      ASSERT_EQ(0, decoder->fSplitter(&out, static_cast<uint32_t>(i), kUntracked));
      // Nothing is decoded while the backlog grows. Only one token is kept and given back, so the
      // closing release can answer 0 only if no second one is still out.
      if (out) token = out;
    }
    ASSERT_NE(nullptr, token);
    CODEC_HEADER* picture = nullptr;
    ASSERT_EQ(0, decoder->fDecoder(&picture, nullptr));
    std::vector<uint64_t> kept;
    // Each frame has the stamp of the call that fed it: its index.
    for (const ChainFrame& frame : Frames(picture->frames)) kept.push_back(static_cast<uint32_t>(frame.stamp));
    // The decode takes the queue up to the frame that gave a picture, at or
    // after the newest key frame; the rest stays queued.
    std::vector<uint64_t> expected;
    size_t newestKey = 0;
    for (size_t i = 0; i < fed; ++i) {
      if (isReference(units[i])) expected.push_back(i);
      // Taken after the push, so it counts the kept frames up to and including the newest key: if
      // that key is the seventh reference frame, it is 7. The decode must have taken at least that
      // many.
      if (HasType(units[i], 5)) newestKey = expected.size();
    }
    ASSERT_GE(kept.size(), newestKey);
    ASSERT_LE(kept.size(), expected.size());
    // How far past the key the decode went is left open, so only the matching front part of the
    // expected list is compared. A frame without the reference flag among the kept ones would
    // break the match.
    EXPECT_EQ(std::vector<uint64_t>(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(kept.size())), kept)
        << "only reference frames stay";
    for (CODEC_HEADER* header : {token, picture}) {
      EXPECT_EQ(0, decoder->fReturnHeader(header, nullptr));
      decoder->fRelease();
    }
    EXPECT_EQ(0, decoder->fRelease());
  }
}

struct StampCase {
  const char* name;
  std::vector<uint64_t> stamps;
};

class StampSmoothing : public DecoderObject, public ::testing::WithParamInterface<StampCase> {};

// Whatever the camera sends, the tracked stamps keep rising and stay near
// the sent ones, and moving the whole sequence by a constant, across the
// low word's wrap too, moves them by the same constant.
TEST_P(StampSmoothing, RiseStayCloseAndAreFullWidth) {
  // One unit for each stamp; the longest case has eight, within the twelve of the stream.
  const std::vector<Bytes> units(Baseline().begin(), Baseline().begin() + GetParam().stamps.size());
  const std::vector<ChainFrame> frames = chainAll(units, GetParam().stamps, true);
  ASSERT_EQ(units.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const uint64_t sent = GetParam().stamps[i];
    // The smaller value is taken from the larger, because an unsigned difference the other way
    // round would wrap to a huge gap.
    const uint64_t gap = frames[i].stamp > sent ? frames[i].stamp - sent : sent - frames[i].stamp;
    EXPECT_LE(gap, 10000000u) << "frame " << i;
    if (i > 0) {
      EXPECT_GT(frames[i].stamp, frames[i - 1].stamp) << "frame " << i;
    }
  }
  // The first shift puts the third stamp at 0xFFFFFFFF. In the steady case the fourth, 400000
  // later, then has high word 1 and low word 399999, so the wrap falls inside the sequence. The
  // second shift adds 7 to the high word and leaves the low word alone.
  for (uint64_t shift : {uint64_t{0xFFFFFFFF} - GetParam().stamps[2], uint64_t{7} << 32}) {
    SCOPED_TRACE(shift);
    IObjectH264Decoder* other = nullptr;
    ASSERT_EQ(0, fennick::CreateObjectH264Decoder(&other));
    ASSERT_EQ(0, other->fInitialize(2, 0x100000, 0));
    // chainAll works on decoder_, so a fresh decoder takes its place and starts without the
    // smoothing state of the first run. The second swap restores the fixture's own, and the used
    // one is released.
    std::swap(other, decoder_);
    std::vector<uint64_t> shifted;
    for (uint64_t stamp : GetParam().stamps) shifted.push_back(stamp + shift);
    const std::vector<ChainFrame> moved = chainAll(units, shifted, true);
    std::swap(other, decoder_);
    EXPECT_EQ(0, other->fRelease());
    ASSERT_EQ(frames.size(), moved.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].stamp + shift, moved[i].stamp) << "frame " << i;
  }
}

// Stamps passed through unchanged would fail here: "bursts" sends 5000000 three times in a row,
// and "slightly_backwards" falls from 9400000 to 9100000, while the result must rise strictly.
INSTANTIATE_TEST_SUITE_P(
    Cameras, StampSmoothing,
    ::testing::Values(StampCase{"steady", Stamps(5000000, {400000, 400000, 400000, 400000, 400000, 400000, 400000})},
                      StampCase{"jitter", Stamps(5000000, {350000, 470000, 390000, 420000, 330000, 480000, 400000})},
                      StampCase{"bursts", Stamps(5000000, {0, 0, 1200000, 10, 10, 1600000, 40000})},
                      StampCase{"slightly_backwards", Stamps(9000000, {400000, -300000, 400000, -50000, 400000})},
                      StampCase{"gap", Stamps(5000000, {400000, 400000, 2900000, 400000, 400000})}),
    [](const auto& info) { return std::string(info.param.name); });

// The sent high word is replaced, not kept: 0x123456789 comes out as 0x8000000023456789. The step
// of 0 leaves two equal stamps, which must stay equal here.
TEST_F(DecoderObject, UntrackedStampsPassUnchanged) {
  const std::vector<uint64_t> stamps = Stamps(0x123456789, {5, 0, 4000000, 1, 77, 3});
  const std::vector<Bytes> units(Baseline().begin(), Baseline().begin() + stamps.size());
  const std::vector<ChainFrame> frames = chainAll(units, stamps, false);
  ASSERT_EQ(units.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ((uint64_t{kUntracked} << 32) | static_cast<uint32_t>(stamps[i]), frames[i].stamp);
  }
}

// The third stamp is 900800000 and the fourth 400800000. The fourth must come out exactly as sent,
// although it lies below the one before it, and the rise is then required only from there.
TEST_F(DecoderObject, ACameraClockSetBackIsFollowed) {
  const std::vector<uint64_t> stamps = Stamps(900000000, {400000, 400000, -500000000, 400000, 400000});
  const std::vector<Bytes> units(Baseline().begin(), Baseline().begin() + stamps.size());
  const std::vector<ChainFrame> frames = chainAll(units, stamps, true);
  ASSERT_EQ(units.size(), frames.size());
  EXPECT_EQ(stamps[3], frames[3].stamp) << "a jump back of more than a second starts afresh";
  EXPECT_GT(frames[4].stamp, frames[3].stamp);
}

}  // namespace
}  // namespace fennick_tests
