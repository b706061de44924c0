// Time stamps that do not run on evenly, exported through the built library
// with the real AVI writer and read back by the stamps of the pictures and
// the samples of the sound: a run of up to three broken stamps, anywhere in
// a file of any length, keeps every other frame at its time and is named in
// the log frame by frame; a lone frame after a real gap, whose sound carries
// on from it, keeps its time; after a real clock set back the pictures stay
// with their sound; and recordings whose stamps are merely uneven land at
// their times with no line at all.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

#include "export_client.h"

namespace avi_stamp_runs {

using namespace export_client;

constexpr int kWidth = 88, kHeight = 240;  // no scaling into the AVI
constexpr int64_t kPictureMs = 40, kBlockMs = 200, kBlockBytes = 3200;
constexpr int64_t kMinuteMs = 60'000, kHourMs = 3'600'000, kDayMs = 86'400'000;

// Grey pictures, with 16-bit PCM sound in 200 ms blocks when asked.
archive_gen::FragmentSpec Recording(int frames, int intervalMs, bool sound = true) {
  archive_gen::FragmentSpec spec = GreySpec(kWidth, kHeight);
  spec.frames = frames;
  spec.frameIntervalMs = intervalMs;
  spec.sound = sound;
  return spec;
}

class StampedExport : public LoggedExportClient {
 protected:
  archive_gen::Fragment Build(const archive_gen::FragmentSpec& spec) {
    std::string error;
    auto fragment = archive_gen::BuildFragment(spec, &error);
    EXPECT_TRUE(fragment) << error;
    return fragment ? *fragment : archive_gen::Fragment{};
  }
  // Writes bytes as in.kvf and exports all its frames; the AVI's path.
  std::string Export(const std::vector<uint8_t>& bytes, int frames) {
    EXPECT_TRUE(archive_gen::WriteBytes(Source(), bytes));
    const int32_t port = Open(Source());
    EXPECT_GE(port, 0);
    const std::string avi = folder_ / "out.avi";
    EXPECT_EQ(exportToAvi_(port, 0, frames - 1, avi.c_str()), 1);
    return avi;
  }
  std::string Source() { return folder_ / "in.kvf"; }
  static std::vector<uint8_t> BlockBytes(const archive_gen::Fragment& fragment, size_t k) {
    const auto& block = fragment.sounds[k];
    return {fragment.bytes.begin() + block.offset, fragment.bytes.begin() + block.offset + block.size};
  }
};

// A run of frames stamped wrongly: at `at` (a TDateTime), or shifted by
// shiftMs when `at` is no number.
struct RunCase {
  const char* name;
  int frames;
  int intervalMs;
  std::vector<int> broken;
  int64_t shiftMs;
  double at;
  const char* stampText;  // as the log names the first of them
  bool sound = true;
};
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

constexpr double kShifted = std::numeric_limits<double>::quiet_NaN();

class RunsOfBrokenStamps : public StampedExport, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunsOfBrokenStamps, KeepEveryOtherFrameAtItsTimeAndAreNamed) {
  const RunCase& c = GetParam();
  const archive_gen::Fragment fragment = Build(Recording(c.frames, c.intervalMs, c.sound));
  std::vector<uint8_t> bytes = fragment.bytes;
  for (const int k : c.broken) {
    const auto& frame = fragment.frames[static_cast<size_t>(k)];
    const double stamp = std::isnan(c.at) ? archive_gen::MsToDateTime(frame.ms + c.shiftMs) : c.at;
    SetRecordTime(bytes, frame.headerOffset, stamp);
  }
  const std::string avi = Export(bytes, c.frames);

  // The leading broken frames go one picture apart from 0, the line starts
  // one picture after them; every other broken frame follows the frame
  // before it by one picture, and the rest keep their times.
  const auto isBroken = [&](int k) { return std::find(c.broken.begin(), c.broken.end(), k) != c.broken.end(); };
  int start = 0;
  while (isBroken(start)) ++start;
  const int64_t startMs = fragment.frames[static_cast<size_t>(start)].ms;
  const int64_t originMs = start * kPictureMs;
  Positions positions;
  int64_t ms = 0;
  for (int k = 0; k < c.frames; ++k) {
    const auto& frame = fragment.frames[static_cast<size_t>(k)];
    ms = k <= start ? k * kPictureMs : isBroken(k) ? ms + kPictureMs : originMs + frame.ms - startMs;
    positions.Add(ms, {1001, frame.ms});
  }
  EXPECT_EQ(StampsOf(avi, kWidth, kHeight), positions.Expected());
  // The sound goes on the same line, up to the last picture's time.
  std::vector<uint8_t> sound;
  for (size_t b = 0; b < fragment.sounds.size(); ++b) {
    const int64_t blockMs = fragment.frames[0].ms + static_cast<int64_t>(b) * kBlockMs;
    const int64_t at = originMs + blockMs - startMs;
    if (at < 0 || at > ms || blockMs > fragment.frames.back().ms) continue;
    const std::vector<uint8_t> block = BlockBytes(fragment, b);
    sound.insert(sound.end(), block.begin(), block.end());
  }
  const std::vector<uint8_t> written = SoundOf(avi);
  EXPECT_EQ(written.size(), sound.size());
  EXPECT_TRUE(written == sound);

  for (const int k : c.broken) {
    EXPECT_EQ(LogLinesWith("Frame I=" + std::to_string(k) + " of " + Source() + " has a broken time stamp "), 1u) << k;
  }
  EXPECT_EQ(LogLinesWith("Frame I=" + std::to_string(c.broken[0]) + " of " + Source() + " has a broken time stamp " +
                         c.stampText),
            1u);
  EXPECT_EQ(LogLinesWith("has a broken time stamp"), c.broken.size());
  EXPECT_EQ(LogLinesWith("is timed before the frame before it"), 0u);
  EXPECT_EQ(LogLinesWith("past the AVI format's limits"), 0u);
}

// Five minutes at one frame a second.
constexpr int kLong = 300;
INSTANTIATE_TEST_SUITE_P(
    Stamps, RunsOfBrokenStamps,
    ::testing::Values(
        RunCase{"two_at_time_zero", kLong, 1000, {150, 151}, 0, 0.0, "1899-12-30 00:00:00.000"},
        RunCase{"two_two_days_ahead", kLong, 1000, {150, 151}, 2 * kDayMs, kShifted, "2026-06-29 11:02:30.000"},
        RunCase{"two_a_day_back", kLong, 1000, {150, 151}, -kDayMs, kShifted, "2026-06-26 11:02:30.000"},
        RunCase{"two_an_hour_ahead", kLong, 1000, {150, 151}, kHourMs, kShifted, "2026-06-27 12:02:30.000"},
        RunCase{"two_thirty_days_ahead", kLong, 1000, {150, 151}, 30 * kDayMs, kShifted, "2026-07-27 11:02:30.000"},
        RunCase{"three_two_days_ahead", kLong, 1000, {150, 151, 152}, 2 * kDayMs, kShifted,
                "2026-06-29 11:02:30.000"},
        RunCase{"the_first_two_at_time_zero", kLong, 1000, {0, 1}, 0, 0.0, "1899-12-30 00:00:00.000"},
        RunCase{"the_last_two_two_days_ahead", kLong, 1000, {298, 299}, 2 * kDayMs, kShifted,
                "2026-06-29 11:04:58.000"},
        RunCase{"the_last_two_days_ahead", kLong, 1000, {299}, 2 * kDayMs, kShifted, "2026-06-29 11:04:59.000"},
        RunCase{"the_last_of_a_soundless_minute_two_days_ahead", 60, 1000, {59}, 2 * kDayMs, kShifted,
                "2026-06-29 11:00:59.000", false},
        RunCase{"two_far_apart_a_year_ahead", kLong, 1000, {75, 225}, 365 * kDayMs, kShifted,
                "2027-06-27 11:01:15.000"},
        RunCase{"ten_minutes_ahead", kLong, 1000, {150}, 10 * kMinuteMs, kShifted, "2026-06-27 11:12:30.000"},
        RunCase{"no_date_at_all", kLong, 1000, {150}, 0, 1e300, "1e+300 (no date)"},
        RunCase{"the_second_of_three_two_days_ahead", 3, 1000, {1}, 2 * kDayMs, kShifted, "2026-06-29 11:00:01.000"},
        RunCase{"the_last_of_two_two_days_ahead", 2, 1000, {1}, 2 * kDayMs, kShifted, "2026-06-29 11:00:01.000"},
        RunCase{"the_first_of_two_at_time_zero", 2, 1000, {0}, 0, 0.0, "1899-12-30 00:00:00.000"},
        RunCase{"two_at_25_a_second_two_days_ahead", 250, 40, {126, 127}, 2 * kDayMs, kShifted, "2026-06-29 11:00:05.040"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// 100 frames 40 ms apart and one more 10 minutes on, its sound block with
// it: the frame keeps its time, and so does the block, the silence between
// them written.
TEST_F(StampedExport, ALoneLastFrameAfterARealGapKeepsItsTimeWithItsSound) {
  const archive_gen::Fragment fragment = Build(Recording(101, 40));
  ASSERT_EQ(fragment.sounds.size(), 21u);
  std::vector<uint8_t> bytes = fragment.bytes;
  const int64_t gap = 10 * kMinuteMs;
  SetRecordTime(bytes, fragment.frames[100].headerOffset, archive_gen::MsToDateTime(fragment.frames[100].ms + gap));
  // Recorded 100 ms before the frame, written after it.
  SetRecordTime(bytes, fragment.sounds[20].headerOffset,
                archive_gen::MsToDateTime(fragment.frames[100].ms + gap - 100));
  const std::string avi = Export(bytes, 101);

  Positions positions;
  for (int k = 0; k <= 100; ++k) positions.Add(k * kPictureMs + (k == 100 ? gap : 0), {1001, fragment.frames[k].ms});
  EXPECT_EQ(StampsOf(avi, kWidth, kHeight), positions.Expected());
  std::vector<uint8_t> sound;
  for (size_t b = 0; b < 20; ++b) {
    const std::vector<uint8_t> block = BlockBytes(fragment, b);
    sound.insert(sound.end(), block.begin(), block.end());
  }
  sound.resize(static_cast<size_t>((4000 + gap - 100) * 16), 0);
  const std::vector<uint8_t> last = BlockBytes(fragment, 20);
  sound.insert(sound.end(), last.begin(), last.end());
  const std::vector<uint8_t> written = SoundOf(avi);
  EXPECT_EQ(written.size(), sound.size());
  EXPECT_TRUE(written == sound);
  EXPECT_EQ(LogLinesWith("has a broken time stamp"), 0u);
}

// A lone first frame 10 minutes before the rest, a sound block recorded
// between them: the frame keeps its time, the block goes between.
TEST_F(StampedExport, ALoneFirstFrameBeforeARealGapKeepsItsTimeWithTheSoundBetween) {
  const archive_gen::Fragment fragment = Build(Recording(101, 40));
  std::vector<uint8_t> bytes = fragment.bytes;
  const int64_t gap = 10 * kMinuteMs;
  const int64_t firstMs = fragment.frames[0].ms;
  SetRecordTime(bytes, fragment.frames[0].headerOffset, archive_gen::MsToDateTime(firstMs - gap));
  SetRecordTime(bytes, fragment.sounds[0].headerOffset, archive_gen::MsToDateTime(firstMs - gap / 2));
  const std::string avi = Export(bytes, 101);

  Positions positions;
  for (int k = 0; k <= 100; ++k) positions.Add(k == 0 ? 0 : gap + k * kPictureMs, {1001, fragment.frames[k].ms});
  EXPECT_EQ(StampsOf(avi, kWidth, kHeight), positions.Expected());
  std::vector<uint8_t> sound(static_cast<size_t>(gap / 2 * 16), 0);
  const std::vector<uint8_t> between = BlockBytes(fragment, 0);
  sound.insert(sound.end(), between.begin(), between.end());
  sound.resize(static_cast<size_t>((gap + kBlockMs) * 16), 0);
  for (size_t b = 1; b < fragment.sounds.size(); ++b) {
    if (fragment.frames[0].ms + static_cast<int64_t>(b) * kBlockMs > fragment.frames.back().ms) continue;
    const std::vector<uint8_t> block = BlockBytes(fragment, b);
    sound.insert(sound.end(), block.begin(), block.end());
  }
  const std::vector<uint8_t> written = SoundOf(avi);
  EXPECT_EQ(written.size(), sound.size());
  EXPECT_TRUE(written == sound);
  EXPECT_EQ(LogLinesWith("has a broken time stamp"), 0u);
}

// 30 s with a real clock set back 10 minutes half-way, pictures and sound alike: the
// frame after it follows the one before by a frame period, so every picture
// stays where its sound is, as if the clock had not moved.
class AClockSetBack : public StampedExport, public ::testing::WithParamInterface<int> {};

TEST_P(AClockSetBack, KeepsThePicturesWithTheirSound) {
  const int intervalMs = GetParam();
  const int frames = static_cast<int>(30'000 / intervalMs);
  const archive_gen::Fragment fragment = Build(Recording(frames, intervalMs));
  std::vector<uint8_t> bytes = fragment.bytes;
  const int64_t from = fragment.frames[static_cast<size_t>(frames / 2)].ms;
  for (const auto& frame : fragment.frames) {
    if (frame.ms >= from) {
      SetRecordTime(bytes, frame.headerOffset, archive_gen::MsToDateTime(frame.ms - 10 * kMinuteMs));
    }
  }
  for (size_t b = 0; b < fragment.sounds.size(); ++b) {
    const int64_t ms = fragment.frames[0].ms + static_cast<int64_t>(b) * kBlockMs;
    if (ms >= from) {
      SetRecordTime(bytes, fragment.sounds[b].headerOffset, archive_gen::MsToDateTime(ms - 10 * kMinuteMs));
    }
  }
  const std::string avi = Export(bytes, frames);

  Positions positions;
  for (int k = 0; k < frames; ++k) positions.Add(int64_t{k} * intervalMs, {1001, fragment.frames[k].ms});
  EXPECT_EQ(StampsOf(avi, kWidth, kHeight), positions.Expected());
  const std::vector<uint8_t> written = SoundOf(avi);
  const std::vector<uint8_t> sound = SoundBlocksOf(fragment);
  EXPECT_EQ(written.size(), sound.size());
  EXPECT_TRUE(written == sound);
  EXPECT_EQ(LogLinesWith("Frame I=" + std::to_string(frames / 2) + " of " + Source() +
                         " is timed before the frame before it: it follows that frame by " +
                         std::to_string(intervalMs) + " ms"),
            1u);
  EXPECT_EQ(LogLinesWith("has a broken time stamp"), 0u);
}

INSTANTIATE_TEST_SUITE_P(FramesApart, AClockSetBack, ::testing::Values(1000, 200, 40));

// Recordings whose stamps are uneven but credible: every frame at its own
// time, with no log line.
struct UnevenCase {
  const char* name;
  int frames;
  int intervalMs;
  int framesPerSecond;
  // The stored time of frame k recorded at ms; nullopt keeps it.
  std::optional<int64_t> (*stored)(int k, int64_t ms);
};
void PrintTo(const UnevenCase& c, std::ostream* out) { *out << c.name; }

std::optional<int64_t> AsRecorded(int, int64_t) { return std::nullopt; }
// ±30 ms about each frame's time, some frames before the one before.
std::optional<int64_t> Jitter(int k, int64_t ms) { return ms + (int64_t{k} * k * 37 + k * 11) % 61 - 30; }
// Steps of 40, 40, 1000, 120 and 2000 ms in turn.
std::optional<int64_t> VariableSteps(int k, int64_t ms) {
  constexpr int64_t kSteps[] = {40, 40, 1000, 120, 2000};
  int64_t at = ms - int64_t{k} * 40;
  for (int i = 0; i < k; ++i) at += kSteps[i % 5];
  return at;
}

class UnevenStamps : public StampedExport, public ::testing::WithParamInterface<UnevenCase> {};

TEST_P(UnevenStamps, LandAtTheirTimesUnnamed) {
  const UnevenCase& c = GetParam();
  archive_gen::FragmentSpec spec = Recording(c.frames, c.intervalMs, false);
  spec.framesPerSecond = c.framesPerSecond;
  const archive_gen::Fragment fragment = Build(spec);
  std::vector<uint8_t> bytes = fragment.bytes;
  std::vector<int64_t> stored;
  for (int k = 0; k < c.frames; ++k) {
    const auto& frame = fragment.frames[static_cast<size_t>(k)];
    const auto ms = c.stored(k, frame.ms);
    if (ms) SetRecordTime(bytes, frame.headerOffset, archive_gen::MsToDateTime(*ms));
    stored.push_back(ms.value_or(frame.ms));
  }
  const std::string avi = Export(bytes, c.frames);

  Positions positions;
  for (int k = 0; k < c.frames; ++k) {
    const int64_t ms = c.framesPerSecond > 0 ? int64_t{k} * 1000 / c.framesPerSecond : stored[k] - stored[0];
    positions.Add(ms, {1001, fragment.frames[static_cast<size_t>(k)].ms});
  }
  EXPECT_EQ(StampsOf(avi, kWidth, kHeight), positions.Expected());
  EXPECT_EQ(LogLinesWith("Frame I="), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, UnevenStamps,
    ::testing::Values(UnevenCase{"jitter_at_25_a_second", 500, 40, 0, Jitter},
                      UnevenCase{"at_12_5_a_second", 300, 80, 0, AsRecorded},
                      UnevenCase{"at_3_a_second", 300, 0, 3, AsRecorded},
                      UnevenCase{"at_1_a_second", 300, 1000, 0, AsRecorded},
                      UnevenCase{"at_variable_rates", 300, 40, 0, VariableSteps}),
    [](const ::testing::TestParamInfo<UnevenCase>& info) { return std::string(info.param.name); });

}  // namespace avi_stamp_runs
