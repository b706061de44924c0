// The WAV export on generated version-3 files: what it writes for PCM
// blocks, which blocks it leaves out, its header after every kind of end
// (a second export, Cancel, a full disk, nothing decodable), and what it
// refuses before making a file. The coded kinds against the real decoders
// are checked through the built library (the sound end-to-end test).
#include "export/wav_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/frame_list_v3.h"
#include "platform/files.h"
#include "wav_test_support.h"

namespace brisca {
namespace {

using archive_gen::SoundKind;
using export_test::ExpectSizesMatch;
using export_test::ReadWav;

class WavExport : public ::testing::Test {
 protected:
  // A version-3 file of 2 s with 200 ms blocks of kind (10 blocks).
  // The list as version 3 (null for another version).
  TFrameList_v3* Open(SoundKind kind = SoundKind::Pcm, int version = 3, bool sound = true) {
    archive_gen::FragmentSpec spec;
    spec.version = version;
    spec.kind = archive_gen::FrameKind::Opaque;
    spec.frames = 50;
    spec.sound = sound;
    spec.soundKind = kind;
    spec.startMs = 46'000LL * 86'400'000 + 9 * 3'600'000;
    fragment_ = archive_test::Build(spec);
    list_ = CreateFrameList(0, archive_test::WriteFragment(folder_, "sound.kvf", fragment_));
    EXPECT_NE(list_, nullptr);
    return dynamic_cast<TFrameList_v3*>(list_.get());
  }

  // The bytes of blocks first..last as the file holds them.
  std::vector<uint8_t> Blocks(size_t first, size_t last, const std::vector<size_t>& without = {}) {
    std::vector<uint8_t> all;
    for (size_t i = first; i <= last; ++i) {
      if (std::find(without.begin(), without.end(), i) != without.end()) continue;
      const auto& s = fragment_.sounds.at(i);
      all.insert(all.end(), fragment_.bytes.begin() + s.offset, fragment_.bytes.begin() + s.offset + s.size);
    }
    return all;
  }

  std::string Target(const std::string& name = "out.wav") const { return folder_ / name; }

  testing_support::TempFolder folder_;
  archive_gen::Fragment fragment_;
  std::unique_ptr<TFrameList> list_;
};

TEST_F(WavExport, PcmBlocksAreWrittenAsTheyAreUnderAHeaderOfTheirFormat) {
  TFrameList_v3& list = *Open();
  ASSERT_EQ(list.GetTotalSound(), 10);
  ASSERT_TRUE(ExportToWav(list, 0, 9, Target()));
  const auto wav = ReadWav(Target());
  ExpectSizesMatch(wav);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.rate, 8000u);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_EQ(wav.blockAlign, 2);
  EXPECT_EQ(wav.byteRate, 16000u);
  EXPECT_EQ(wav.Data(), Blocks(0, 9));
  // ffmpeg reads it as the same format.
  const std::string probe = playback_testing::RunCommand(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of default=nw=1 '" + Target() + "'");
  EXPECT_EQ(probe, "codec_name=pcm_s16le\nsample_rate=8000\nchannels=1\n");
}

TEST_F(WavExport, TheRangeIsOfSoundBlocksAndIsBoundedByTheList) {
  TFrameList_v3& list = *Open();
  struct Range {
    int32_t first, last;
    size_t expectedFirst, expectedLast;
  };
  for (const Range& r : {Range{2, 4, 2, 4}, Range{-5, 1, 0, 1}, Range{8, 1000, 8, 9}, Range{3, 3, 3, 3}}) {
    SCOPED_TRACE(r.first);
    ASSERT_TRUE(ExportToWav(list, r.first, r.last, Target()));
    const auto wav = ReadWav(Target());
    ExpectSizesMatch(wav);
    EXPECT_EQ(wav.Data(), Blocks(r.expectedFirst, r.expectedLast));
  }
}

TEST_F(WavExport, ASecondExportDescribesItsOwnFile) {
  TFrameList_v3& list = *Open();
  ASSERT_TRUE(ExportToWav(list, 0, 9, Target("long.wav")));
  ASSERT_TRUE(ExportToWav(list, 4, 5, Target("short.wav")));
  const auto wav = ReadWav(Target("short.wav"));
  ExpectSizesMatch(wav);
  EXPECT_EQ(wav.Data(), Blocks(4, 5));
  // Then one where nothing decodes: an empty sound chunk, not the sizes of
  // the export before.
  for (int32_t i = 0; i < list.GetTotalSound(); ++i) {
    list.SoundList.Update(i, [](TSoundInfo& s) { s.PackType = 99 << 16; });
  }
  EXPECT_FALSE(ExportToWav(list, 0, 9, Target("none.wav")));
  const auto none = ReadWav(Target("none.wav"));
  ExpectSizesMatch(none);
  EXPECT_EQ(none.bytes.size(), 44u);
}

TEST_F(WavExport, BlocksOfAnotherFormatThanTheFirstWrittenAreLeftOut) {
  TFrameList_v3& list = *Open();
  ASSERT_EQ(list.GetTotalSound(), 10);
  int32_t one = 1;
  for (int32_t i = 0; i < 10; ++i) ASSERT_TRUE(list.ReadSoundHeaders(i, &one));
  list.SoundList.Update(3, [](TSoundInfo& s) { s.SPS = 16000; });
  list.SoundList.Update(6, [](TSoundInfo& s) { s.BPS = 8; });
  ASSERT_TRUE(ExportToWav(list, 0, 9, Target()));
  const auto wav = ReadWav(Target());
  ExpectSizesMatch(wav);
  EXPECT_EQ(wav.rate, 8000u);
  EXPECT_EQ(wav.Data(), Blocks(0, 9, {3, 6}));
}

TEST_F(WavExport, CodedSoundWithoutItsDecoderIsNotWrittenAsSamples) {
  // No g721 and no converter library in this process.
  for (SoundKind kind : {SoundKind::MuLaw, SoundKind::G726, SoundKind::ImaAdpcm}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TFrameList_v3& list = *Open(kind);
    ASSERT_GT(list.GetTotalSound(), 0);
    EXPECT_FALSE(ExportToWav(list, 0, 9, Target()));
    const auto wav = ReadWav(Target());
    ExpectSizesMatch(wav);
    EXPECT_EQ(wav.bytes.size(), 44u);
  }
}

TEST_F(WavExport, CancelStopsWithFalseAndAHeaderOfWhatWasWritten) {
  TFrameList_v3& list = *Open();
  export_test::CancellingProgress progress(3);
  EXPECT_FALSE(ExportToWav(list, 0, 9, Target()));
  const auto wav = ReadWav(Target());
  ExpectSizesMatch(wav);
  EXPECT_EQ(wav.Data(), Blocks(0, 2));
}

TEST_F(WavExport, AFullDiskGivesFalse) {
  TFrameList_v3& list = *Open();
  EXPECT_FALSE(ExportToWav(list, 0, 9, "/dev/full"));
  EXPECT_TRUE(platform::FileExists("/dev/full")) << "a device named as the target is never deleted";
}

TEST_F(WavExport, NothingIsMadeWithoutSoundToExport) {
  struct Case {
    const char* name;
    int version;
    bool sound;
    int32_t first, last;
  };
  for (const Case& c : {Case{"version 2", 2, false, 0, 9}, Case{"no sound blocks", 3, false, 0, 9},
                        Case{"last before first", 3, true, 5, 4}, Case{"range beyond the blocks", 3, true, 10, 20}}) {
    SCOPED_TRACE(c.name);
    Open(SoundKind::Pcm, c.version, c.sound);
    ASSERT_NE(list_, nullptr);
    EXPECT_FALSE(ExportToWav(*list_, c.first, c.last, Target()));
    EXPECT_FALSE(platform::FileExists(Target()));
  }
  Open();
  EXPECT_FALSE(ExportToWav(*list_, 0, 9, folder_ / "missing/out.wav"));
}

}  // namespace
}  // namespace brisca
