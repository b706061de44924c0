// The ring of a play slot: how many blocks it takes, what a report frees,
// and that no block still in the device's queue is ever filled again.
#include <gtest/gtest.h>

#include "linked_play_fixture.h"

namespace wrenna_tests {
namespace {

using platform::NullWaveOutPlayed;

// G.726 at 16 kbit/s: the decoded block of n code bytes holds 8n bytes.
Bytes Decoded726(const Bytes& codes, G72xState& state) {
  Bytes pcm(static_cast<size_t>(G721DecodedBytes(2, static_cast<int32_t>(codes.size()))));
  EXPECT_EQ(Decode726k16(reinterpret_cast<int16_t*>(pcm.data()), codes.data(), static_cast<int32_t>(codes.size()),
                         &state),
            G721_OK);
  return pcm;
}

using PlayRing = LinkedPlayTest;

TEST_F(PlayRing, TakesCountBuffersBlocksAndOneMoreForEachReport) {
  for (uint32_t count : {2u, 5u, 64u}) {
    SCOPED_TRACE(count);
    platform::PumpMessages();  // the reports of the previous slot's reset
    const size_t reported = window_.done().size();
    TPlayParam param = Param(count);
    ASSERT_EQ(Init(param), 0);
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(Play(param, Block(1600, i)), 0) << i;
    EXPECT_EQ(Play(param, Block(1600, 99)), -1);

    // The first block played and reported makes room for exactly one.
    param.Play = 1;
    ASSERT_EQ(Change(param), 0);
    ASSERT_TRUE(window_.WaitForDone(reported + 1));
    EXPECT_EQ(kpxOnFreeBuffer(&param), 0);
    EXPECT_EQ(Play(param, Block(1600, 100)), 0);
    EXPECT_EQ(Play(param, Block(1600, 101)), -1);
    ASSERT_EQ(kpxDonePlay(&param), 0);
  }
  // A full ring writes no line.
  EXPECT_TRUE(lines().empty());
}

TEST_F(PlayRing, ReportsWithNothingQueuedDoNotMakeRoom) {
  TPlayParam param = Param(2);
  ASSERT_EQ(Init(param), 0);
  EXPECT_EQ(kpxOnFreeBuffer(&param), 0);
  EXPECT_EQ(kpxOnFreeBufferNew(&param, nullptr, nullptr), 0);
  EXPECT_EQ(Play(param, Block(1600, 1)), 0);
  EXPECT_EQ(Play(param, Block(1600, 2)), 0);
  EXPECT_EQ(Play(param, Block(1600, 3)), -1);
}

// A refused block's ring block is handed out again next, so the blocks that
// follow go to free blocks and all of them play, in order.
TEST_F(PlayRing, RefusedBlockLeavesTheQueuedOnesAlone) {
  TPlayParam param = Param(3, WAVE_FORMAT_G726_ADPCM, 2);
  ASSERT_EQ(Init(param), 0);
  const std::vector<Bytes> codes = {Block(200, 1), Block(200, 2), Block(200, 3)};
  EXPECT_EQ(Play(param, codes[0]), 0);
  EXPECT_EQ(Play(param, Block(8189, 9)), -1);  // decodes to more than a ring block
  EXPECT_EQ(Play(param, codes[1]), 0);
  EXPECT_EQ(Play(param, codes[2]), 0);
  EXPECT_EQ(Play(param, codes[0]), -1);  // the ring is full again

  window_.ReportTo(&param);
  param.Play = 1;
  ASSERT_EQ(Change(param), 0);
  ASSERT_TRUE(window_.WaitForDone(3));
  G72xState state = kG72xInitialState;
  Bytes expected;
  for (const Bytes& block : codes) {
    const Bytes pcm = Decoded726(block, state);
    expected.insert(expected.end(), pcm.begin(), pcm.end());
  }
  EXPECT_EQ(NullWaveOutPlayed(0), Heard(expected, param));
  const std::vector<Line> expectedLines = {
      {"Sound Play Device: TPlaySnd.ConvertToPCM ERROR: %d(FormatTag = %d,%d,%d)  \r\n", {7, 69, 2, 8000}}};
  EXPECT_EQ(lines(), expectedLines);
}

// Reports of the device a re-created slot replaced still reach the client,
// which hands them back; they must not let it fill a block the new device
// still holds.
TEST_F(PlayRing, StaleReportsAfterRecreationDoNotFreeQueuedBlocks) {
  TPlayParam param = Param(2);
  ASSERT_EQ(Init(param), 0);
  ASSERT_EQ(Play(param, Block(1600, 1)), 0);
  ASSERT_EQ(Play(param, Block(1600, 2)), 0);

  param.CountBuffers = 3;
  ASSERT_EQ(Change(param), 0);
  const std::vector<Bytes> blocks = {Block(1600, 3), Block(1600, 4), Block(1600, 5)};
  for (const Bytes& block : blocks) ASSERT_EQ(Play(param, block), 0);

  // The old device returned its two blocks when the slot was re-created.
  ASSERT_TRUE(window_.WaitForDone(2));
  const std::vector<ClientWindow::Done> stale = window_.done();
  EXPECT_EQ(kpxOnFreeBufferNew(&param, stale[0].handle, stale[0].header), 0);
  EXPECT_EQ(Play(param, Block(1600, 6)), -1);
  for (size_t i = 0; i < stale.size(); ++i) EXPECT_EQ(kpxOnFreeBuffer(&param), 0);
  EXPECT_EQ(Play(param, Block(1600, 6)), -1);
  EXPECT_EQ(Play(param, Block(1600, 7)), -1);

  window_.ReportTo(&param);
  param.Play = 1;
  ASSERT_EQ(Change(param), 0);
  ASSERT_TRUE(window_.WaitForDone(5));
  EXPECT_EQ(NullWaveOutPlayed(0), Heard(Joined(blocks), param));
  EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace wrenna_tests
