// The built library with the real sound, converter and G.7xx libraries
// beside it, on the null sound device: a version-3 file played at normal
// speed with its sound on gives the device exactly the file's sound, in
// order from the block due, and its end once; exported, it gives a WAV
// file of exactly that sound; and after any export of the playing port its
// sound plays again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "brisca/brisca_api.h"
#include "fragment_builder.h"
#include "g721/g721_api.h"
#include "picture_checks.h"
#include "platform/clock.h"
#include "platform/loader.h"
#include "platform/wave_out.h"
#include "platform/window.h"
#include "tellam/tellam_api.h"
#include "testing/temp_folder.h"
#include "testing/tone.h"
#include "testing/wave_volume.h"

namespace {

using archive_gen::SoundKind;

// Upper limit of a single wait. PumpUntil returns as soon as its condition holds, so only a
// failing test spends the full time.
constexpr uint32_t kWaitMs = 30'000;

// g726Bits selects the decoder and the sample count for G726 alone; the other kinds carry 4
// without DecodedBlocks reading it.
struct SoundCase {
  const char* name;
  SoundKind kind;
  int g726Bits;
};

// Becomes the suffix of the test name, so the names in the suite list must be unique and made of
// letters and digits only.
std::string CaseName(const ::testing::TestParamInfo<SoundCase>& info) { return info.param.name; }

class SoundEndToEnd : public ::testing::TestWithParam<SoundCase> {
 protected:
  void SetUp() override {
    // Set before any library is loaded, so the choice of device is already in place whenever it is
    // read.
    setenv("KORVANE_SOUND", "null", 1);
    brisca_ = platform::LoadLibrary("Brisca.dll");
    ASSERT_NE(brisca_, nullptr);
    // decltype takes the pointer type from the API header without evaluating the function, so the
    // call goes through the loaded library while the signature still follows the declaration.
    getPlayPort_ = platform::GetProc<decltype(&Korv_Play_GetPlayPort)>(brisca_, "Korv_Play_GetPlayPort");
    openFile_ = platform::GetProc<decltype(&Korv_Play_OpenFile)>(brisca_, "Korv_Play_OpenFile");
    playEx_ = platform::GetProc<decltype(&Korv_Play_PlayEx)>(brisca_, "Korv_Play_PlayEx");
    playSound_ = platform::GetProc<decltype(&Korv_Play_PlaySound)>(brisca_, "Korv_Play_PlaySound");
    stopSound_ = platform::GetProc<decltype(&Korv_Play_StopSound)>(brisca_, "Korv_Play_StopSound");
    closeFile_ = platform::GetProc<decltype(&Korv_Play_CloseFile)>(brisca_, "Korv_Play_CloseFile");
    freePlayPort_ = platform::GetProc<decltype(&Korv_Play_FreePlayPort)>(brisca_, "Korv_Play_FreePlayPort");
    exportToWav_ = platform::GetProc<decltype(&Korv_Play_ExportToWav)>(brisca_, "Korv_Play_ExportToWav");
    exportToAvi_ = platform::GetProc<decltype(&Korv_Play_ExportToAvi)>(brisca_, "Korv_Play_ExportToAvi");
    exportToFile_ = platform::GetProc<decltype(&Korv_Play_ExportToFile)>(brisca_, "Korv_Play_ExportToFile");
    saveFileMap_ = platform::GetProc<decltype(&Korv_Play_SaveFileMap)>(brisca_, "Korv_Play_SaveFileMap");
    // One check for all pointers; the tests call them without looking again.
    ASSERT_TRUE(getPlayPort_ && openFile_ && playEx_ && playSound_ && stopSound_ && closeFile_ && freePlayPort_ &&
                exportToWav_ && exportToAvi_ && exportToFile_ && saveFileMap_);
    window_ = platform::CreateMessageWindow([](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) {
      return platform::LRESULT{0};
    });
    platform::SetNullWaveOutRecording(true);
  }
  void TearDown() override {
    // Repeated here because an ASSERT that fails in a test body leaves it before its own reset,
    // and the clock is a local of that body: the next test would otherwise run on a pointer to a
    // dead object.
    platform::SetTestClock(nullptr);
    platform::SetNullWaveOutRecording(false);
    platform::DestroyWindow(window_);
  }

  // Failures are reported with EXPECT, since ASSERT cannot be used in a function that returns a
  // value; a failed build gives an empty fragment. With toneHz left at 0 the tone depends on the
  // camera: 360 Hz for 1003, 380 Hz for 1004.
  archive_gen::Fragment Write(const SoundCase& c, int camera, const std::string& name, int frames = 25,
                              int toneHz = 0) {
    archive_gen::FragmentSpec spec;
    spec.kind = archive_gen::FrameKind::JpegGrey;
    spec.width = 64;
    spec.height = 48;
    spec.frames = frames;
    spec.camera = camera;
    // The LL suffix makes the product 64-bit: 46,100 times 86,400,000 is 3,983,040,000,000, far
    // beyond a 32-bit int.
    spec.startMs = 46'100LL * 86'400'000 + 15 * 3'600'000;
    spec.sound = true;
    spec.soundKind = c.kind;
    spec.g726Bits = c.g726Bits;
    spec.toneHz = toneHz;
    std::string error;
    auto fragment = archive_gen::BuildFragment(spec, &error);
    EXPECT_TRUE(fragment.has_value()) << error;
    if (!fragment) return {};
    EXPECT_TRUE(archive_gen::WriteBytes(folder_ / name, fragment->bytes));
    return *fragment;
  }

  // Each sound block as the device must play it: 16-bit samples.
  static std::vector<std::vector<uint8_t>> DecodedBlocks(const SoundCase& c, const archive_gen::Fragment& f) {
    platform::ModuleHandle g721 = platform::LoadLibrary("g721.dll");
    platform::ModuleHandle tellam = platform::LoadLibrary("Tellam.dll");
    // Declared outside the loop because G.726 is adaptive: each block is decoded from the state
    // the block before it left. A fresh state for each block would give different samples.
    G72xState state = kG72xInitialState;
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& s : f.sounds) {
      const uint8_t* data = f.bytes.data() + s.offset;
      std::vector<int16_t> samples;
      const auto count = static_cast<int32_t>(s.size);
      switch (c.kind) {
        case SoundKind::Pcm:
          // Already 16-bit samples, so the bytes are taken as they are. The continue skips the
          // copy at the end of the loop, which would add an empty block from the unused samples.
          blocks.emplace_back(data, data + s.size);
          continue;
        case SoundKind::ImaAdpcm: {
          // The first 16 bytes of a block give no samples. Each later byte holds two 4-bit codes,
          // which become two 16-bit samples or 4 bytes: a block of 116 bytes gives 400.
          std::vector<uint8_t> pcm(static_cast<size_t>(s.size - 16) * 4);
          void* object = nullptr;
          auto create = platform::GetProc<KvCreateDtcObjectFn>(tellam, "kvCreateDtcObject");
          EXPECT_EQ(create(DTC_IMA_ADPCM, &object), 0);
          auto* converter = static_cast<IImaAdpcmConvert*>(object);
          converter->fInitialize(16, s.sps);
          EXPECT_EQ(converter->fDecodeRaw(data, count, pcm.data(), static_cast<int32_t>(pcm.size())), 0);
          // Each block gets a converter of its own, released here, so unlike G726 nothing is
          // carried from one block to the next.
          converter->Release();
          blocks.push_back(pcm);
          continue;
        }
        case SoundKind::MuLaw:
        case SoundKind::ALaw: {
          // One byte of G.711 is one sample.
          samples.resize(static_cast<size_t>(count));
          auto expand = platform::GetProc<decltype(&Decode711uLow)>(
              g721, c.kind == SoundKind::MuLaw ? "Decode711uLow" : "Decode711aLow");
          EXPECT_EQ(expand(samples.data(), data, count), 0);
          break;
        }
        case SoundKind::G726: {
          // Multiplied before it is divided, so no bits are lost early: 300 bytes give 1200
          // samples at 2 bits, 800 at 3 and 600 at 4.
          samples.resize(static_cast<size_t>(count) * 8 / static_cast<size_t>(c.g726Bits));
          // Any width other than 4 and 3 falls to Decode726k16, which the suite uses with 2 bits.
          // The three decoders are called through one signature, that of Decode721k32.
          const char* name = c.g726Bits == 4 ? "Decode721k32" : c.g726Bits == 3 ? "Decode723k24" : "Decode726k16";
          auto decode = platform::GetProc<decltype(&Decode721k32)>(g721, name);
          EXPECT_EQ(decode(samples.data(), data, count, &state), 0);
          break;
        }
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
      blocks.emplace_back(bytes, bytes + samples.size() * 2);
    }
    return blocks;
  }

  testing_support::TempFolder folder_;
  platform::ModuleHandle brisca_ = nullptr;
  platform::HWND window_ = nullptr;
  decltype(&Korv_Play_GetPlayPort) getPlayPort_ = nullptr;
  decltype(&Korv_Play_OpenFile) openFile_ = nullptr;
  decltype(&Korv_Play_PlayEx) playEx_ = nullptr;
  decltype(&Korv_Play_PlaySound) playSound_ = nullptr;
  decltype(&Korv_Play_StopSound) stopSound_ = nullptr;
  decltype(&Korv_Play_CloseFile) closeFile_ = nullptr;
  decltype(&Korv_Play_FreePlayPort) freePlayPort_ = nullptr;
  decltype(&Korv_Play_ExportToWav) exportToWav_ = nullptr;
  decltype(&Korv_Play_ExportToAvi) exportToAvi_ = nullptr;
  decltype(&Korv_Play_ExportToFile) exportToFile_ = nullptr;
  decltype(&Korv_Play_SaveFileMap) saveFileMap_ = nullptr;
};

TEST_P(SoundEndToEnd, TheDevicePlaysTheFilesSoundInOrderFromTheBlockDue) {
  const SoundCase c = GetParam();
  // 60.2 periods of 301 Hz a block: each block sounds apart, so the sound
  // played so far shows which block it started from.
  const archive_gen::Fragment fragment = Write(c, 1003, "a.kvf", 25, 301);
  const auto blocks = DecodedBlocks(c, fragment);
  // Later steps take the last block by itself and need others before it; this also keeps
  // blocks.back() valid.
  ASSERT_GE(blocks.size(), 3u);

  // The test moves the port's clock, a little ahead of the sound the device
  // has played (which plays in real time): however late a busy machine runs
  // the playback thread, the clock never leaves the sound behind, and the
  // sound must come whole, from the block due, at the half volume of the
  // library's play slot.
  platform::ManualClock clock(1'000'000);
  // Installed before the port is opened, so the port never sees the real time first.
  platform::SetTestClock(&clock);
  const int32_t port = getPlayPort_(0x5a);
  ASSERT_GE(port, 0);
  ASSERT_TRUE(openFile_(port, (folder_ / "a.kvf").c_str()));
  // Sound is switched on before play starts; switched on afterwards, the first block could already
  // be past, and the check below that nothing is missing at the front would fail.
  ASSERT_TRUE(playSound_(port, 0));
  ASSERT_TRUE(playEx_(port, window_, 1));

  std::vector<uint8_t> all;
  for (const auto& block : blocks) all.insert(all.end(), block.begin(), block.end());
  // The blocks are joined and then scaled as the device scales them: the volume word holds two
  // 16-bit channel levels, each 0x8000, about half of 0xFFFF.
  const std::vector<uint8_t> expected = testing_support::AtWaveOutVolume(all, 1, 16, 0x80008000);
  const size_t lastBlock = blocks.back().size();
  // The size test comes first, since going back by a whole block from the end of a shorter
  // recording would leave the vector.
  const auto endPlayed = [&](const std::vector<uint8_t>& played) {
    return played.size() >= lastBlock && std::equal(expected.end() - static_cast<ptrdiff_t>(lastBlock),
                                                    expected.end(), played.end() - static_cast<ptrdiff_t>(lastBlock));
  };
  // 16-bit samples at 8000 Hz: 16 bytes a millisecond.
  uint64_t moved = 0;
  const auto moveClock = [&](size_t played) {
    // The clock may lead the sound by about 30 ms. With nothing played it stops at 30; after 3200
    // bytes, which are 200 ms, it may go on to 230. If the device falls behind, the clock waits
    // for it.
    if (moved < played / 16 + 30) {
      clock.advance(5);
      moved += 5;
    }
  };
  // Waits until the device has played the file's last block, however long a
  // busy machine takes.
  EXPECT_TRUE(platform::PumpUntil(
      [&] {
        const std::vector<uint8_t> played = platform::NullWaveOutPlayed(0);
        moveClock(played.size());
        return endPlayed(played);
      },
      kWaitMs));
  // Anything more than the file's sound would come within another block's time.
  for (int step = 0; step < 40; ++step) {
    // 40 steps of 5 ms move the clock by 200 ms, the length of one block. The condition never
    // holds, so each pump runs its full 15 ms and gives the other threads about 600 ms in all.
    clock.advance(5);
    platform::PumpUntil([] { return false; }, 15);
  }
  const std::vector<uint8_t> played = platform::NullWaveOutPlayed(0);
  // Put back before the ASSERTs below, any of which may leave the test and destroy the clock.
  platform::SetTestClock(nullptr);
  ASSERT_TRUE(endPlayed(played)) << "played " << played.size() << " bytes, not ending with the file's last block";
  // Keeps the unsigned subtraction on the next line from wrapping around.
  ASSERT_LE(played.size(), expected.size());
  // The ends are known to match, so the difference in length is what is missing at the front: a
  // start one 3200-byte block late would give 3200 here.
  const size_t from = expected.size() - played.size();
  EXPECT_EQ(from, 0u) << "sound starts with the block due";
  EXPECT_TRUE(std::equal(played.begin(), played.end(), expected.begin() + static_cast<ptrdiff_t>(from)))
      << "played " << played.size() << " bytes of " << expected.size() << " from byte " << from;

  EXPECT_TRUE(stopSound_(port));
  EXPECT_TRUE(closeFile_(port));
  freePlayPort_(port);
}

// Reads a little-endian number; the caller makes sure that four bytes are there. The top byte is
// cast before the shift, because as an int a value of 0x80 or more would be shifted into the sign
// bit.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST_P(SoundEndToEnd, TheWavExportHoldsTheFilesSoundDecoded) {
  const SoundCase c = GetParam();
  const archive_gen::Fragment fragment = Write(c, 1003, "a.kvf");
  std::vector<uint8_t> expected;
  // No volume is applied here, unlike for the device: the export must hold the samples at full
  // level.
  for (const auto& block : DecodedBlocks(c, fragment)) expected.insert(expected.end(), block.begin(), block.end());
  ASSERT_FALSE(expected.empty());

  const int32_t port = getPlayPort_(0x5b);
  ASSERT_GE(port, 0);
  ASSERT_TRUE(openFile_(port, (folder_ / "a.kvf").c_str()));
  const std::string wav = folder_ / "a.wav";
  // 1000 lies far beyond a file of 25 frames, and the result must still be the whole sound and
  // nothing after it.
  ASSERT_TRUE(exportToWav_(port, 0, 1000, wav.c_str()));
  const std::vector<uint8_t> bytes = playback_testing::ReadAll(wav);
  // Guards the header reads and the iterator at 44 below.
  ASSERT_GT(bytes.size(), 44u);
  // The RIFF size leaves out the 8 bytes of its own tag and length, the data size the whole
  // 44-byte header: 16,000 bytes of samples make a file of 16,044 with 16,036 at offset 4 and
  // 16,000 at offset 40.
  EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8) << "RIFF size";
  EXPECT_EQ(U32At(bytes, 40), bytes.size() - 44) << "data size";
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()), expected);
  // An independent reader confirms the format; ffprobe has to be installed where the tests run.
  const std::string probe = playback_testing::RunCommand(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of default=nw=1 '" + wav + "'");
  EXPECT_EQ(probe, "codec_name=pcm_s16le\nsample_rate=8000\nchannels=1\n");
  EXPECT_TRUE(closeFile_(port));
  freePlayPort_(port);
}

// The tone the device played last.
double LastToneHz() { return testing_support::LastToneHz(platform::NullWaveOutPlayed(0)); }

TEST_F(SoundEndToEnd, SoundOnADeviceStopsTheSoundOfTheOtherPortOnIt) {
  // A TEST_F has no parameter and must not call GetParam, so the case is made here.
  const SoundCase pcm{"Pcm", SoundKind::Pcm, 4};
  Write(pcm, 1003, "a.kvf");
  Write(pcm, 1004, "b.kvf");
  const int32_t a = getPlayPort_(0x61), b = getPlayPort_(0x62);
  ASSERT_TRUE(a >= 0 && b >= 0);
  ASSERT_TRUE(openFile_(a, (folder_ / "a.kvf").c_str()));
  ASSERT_TRUE(openFile_(b, (folder_ / "b.kvf").c_str()));
  ASSERT_TRUE(playEx_(a, window_, 1));
  ASSERT_TRUE(playEx_(b, window_, 1));
  ASSERT_TRUE(playSound_(a, 0));
  // Camera 1003 sounds at 360 Hz, camera 1004 at 380 Hz.
  EXPECT_TRUE(platform::PumpUntil([] { return std::abs(LastToneHz() - 360) < 6; }, kWaitMs)) << LastToneHz();
  ASSERT_TRUE(playSound_(b, 0));
  // StopSound answers false when the port has no sound to stop, which shows that port b's start
  // already ended it.
  EXPECT_FALSE(stopSound_(a)) << "the port that sounded on the device is silent";
  // The tones lie 20 Hz apart and each may be off by less than 6, so 354 to 366 and 374 to 386
  // never overlap.
  EXPECT_TRUE(platform::PumpUntil([] { return std::abs(LastToneHz() - 380) < 6; }, kWaitMs)) << LastToneHz();
  EXPECT_TRUE(stopSound_(b));
  for (int32_t port : {a, b}) {
    closeFile_(port);
    freePlayPort_(port);
  }
}

TEST_F(SoundEndToEnd, EachPortExportGivesThePortItsSoundBack) {
  const SoundCase pcm{"Pcm", SoundKind::Pcm, 4};
  // Ten seconds: the file still plays when each export has ended.
  Write(pcm, 1003, "a.kvf", 250);
  struct PortExport {
    const char* name;
    std::function<brisca_api::Bool(int32_t port, const std::string& target)> run;
  };
  const PortExport exports[] = {
      {"ExportToAvi", [&](int32_t port, const std::string& t) { return exportToAvi_(port, 0, 24, t.c_str()); }},
      {"ExportToFile", [&](int32_t port, const std::string& t) { return exportToFile_(port, 0, 24, t.c_str()); }},
      {"ExportToWav", [&](int32_t port, const std::string& t) { return exportToWav_(port, 0, 4, t.c_str()); }},
      {"SaveFileMap", [&](int32_t port, const std::string& t) { return saveFileMap_(port, t.c_str()); }},
  };
  // Camera 1003 sounds at 360 Hz; one block is 200 ms of 16-bit samples.
  const auto soundPlays = [] {
    // 3200 bytes are 200 ms at 16 bytes a millisecond; the tone is measured only once a full block
    // is there.
    return platform::NullWaveOutPlayed(0).size() >= 3200 && std::abs(LastToneHz() - 360) < 6;
  };
  for (const PortExport& e : exports) {
    SCOPED_TRACE(e.name);
    const int32_t port = getPlayPort_(0x63);
    ASSERT_GE(port, 0);
    ASSERT_TRUE(openFile_(port, (folder_ / "a.kvf").c_str()));
    ASSERT_TRUE(playSound_(port, 0));
    ASSERT_TRUE(playEx_(port, window_, 1));
    EXPECT_TRUE(platform::PumpUntil(soundPlays, kWaitMs)) << "before the export";
    EXPECT_TRUE(e.run(port, folder_ / (std::string("out_") + e.name)));
    // Recording starts over between the two waits. Sound kept from before the export would meet
    // soundPlays at once, and the second wait would prove nothing.
    platform::SetNullWaveOutRecording(true);
    EXPECT_TRUE(platform::PumpUntil(soundPlays, kWaitMs)) << "after the export";
    EXPECT_TRUE(stopSound_(port));
    EXPECT_TRUE(closeFile_(port));
    freePlayPort_(port);
    // Likewise for the next export, whose first wait must hear its own port.
    platform::SetNullWaveOutRecording(true);
  }
}

// The TEST_P tests run once for each of these seven cases, the TEST_F tests once in all. At 8000
// samples a second 2, 3 and 4 bits make the 16, 24 and 32 kbit/s of the names.
INSTANTIATE_TEST_SUITE_P(Kinds, SoundEndToEnd,
                         ::testing::Values(SoundCase{"Pcm", SoundKind::Pcm, 4},
                                           SoundCase{"ImaAdpcm", SoundKind::ImaAdpcm, 4},
                                           SoundCase{"MuLaw", SoundKind::MuLaw, 4},
                                           SoundCase{"ALaw", SoundKind::ALaw, 4},
                                           SoundCase{"G726k16", SoundKind::G726, 2},
                                           SoundCase{"G726k24", SoundKind::G726, 3},
                                           SoundCase{"G726k32", SoundKind::G726, 4}),
                         CaseName);

}  // namespace
