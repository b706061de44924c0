// AVIs of joined archive files, through the built library with the real AVI
// writer, read back by ffprobe and ffmpeg: two recordings an hour and a half
// apart give one AVI of the whole span, the gap kept as empty positions and
// silence, and a gap whose silence the AVI cannot count ends its sound there
// with a log line that says so; a file whose sound changes rate part-way
// keeps every block of the AVI's rate, those after the change included.
#include <algorithm>

#include "export_client.h"

namespace {

using namespace export_client;

constexpr int64_t kNinetyMinutesMs = 90 * 60'000;

// Five pictures a second with 16-bit PCM sound in 200 ms blocks.
archive_gen::FragmentSpec Recording(int64_t startMs, int seconds, int sampleRate) {
  archive_gen::FragmentSpec spec = SampleSpec();
  spec.kind = archive_gen::FrameKind::RawGrey;
  spec.startMs = startMs;
  spec.frameIntervalMs = 200;
  spec.frames = 5 * seconds;
  spec.sampleRate = sampleRate;
  return spec;
}

class JoinedAvi : public LoggedExportClient {
 protected:

  // The recordings, each written under its own name, joined into one
  // archive file through the list export's flag 0x1000 and opened on a port.
  int32_t OpenJoined(const std::vector<archive_gen::FragmentSpec>& recordings) {
    Names names;
    for (const auto& spec : recordings) {
      const std::string name = std::to_string(names.names.size()) + ".kvf";
      fragments_.push_back(WriteFragment(name, spec));
      names.names.push_back(folder_ / name);
    }
    const std::string joined = folder_ / "joined.kvf";
    EXPECT_EQ(exportList_(0x1000 | 0x100, &names, joined.c_str(), nullptr), 1);
    return Open(joined);
  }

  // Frames 0 to last of the port's file as an AVI that ffmpeg reads without
  // a word; false when the export answered false.
  bool ExportAvi(int32_t port, int32_t last) {
    const bool written = exportToAvi_(port, 0, last, avi_.c_str());
    EXPECT_EQ(DecodeErrors(avi_), "");
    return written;
  }
  // 8 kHz 16-bit samples put at atMs into sound, silence before them.
  static void Place(std::vector<uint8_t>* sound, int64_t atMs, const std::vector<uint8_t>& samples) {
    sound->resize(static_cast<size_t>(atMs) * 8 * 2, 0);
    sound->insert(sound->end(), samples.begin(), samples.end());
  }

  std::vector<archive_gen::Fragment> fragments_;
  const std::string avi_ = folder_ / "out.avi";
};

TEST_F(JoinedAvi, RecordingsNinetyMinutesApartGiveTheWholeSpanWithItsSound) {
  const int32_t port =
      OpenJoined({Recording(kStartMs, 1, 8000), Recording(kStartMs + kNinetyMinutesMs, 1, 8000)});
  ASSERT_GE(port, 0);
  ASSERT_TRUE(ExportAvi(port, 9));
  // A position every 40 ms up to the last picture, at 90 min 800 ms.
  EXPECT_EQ(Probe(avi_, "-select_streams v:0 -show_entries stream=nb_frames"), "135021\n");
  // The first recording's sound, silence up to the second's, then its sound.
  std::vector<uint8_t> expected;
  Place(&expected, 0, SoundBlocksOf(fragments_[0]));
  Place(&expected, kNinetyMinutesMs, SoundBlocksOf(fragments_[1]));
  const std::vector<uint8_t> sound = SoundOf(avi_);
  EXPECT_EQ(sound.size(), expected.size());
  EXPECT_TRUE(sound == expected);
}

TEST_F(JoinedAvi, AGapPastTheAviFormatsLimitsEndsTheSoundThereAndSaysSo) {
  // 48 kHz sound a day and an hour apart: the silence between would pass the
  // 2^32 samples an AVI's sound stream counts.
  constexpr int64_t kGapMs = 25 * 3'600'000;
  const int32_t port = OpenJoined({Recording(kStartMs, 1, 48000), Recording(kStartMs + kGapMs, 1, 48000)});
  ASSERT_GE(port, 0);
  EXPECT_FALSE(ExportAvi(port, 9));
  EXPECT_EQ(Probe(avi_, "-select_streams v:0 -show_entries stream=nb_frames"), "2250021\n");
  EXPECT_TRUE(SoundOf(avi_) == SoundBlocksOf(fragments_[0]));
  EXPECT_EQ(LogLinesWith("ends at " + std::to_string(kGapMs) +
                         " ms: what follows would take it past the AVI format's limits"),
            1u);
}

TEST_F(JoinedAvi, BlocksOfAnotherRateArePassedOverAndThoseAfterThemKept) {
  // Blocks 0 to 9 at 8 kHz, 10 to 19 at 16 kHz, 20 to 49 at 8 kHz again.
  const int32_t port = OpenJoined({Recording(kStartMs, 2, 8000), Recording(kStartMs + 2000, 2, 16000),
                                   Recording(kStartMs + 4000, 6, 8000)});
  ASSERT_GE(port, 0);
  ASSERT_TRUE(ExportAvi(port, 49));
  EXPECT_EQ(Probe(avi_, "-select_streams a:0 -show_entries stream=sample_rate"), "8000\n");
  // The 16 kHz blocks' two seconds are silence; the 8 kHz blocks after them follow at their times.
  std::vector<uint8_t> expected;
  Place(&expected, 0, SoundBlocksOf(fragments_[0]));
  Place(&expected, 4000, SoundBlocksOf(fragments_[2]));
  ASSERT_EQ(expected.size(), 50u * 3200);
  const std::vector<uint8_t> sound = SoundOf(avi_);
  EXPECT_EQ(sound.size(), expected.size());
  EXPECT_TRUE(sound == expected);
  EXPECT_EQ(LogLinesWith("left out: 16000 Hz 16 bits where the AVI's sound is 8000 Hz 16 bits"), 10u);
}

}  // namespace
