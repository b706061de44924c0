// The play exports' answers and lines for the client's parameters: slots
// that cannot be made, block sizes, changes of a slot, and the export frame.
#include <gtest/gtest.h>

#include <functional>

#include "linked_play_fixture.h"

namespace wrenna_tests {
namespace {

using platform::NullWaveOutPlayed;

using PlayParams = LinkedPlayTest;

// Each case spoils one field of a valid record, mostly by a single step past a limit, such as 1
// and 65 blocks where the ring tests open slots with 2 and 64.
TEST_F(PlayParams, OutOfRangeParametersMakeNoSlot) {
  struct Case {
    const char* what;
    std::function<void(TPlayParam&)> change;
    Line line;
  };
  // The last two cases pass the range checks and fail in the open. Its line gives the MMSYSERR
  // code, then tag, rate and bits: slot 7 is a valid number but no device, hence 2, and its tag of
  // 0 is reported as 1, plain PCM.
  const std::vector<Case> cases = {
      {"one block", [](TPlayParam& p) { p.CountBuffers = 1; },
       {"Sound Play Device: TPlaySnd.CreatePlayDev ERROR: bad param1(%d,%d) \r\n", {1, 1}}},
      {"65 blocks", [](TPlayParam& p) { p.CountBuffers = 65; },
       {"Sound Play Device: TPlaySnd.CreatePlayDev ERROR: bad param1(%d,%d) \r\n", {65, 65}}},
      {"size 1023", [](TPlayParam& p) { p.SizeBuffer = 1023; },
       {"Sound Play Device: TPlaySnd.CreatePlayDev ERROR: bad param2(%d) \r\n", {1023}}},
      {"size 65505", [](TPlayParam& p) { p.SizeBuffer = 65505; },
       {"Sound Play Device: TPlaySnd.CreatePlayDev ERROR: bad param2(%d) \r\n", {65505}}},
      {"slot 128", [](TPlayParam& p) { p.SndPlayId = 128; },
       {"Sound Play Device: TPlaySnd.CreatePlayDev ERROR: Bad pParam.SndPlayId(%d) \r\n", {128}}},
      {"G.726 with 6 bits", [](TPlayParam& p) { p.BitsFormatTag = (69u << 16) | 6; },
       {"TPlaySnd.CreatePlayDev ERROR: OpenSndPlayDevice(MMSYSERR=%d)(%d,%d,%d) \r\n", {11, 69, 8000, 6}}},
      {"no such device", [](TPlayParam& p) { p.SndPlayId = 7; },
       {"TPlaySnd.CreatePlayDev ERROR: OpenSndPlayDevice(MMSYSERR=%d)(%d,%d,%d) \r\n", {2, 1, 8000, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPlayParam param = Param(2);
    c.change(param);
    // Lines pile up over the whole test, so each case looks only at those written after this
    // count.
    const size_t before = lines().size();
    EXPECT_EQ(Init(param), -1);
    // Failing the same way again writes no second line only for the open.
    EXPECT_EQ(Init(param), -1);
    const std::vector<Line> written = linesSince(before);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[0], c.line);
    // The open failure's text lacks the "Sound Play Device: " prefix, which picks out the last two
    // cases. Range failures are written at both attempts, so they leave two lines.
    const bool openFailure = c.line.text.starts_with("TPlaySnd.CreatePlayDev ERROR: OpenSndPlayDevice");
    EXPECT_EQ(written.size(), openFailure ? 1u : 2u);

    // No slot: queuing a block is refused.
    EXPECT_EQ(Play(param, Block(1600, 1)), -1);
  }
  // Every slot number stays free for a slot that opens.
  TPlayParam good = Param(2);
  // Slot 0 was used by most of the failed cases, so a half-made slot left behind there would show
  // up as an extra line or a refused open later on.
  EXPECT_EQ(Init(good), 0);
}

// The second record differs in both block count and format, so if it replaced the slot, either the
// ring check or the played sound would show it. The call still answers 0; only the line tells that
// the slot was already there.
TEST_F(PlayParams, SecondInitPlayLeavesTheFirstSlotAsItWas) {
  TPlayParam first = Param(2);
  ASSERT_EQ(Init(first), 0);
  TPlayParam second = Param(4, WAVE_FORMAT_G726_ADPCM, 2);
  EXPECT_EQ(Init(second), 0);
  const std::vector<Line> expected = {
      {"Sound Play Device: TPlaySnd.CreatePlayDev ERROR: PlayDevices[%d] allready exist \r\n", {0}}};
  EXPECT_EQ(lines(), expected);

  // Still the PCM slot with two blocks.
  const std::vector<Bytes> blocks = {Block(1600, 1), Block(1600, 2)};
  EXPECT_EQ(Play(first, blocks[0]), 0);
  EXPECT_EQ(Play(first, blocks[1]), 0);
  // The ring is full at two. Had the second record's count of 4 been taken over, this block would
  // be accepted.
  EXPECT_EQ(Play(first, blocks[0]), -1);
  window_.ReportTo(&first);
  first.Play = 1;
  ASSERT_EQ(Change(first), 0);
  ASSERT_TRUE(window_.WaitForDone(2));
  EXPECT_EQ(NullWaveOutPlayed(0), Heard(Joined(blocks), first));
}

TEST_F(PlayParams, BlockSizesAgainstTheRingBlock) {
  struct Case {
    const char* what;
    uint16_t tag;
    uint16_t bits;
    size_t size;
    int32_t result;
    std::vector<Line> lines;
  };
  // The values are the block's size and the largest size allowed.
  const Line tooLarge{"Sound Play Device: TPlaySnd.PlayBuffer ERROR: param1(%d) param2(%d) \r\n", {65505, 65504}};
  auto refused = [](int32_t tag, int32_t bits) {
    return Line{"Sound Play Device: TPlaySnd.ConvertToPCM ERROR: %d(FormatTag = %d,%d,%d)  \r\n", {7, tag, bits, 8000}};
  };
  // A code of b bits becomes a 16-bit sample, so n bytes decode to 16n/b bytes: 8188 at 2 bits,
  // 12282 at 3, 16376 at 4 and 20470 at 5 each give 65504. One more byte at 2 bits gives 65512.
  // G.726 with 65504 bytes passes the first limit but would decode to 524032.
  const std::vector<Case> cases = {
      {"PCM, 65504", 0, 16, 65504, 0, {}},
      {"PCM, 65505", 0, 16, 65505, -1, {tooLarge}},
      {"G.726, 65505", 69, 2, 65505, -1, {tooLarge}},
      {"G.726, 65504", 69, 2, 65504, -1, {refused(69, 2)}},
      // The largest G.72x blocks whose decoded samples fill a ring block, and one byte more.
      {"2 bits, 8188", 69, 2, 8188, 0, {}},
      {"2 bits, 8189", 69, 2, 8189, -1, {refused(69, 2)}},
      {"3 bits, 12282", 20, 3, 12282, 0, {}},
      {"3 bits, 12283", 20, 3, 12283, -1, {refused(20, 3)}},
      {"4 bits, 16376", 64, 4, 16376, 0, {}},
      {"4 bits, 16377", 64, 4, 16377, -1, {refused(64, 4)}},
      {"5 bits, 20470", 20, 5, 20470, 0, {}},
      {"5 bits, 20471", 20, 5, 20471, -1, {refused(20, 5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPlayParam param = Param(2, c.tag, c.bits);
    // A slot of its own for each case keeps the ring empty, so a -1 can only come from the size.
    // Opening also clears a remembered failure, so each refusal gets its line.
    ASSERT_EQ(Init(param), 0);
    const size_t before = lines().size();
    EXPECT_EQ(Play(param, Block(c.size, 1)), c.result);
    const std::vector<Line> written = linesSince(before);
    EXPECT_EQ(written, c.lines);
    ASSERT_EQ(kpxDonePlay(&param), 0);
  }
}

// A new volume is applied to the slot as it stands, while a new block count replaces the slot and
// loses what was queued.
TEST_F(PlayParams, VolumeChangeKeepsTheQueueAndRingChangeDropsIt) {
  TPlayParam param = Param(2);
  ASSERT_EQ(Init(param), 0);
  const std::vector<Bytes> kept = {Block(1600, 1), Block(1600, 2)};
  for (const Bytes& block : kept) ASSERT_EQ(Play(param, block), 0);

  param.Volume = 0x40004000;
  ASSERT_EQ(Change(param), 0);
  EXPECT_EQ(Play(param, Block(1600, 3)), -1);  // the same full ring
  // Must be on before the start: the handed back reports are what free the two blocks for queuing
  // again further down.
  window_.ReportTo(&param);
  param.Play = 1;
  ASSERT_EQ(Change(param), 0);
  ASSERT_TRUE(window_.WaitForDone(2));
  // Heard reads the volume from param, so this expects the blocks at 0x40004000 although they were
  // queued before the change.
  EXPECT_EQ(NullWaveOutPlayed(0), Heard(Joined(kept), param));

  // Stopped, two blocks queued, then a ring of three: a new, empty slot.
  param.Play = 0;
  ASSERT_EQ(Change(param), 0);
  for (const Bytes& block : kept) ASSERT_EQ(Play(param, block), 0);
  // Switched on again before the ring changes, since the last comparison expects the fresh blocks
  // alone, without the two played above.
  platform::SetNullWaveOutRecording(true);
  param.CountBuffers = 3;
  ASSERT_EQ(Change(param), 0);
  const std::vector<Bytes> fresh = {Block(1600, 4), Block(1600, 5), Block(1600, 6)};
  for (const Bytes& block : fresh) EXPECT_EQ(Play(param, block), 0);
  // Three blocks went in and the fourth is refused: the ring has its new size, and the two dropped
  // blocks take up no room in it.
  EXPECT_EQ(Play(param, Block(1600, 7)), -1);
  param.Play = 1;
  ASSERT_EQ(Change(param), 0);
  // Reports add up over the window's life: two blocks played, two returned unplayed by the
  // replaced device, three fresh ones. Waiting for fewer could end before the fresh blocks have
  // played.
  ASSERT_TRUE(window_.WaitForDone(2 + 2 + 3));
  EXPECT_EQ(NullWaveOutPlayed(0), Heard(Joined(fresh), param));
  EXPECT_TRUE(lines().empty());
}

// Uses an open slot 0, number 5, which is in range but never opened, and number 200, which is out
// of range, to reach each refusal in turn.
TEST_F(PlayParams, ExportFrameLines) {
  TPlayParam slot = Param(2);
  ASSERT_EQ(Init(slot), 0);
  TPlayParam missing = Param(2);
  missing.SndPlayId = 5;
  TPlayParam beyond = Param(2);
  beyond.SndPlayId = 200;
  const uint8_t data[4] = {};
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    std::vector<Line> lines;
  };
  // A failed reset writes two lines, one from the slot code and one from the export with the
  // MMSYSERR code. For a slot that does not exist, kpxOnFreeBuffer fails without a line, while
  // kpxOnFreeBufferNew writes one. The null data case uses the open slot, so that nothing but the
  // data can be at fault.
  const std::vector<Case> cases = {
      {"init, null", [] { return kpxInitPlay(nullptr); }, {{"Sound Play Device: kpxInitPlay ERROR: Bad param \r\n", {}}}},
      {"done, null", [] { return kpxDonePlay(nullptr); }, {{"Sound Play Device: kpxDonePlay ERROR: Bad param \r\n", {}}}},
      {"change, null", [] { return kpxChangeParamPlay(nullptr); },
       {{"Sound Play Device: kpxChangeParamPlay ERROR: Bad param \r\n", {}}}},
      {"reset, null", [] { return kpxResetPlay(nullptr); },
       {{"Sound Play Device: kpxResetPlay ERROR: Bad param \r\n", {}}}},
      {"free, null", [] { return kpxOnFreeBuffer(nullptr); },
       {{"Sound Play Device: kpxOnFreeBuffer ERROR: Bad param \r\n", {}}}},
      {"free new, null", [] { return kpxOnFreeBufferNew(nullptr, nullptr, nullptr); },
       {{"Sound Play Device: kpxOnFreeBufferNew ERROR: Bad param \r\n", {}}}},
      {"play, null record", [&] { return kpxPlayBuffer(nullptr, data, 4); },
       {{"Sound Play Device: kpxPlayBuffer ERROR: Bad param1 \r\n", {}}}},
      {"play, null data", [&] { return kpxPlayBuffer(&slot, nullptr, 4); },
       {{"Sound Play Device: kpxPlayBuffer ERROR: Bad param2 \r\n", {}}}},
      {"done, no slot", [&] { return kpxDonePlay(&missing); },
       {{"Sound Play Device: TPlaySnd.ClosePlayDev ERROR: PlayDevices[%d] not exist \r\n", {5}}}},
      {"done, slot 200", [&] { return kpxDonePlay(&beyond); },
       {{"Sound Play Device: TPlaySnd.ClosePlayDev ERROR: Bad pParam.SndPlayId(%d) \r\n", {200}}}},
      {"change, no slot", [&] { return kpxChangeParamPlay(&missing); },
       {{"Sound Play Device: TPlaySnd.ChangeParam ERROR: PlayDevices[%d] not exist \r\n", {5}}}},
      {"change, slot 200", [&] { return kpxChangeParamPlay(&beyond); },
       {{"Sound Play Device: TPlaySnd.ChangeParam ERROR: Bad pParam.SndPlayId(%d) \r\n", {200}}}},
      {"reset, no slot", [&] { return kpxResetPlay(&missing); },
       {{"Sound Play Device: TPlaySnd.ResetPlayDev ERROR: PlayDevices[%d] not exist \r\n", {5}},
        {"Sound Play Device: kpxResetPlay ERROR: PlaySnd.ResetPlayDev(MMSYSERR=%d) \r\n", {11}}}},
      {"reset, slot 200", [&] { return kpxResetPlay(&beyond); },
       {{"Sound Play Device: TPlaySnd.ResetPlayDev ERROR: Bad pParam.SndPlayId(%d) \r\n", {200}},
        {"Sound Play Device: kpxResetPlay ERROR: PlaySnd.ResetPlayDev(MMSYSERR=%d) \r\n", {2}}}},
      {"free, no slot", [&] { return kpxOnFreeBuffer(&missing); }, {}},
      {"free, slot 200", [&] { return kpxOnFreeBuffer(&beyond); },
       {{"Sound Play Device: TPlaySnd.OnFreeBuffer ERROR: Bad pParam.SndPlayId(%d) \r\n", {200}}}},
      {"free new, no slot", [&] { return kpxOnFreeBufferNew(&missing, nullptr, nullptr); },
       {{"Sound Play Device: kpxOnFreeBufferNew ERROR: PlaySnd.OnFreeBuffer(MMSYSERR=%d) \r\n", {2}}}},
      {"play, no slot", [&] { return kpxPlayBuffer(&missing, data, 4); },
       {{"Sound Play Device: TPlaySnd.PlayBuffer ERROR: PlayDevices[%d] not exist \r\n", {5}}}},
      {"play, slot 200", [&] { return kpxPlayBuffer(&beyond, data, 4); },
       {{"Sound Play Device: TPlaySnd.PlayBuffer ERROR: Bad pParam.SndPlayId(%d) \r\n", {200}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = lines().size();
    EXPECT_EQ(c.call(), -1);
    // The whole list is compared, so an extra line fails a case just as a missing one does.
    const std::vector<Line> written = linesSince(before);
    EXPECT_EQ(written, c.lines);
  }
  // A reset of a slot that exists restarts it.
  EXPECT_EQ(kpxResetPlay(&slot), 0);
  // Each guarded call sets the exception filter first.
  EXPECT_FALSE(trasset_->setFilterArguments().empty());
}

}  // namespace
}  // namespace wrenna_tests
