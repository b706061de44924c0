// Where the frames and sound of an AVI go when a recording's times do not
// run on evenly, read back by ffprobe and ffmpeg by the stamps of the
// pictures and the samples of the sound: a clock set back part-way, or one
// frame's broken time, never moves the frames after it; a frame timed before
// the frame before it follows that frame by one picture's interval, with a
// log line, and the sound blocks follow the frames about them. A span the AVI
// cannot hold ends the file there with false and a line that says so, and
// so does Cancel; the sound of the part written is kept.
#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>

#include "export_client.h"
#include "platform/progress_dialog.h"

namespace {

using namespace export_client;

constexpr int kWidth = 320, kHeight = 240, kFrames = 100;
constexpr int64_t kPictureMs = 40;
constexpr int64_t kHourMs = 3'600'000, kDayMs = 86'400'000;

// 100 grey 320 x 240 pictures at 25 a second (no scaling into the AVI),
// with 16-bit PCM sound in 200 ms blocks.
archive_gen::FragmentSpec Recording() {
  archive_gen::FragmentSpec spec = GreySpec(kWidth, kHeight);
  spec.frames = kFrames;
  return spec;
}

struct TimeLineCase {
  const char* name;
  // The time a record recorded at ms is stored with (ms since 1899-12-30),
  // given its frame index (-1 for a sound block); nullopt keeps its time.
  std::function<std::optional<int64_t>(int32_t frame, int64_t ms)> stored;
  int32_t cancelAt;  // the frame before which Cancel is pressed; -1: none
  bool answer;
  int32_t framesWritten;  // frames 0 to this - 1, each 40 ms after the one before
  size_t blocksWritten;   // the first blocks, in order
  size_t linesSteppedBack, linesEnded;
};

void PrintTo(const TimeLineCase& c, std::ostream* out) { *out << c.name; }

class AviTimeLine : public LoggedExportClient, public ::testing::WithParamInterface<TimeLineCase> {
 protected:
  void TearDown() override {
    platform::SetProgressDialogHook({});
    LoggedExportClient::TearDown();
  }
};

// Presses Cancel before the export's update of frame `at`.
class CancelAt final : public platform::ProgressWindow {
 public:
  explicit CancelAt(int32_t at) : at_(at) {}
  void Update(int64_t, int64_t, int64_t) override { ++updates_; }
  bool Cancelled() override { return updates_ >= at_; }

 private:
  int32_t at_;
  int32_t updates_ = 0;
};

TEST_P(AviTimeLine, FramesAndSoundKeepTheirPlaces) {
  const TimeLineCase& c = GetParam();
  const archive_gen::FragmentSpec spec = Recording();
  std::string error;
  auto fragment = archive_gen::BuildFragment(spec, &error);
  ASSERT_TRUE(fragment) << error;
  std::vector<uint8_t> bytes = fragment->bytes;
  for (size_t i = 0; i < fragment->frames.size(); ++i) {
    const auto& frame = fragment->frames[i];
    if (const auto ms = c.stored(static_cast<int32_t>(i), frame.ms)) {
      SetRecordTime(bytes, frame.headerOffset, archive_gen::MsToDateTime(*ms));
    }
  }
  for (size_t k = 0; k < fragment->sounds.size(); ++k) {
    if (const auto ms = c.stored(-1, spec.startMs + static_cast<int64_t>(k) * spec.soundBlockMs)) {
      SetRecordTime(bytes, fragment->sounds[k].headerOffset, archive_gen::MsToDateTime(*ms));
    }
  }
  const std::string source = folder_ / "in.kvf";
  ASSERT_TRUE(archive_gen::WriteBytes(source, bytes));
  const int32_t port = Open(source);
  ASSERT_GE(port, 0);
  if (c.cancelAt >= 0) {
    platform::SetProgressDialogHook([&c]() { return std::make_unique<CancelAt>(c.cancelAt); });
  }

  const std::string avi = folder_ / "out.avi";
  EXPECT_EQ(exportToAvi_(port, 0, kFrames - 1, avi.c_str()), c.answer ? 1 : 0);
  platform::SetProgressDialogHook({});
  EXPECT_EQ(DecodeErrors(avi), "");
  // The AVI writer puts a picture at its time's position, and never at or
  // before the last one's: the first lands at position 1.
  std::map<int64_t, std::optional<archive_gen::Stamp>> expected;
  int64_t position = 0;
  for (int32_t i = 0; i < c.framesWritten; ++i) {
    const int64_t aviMs = i * kPictureMs;
    position = std::max(aviMs / kPictureMs, position + 1);
    expected[position] = archive_gen::Stamp{spec.camera, fragment->frames[static_cast<size_t>(i)].ms};
  }
  EXPECT_EQ(StampsOf(avi, kWidth, kHeight), expected);

  std::vector<uint8_t> sound = SoundBlocksOf(*fragment);
  ASSERT_EQ(sound.size(), fragment->sounds.size() * 3200);
  sound.resize(c.blocksWritten * 3200);
  const std::vector<uint8_t> written = SoundOf(avi);
  EXPECT_EQ(written.size(), sound.size());
  EXPECT_TRUE(written == sound);

  EXPECT_EQ(LogLinesWith("is timed before the frame before it: it follows that frame by 40 ms"),
            c.linesSteppedBack);
  EXPECT_EQ(LogLinesWith("what follows would take it past the AVI format's limits"), c.linesEnded);
}

// Frame 50 is recorded 2000 ms after the first.
std::optional<int64_t> ClockSetBack(int32_t, int64_t ms) {
  const int64_t from = export_client::kStartMs + 2000;
  return ms >= from ? std::optional<int64_t>(ms - kHourMs) : std::nullopt;
}
std::optional<int64_t> FrameAtTimeZero(int32_t frame, int64_t) {
  return frame == 50 ? std::optional<int64_t>(0) : std::nullopt;
}
std::optional<int64_t> GapOf25Days(int32_t, int64_t ms) {
  const int64_t from = export_client::kStartMs + 2000;
  return ms >= from ? std::optional<int64_t>(ms + 25 * kDayMs) : std::nullopt;
}
std::optional<int64_t> AsRecorded(int32_t, int64_t) { return std::nullopt; }

INSTANTIATE_TEST_SUITE_P(
    Recordings, AviTimeLine,
    ::testing::Values(TimeLineCase{"clock_set_back_an_hour", ClockSetBack, -1, true, 100, 20, 1, 0},
                      TimeLineCase{"one_frame_at_time_zero", FrameAtTimeZero, -1, true, 100, 20, 0, 0},
                      TimeLineCase{"gap_past_the_avi_limits", GapOf25Days, -1, false, 50, 10, 0, 1},
                      TimeLineCase{"cancelled", AsRecorded, 50, false, 50, 10, 0, 0}),
    [](const ::testing::TestParamInfo<TimeLineCase>& info) { return std::string(info.param.name); });

}  // namespace
