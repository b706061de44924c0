// What the device plays: PCM blocks as queued, G.72x blocks as g721 decodes
// them, with the decoder state carried from block to block.
#include <gtest/gtest.h>

#include "linked_play_fixture.h"

namespace wrenna_tests {
namespace {

using platform::NullWaveOutPlayed;

using PlayedSound = LinkedPlayTest;

// The three blocks differ in length and are all shorter than SizeBuffer, so a slot that played
// fixed lengths or padded its blocks would not match.
TEST_F(PlayedSound, PcmBlocksPlayInOrderOnceStarted) {
  TPlayParam param = Param(4);
  ASSERT_EQ(Init(param), 0);
  const std::vector<Bytes> blocks = {Block(1600, 1), Block(1024, 2), Block(2400, 3)};
  for (const Bytes& block : blocks) ASSERT_EQ(Play(param, block), 0);
  // Lets pending messages through first, so that the empty recording is not just work still
  // waiting.
  platform::PumpMessages();
  EXPECT_TRUE(NullWaveOutPlayed(0).empty());  // opened paused

  window_.ReportTo(&param);
  param.Play = 1;
  ASSERT_EQ(Change(param), 0);
  ASSERT_TRUE(window_.WaitForDone(blocks.size()));
  EXPECT_EQ(NullWaveOutPlayed(0), Heard(Joined(blocks), param));
}

TEST_F(PlayedSound, G72xBlocksPlayAsG721DecodesThem) {
  using Decoder = int32_t (*)(int16_t*, const uint8_t*, int32_t, G72xState*);
  struct Case {
    uint16_t tag;
    uint16_t bits;
    Decoder decoder;
  };
  // The G.723 tag stands for both 3 and 5 bits, so the tag alone does not settle the decoder.
  const std::vector<Case> cases = {
      {WAVE_FORMAT_G726_ADPCM, 2, Decode726k16},
      {WAVE_FORMAT_G723_ADPCM, 3, Decode723k24},
      {WAVE_FORMAT_G721_ADPCM, 4, Decode721k32},
      {WAVE_FORMAT_G723_ADPCM, 5, Decode723k40},
  };
  // The window outlives the slots and keeps counting, so the target grows with each case: 3, 6, 9,
  // 12.
  size_t reports = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    platform::SetNullWaveOutRecording(true);
    TPlayParam param = Param(4, c.tag, c.bits);
    ASSERT_EQ(Init(param), 0);
    // The lengths need not hold whole codes: 151 bytes are 1208 bits, which neither 3 nor 5
    // divides.
    const std::vector<Bytes> codes = {Block(150, c.bits), Block(151, c.bits + 10), Block(152, c.bits + 20)};
    // Set once per slot, not per block: a decoder restarted at each block would give other samples
    // from the second block on.
    G72xState state = kG72xInitialState;
    Bytes expected;
    for (const Bytes& block : codes) {
      ASSERT_EQ(Play(param, block), 0);
      Bytes pcm(static_cast<size_t>(G721DecodedBytes(c.bits, static_cast<int32_t>(block.size()))));
      ASSERT_EQ(c.decoder(reinterpret_cast<int16_t*>(pcm.data()), block.data(), static_cast<int32_t>(block.size()),
                          &state),
                G721_OK);
      expected.insert(expected.end(), pcm.begin(), pcm.end());
    }
    window_.ReportTo(&param);
    param.Play = 1;
    ASSERT_EQ(Change(param), 0);
    reports += codes.size();
    ASSERT_TRUE(window_.WaitForDone(reports));
    EXPECT_EQ(NullWaveOutPlayed(0), Heard(expected, param));
    // The window would otherwise keep a pointer to this round's param after it is gone.
    window_.ReportTo(nullptr);
    ASSERT_EQ(kpxDonePlay(&param), 0);
  }
  EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace wrenna_tests
