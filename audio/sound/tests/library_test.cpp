// The built library as its client loads it: the export table, a fresh state
// at each load, the device tables, and the library without g721 beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/loader.h"
#include "testing/temp_folder.h"
#include "play_fixture.h"

namespace wrenna_tests {
namespace {

namespace fakes = platform::fake_modules;

// Loads the library by name and calls it only through pointers looked up in its export table, as a
// client does. Load() is left to the tests and not done in SetUp, because some need a fake module
// blocked or a FakeTrasset in place before the library comes in.
class LoadedWrenna : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kNullSound); }
  // Runs after a failed assertion too, so module_ may still be null. The device count and the fake
  // modules are set through free functions and would otherwise outlast the test.
  void TearDown() override {
    if (module_ != nullptr) platform::FreeLibrary(module_);
    platform::SetNullWaveInDevices(0);
    fakes::Clear();
  }

  // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
  // otherwise they would go on to call null pointers or those of an earlier load.
  void Load() {
    module_ = platform::LoadLibrary("Wrenna.dll");
    ASSERT_NE(module_, nullptr);
    // Checked by name first, so that a failure says which export is missing.
    for (const char* name : {"kpxInitPlay", "kpxDonePlay", "kpxChangeParamPlay", "kpxResetPlay", "kpxOnFreeBuffer"})
      ASSERT_NE(platform::GetProcAddress(module_, name), nullptr) << name;
    init_ = platform::GetProc<KpxPlayFn>(module_, "kpxInitPlay");
    done_ = platform::GetProc<KpxPlayFn>(module_, "kpxDonePlay");
    change_ = platform::GetProc<KpxPlayFn>(module_, "kpxChangeParamPlay");
    reset_ = platform::GetProc<KpxPlayFn>(module_, "kpxResetPlay");
    free_ = platform::GetProc<KpxPlayFn>(module_, "kpxOnFreeBuffer");
    freeNew_ = platform::GetProc<KpxOnFreeBufferNewFn>(module_, "kpxOnFreeBufferNew");
    play_ = platform::GetProc<KpxPlayBufferFn>(module_, "kpxPlayBuffer");
    info_ = platform::GetProc<GetSoundInfoFn>(module_, "GetSoundInfo");
    infoEx_ = platform::GetProc<GetSoundInfoFn>(module_, "GetSoundInfoEx");
    // The casts bring three function types into one list for the null check.
    for (void* found : {reinterpret_cast<void*>(freeNew_), reinterpret_cast<void*>(play_),
                        reinterpret_cast<void*>(info_), reinterpret_cast<void*>(infoEx_)})
      ASSERT_NE(found, nullptr);
  }
  int32_t Play(TPlayParam& param, const Bytes& block) {
    return play_(&param, block.data(), static_cast<uint32_t>(block.size()));
  }

  // The pointers below hold only while this module is loaded; after FreeLibrary they must not be
  // called until Load() has filled them again.
  platform::ModuleHandle module_ = nullptr;
  KpxPlayFn init_ = nullptr, done_ = nullptr, change_ = nullptr, reset_ = nullptr, free_ = nullptr;
  KpxOnFreeBufferNewFn freeNew_ = nullptr;
  KpxPlayBufferFn play_ = nullptr;
  GetSoundInfoFn info_ = nullptr, infoEx_ = nullptr;
};

// The second round is the real check: the first ends with a slot open, and the same six refusals
// must come back after a new load.
TEST_F(LoadedWrenna, EveryLoadStartsWithoutPlaySnd) {
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    // Made inside the loop and before Load(), so each round's library finds it at loading and its
    // list of lines starts empty.
    FakeTrasset trasset;
    ASSERT_NO_FATAL_FAILURE(Load());
    TPlayParam param = Param(2);
    EXPECT_EQ(done_(&param), -1);
    EXPECT_EQ(change_(&param), -1);
    EXPECT_EQ(reset_(&param), -1);
    EXPECT_EQ(free_(&param), -1);
    EXPECT_EQ(freeNew_(&param, nullptr, nullptr), -1);
    EXPECT_EQ(Play(param, Block(16, 1)), -1);
    // In the order of the calls above. The value lists are empty because no text has a '%d'.
    const std::vector<Line> expected = {
        {"Sound Play Device: kpxDonePlay ERROR: PlaySnd not exist \r\n", {}},
        {"Sound Play Device: kpxChangeParamPlay ERROR: PlaySnd not exist \r\n", {}},
        {"Sound Play Device: kpxResetPlay ERROR: PlaySnd not exist \r\n", {}},
        {"Sound Play Device: kpxOnFreeBuffer ERROR: PlaySnd not exist \r\n", {}},
        {"Sound Play Device: kpxOnFreeBufferNew ERROR: PlaySnd not exist \r\n", {}},
        {"Sound Play Device: kpxPlayBuffer ERROR: PlaySnd not exist \r\n", {}},
    };
    EXPECT_EQ(Lines(trasset), expected);

    // A slot left open does not carry over into the next load.
    ClientWindow window(free_);
    // ReportTo is not called on this window, so it never uses free_, which is gone before the
    // window is.
    param.hWndCallback = window.handle();
    EXPECT_EQ(init_(&param), 0);
    // Unloads with the slot still open, without done_. Clearing module_ keeps TearDown from
    // freeing the same handle twice.
    platform::FreeLibrary(module_);
    module_ = nullptr;
  }
}

TEST_F(LoadedWrenna, DeviceTables) {
  ASSERT_NO_FATAL_FAILURE(Load());
  const auto* out = static_cast<const TWaveOutDevices*>(info_(1));
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->count, platform::waveOutGetNumDevs());
  platform::WAVEOUTCAPSA caps{};
  ASSERT_EQ(platform::waveOutGetDevCapsA(0, &caps, sizeof(caps)), platform::MMSYSERR_NOERROR);
  // Compares whole records, so an entry must match WAVEOUTCAPSA byte for byte, not just in its
  // name.
  EXPECT_EQ(std::memcmp(&out->devices[0], &caps, sizeof(caps)), 0);
  EXPECT_EQ(info_(-5), out);

  // None, some, exactly the table's 16 entries, and more than fit: with 20 inputs the count must
  // stop at 16. The count changes between calls, so the input table has to be filled anew each
  // time.
  for (uint32_t inputs : {0u, 3u, 16u, 20u}) {
    SCOPED_TRACE(inputs);
    platform::SetNullWaveInDevices(inputs);
    const auto* in = static_cast<const TWaveInDevices*>(info_(0));
    ASSERT_NE(in, nullptr);
    const uint32_t shown = std::min(inputs, 16u);
    ASSERT_EQ(in->count, shown);
    for (uint32_t i = 0; i < shown; ++i)
      EXPECT_EQ(std::string(in->devices[i].szPname), "Null sound input " + std::to_string(i + 1));
  }

  // A registry without the board driver's service: no boards, and the
  // table stays the one built first.
  testing_support::TempFolder registry;
  const auto* boards = static_cast<const TVornAudioDevices*>(infoEx_(0));
  ASSERT_NE(boards, nullptr);
  EXPECT_EQ(boards->count, 0u);
  EXPECT_EQ(boards->ready, 1u);
  // Walks the whole array, not just count entries, since count is 0 here: unused entries must hold
  // these values too.
  for (const TVornAudioDeviceInfo& board : boards->devices) {
    EXPECT_EQ(board.Status, -1);
    EXPECT_EQ(board.Location, -1);
    EXPECT_EQ(board.Present, 0u);
  }
  EXPECT_EQ(infoEx_(0), boards);
  // Unlike info_, which answers -5 with the output table, infoEx_ gives null for these selectors.
  for (int32_t selector : {1, -1}) EXPECT_EQ(infoEx_(selector), nullptr) << selector;
}

TEST_F(LoadedWrenna, WithoutG721OnlyG72xSlotsRefuseTheirBlocks) {
  // Has to come before Load(), so that g721 is already out of reach when the library comes in.
  fakes::Block("g721.dll");
  FakeTrasset trasset;
  ASSERT_NO_FATAL_FAILURE(Load());
  ClientWindow window(free_);

  TPlayParam g726 = Param(2, WAVE_FORMAT_G726_ADPCM, 2);
  g726.hWndCallback = window.handle();
  ASSERT_EQ(init_(&g726), 0);
  // The slot opens without g721; only the conversion fails. Four refusals leave a single line, as
  // a repeated failure is not written again.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Play(g726, Block(100, i)), -1) << i;
  const std::vector<Line> expected = {
      {"Sound Play Device: TPlaySnd.ConvertToPCM ERROR: %d(FormatTag = %d,%d,%d)  \r\n", {32, 69, 2, 8000}}};
  EXPECT_EQ(Lines(trasset), expected);
  // Both records use slot 0, so the G.726 slot must be closed before the PCM one can open.
  ASSERT_EQ(done_(&g726), 0);

  platform::SetNullWaveOutRecording(true);
  TPlayParam pcm = Param(2);
  pcm.hWndCallback = window.handle();
  ASSERT_EQ(init_(&pcm), 0);
  const Bytes block = Block(800, 1);
  ASSERT_EQ(Play(pcm, block), 0);
  // Set before playback starts, so that the block's report is handed back as soon as it arrives.
  window.ReportTo(&pcm);
  pcm.Play = 1;
  ASSERT_EQ(change_(&pcm), 0);
  ASSERT_TRUE(window.WaitForDone(1));
  EXPECT_EQ(platform::NullWaveOutPlayed(0), Heard(block, pcm));
  EXPECT_EQ(done_(&pcm), 0);
  platform::SetNullWaveOutRecording(false);
}

}  // namespace
}  // namespace wrenna_tests
