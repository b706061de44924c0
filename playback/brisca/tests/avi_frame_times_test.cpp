// Frame times in an AVI through the built library with the real AVI writer,
// read back by the stamps of the pictures and the samples of the sound: an
// hour at one frame a second with one frame's time stamp broken (the first
// frame's too) keeps all its pictures an hour long, the broken stamp named
// in the log, and so does a one-AVI list that holds such a file before two
// others; frames a fraction of a ms apart keep in step with the sound to the
// end.
#include <algorithm>
#include <optional>
#include <ostream>

#include "export_client.h"

namespace avi_frame_times {

using namespace export_client;

constexpr int kWidth = 88, kHeight = 240;  // no scaling into the AVI
constexpr int64_t kPictureMs = 40;
constexpr int64_t kSecondMs = 1000, kHourMs = 3'600'000, kDayMs = 86'400'000;
constexpr int kHourFrames = 3600;
constexpr int kBrokenFrame = 1800;

// Grey pictures with 16-bit PCM sound in 200 ms blocks.
archive_gen::FragmentSpec Recording(int frames, int intervalMs, int camera, int64_t startMs) {
  archive_gen::FragmentSpec spec = GreySpec(kWidth, kHeight);
  spec.frames = frames;
  spec.frameIntervalMs = intervalMs;
  spec.camera = camera;
  spec.startMs = startMs;
  return spec;
}

struct BrokenStampCase {
  const char* name;
  int frame;              // the frame stamped wrongly
  int64_t stampMs;        // its stamp, ms since 1899-12-30
  const char* stampText;  // as the log names it
};

void PrintTo(const BrokenStampCase& c, std::ostream* out) { *out << c.name; }

constexpr int64_t kBrokenAtMs = kStartMs + kBrokenFrame * kSecondMs;

class AviFrameTimes : public LoggedExportClient {
 protected:
  // The hour with one frame stamped at stampMs, written as name.
  archive_gen::Fragment WriteBrokenHour(const std::string& name, int frame, int64_t stampMs) {
    std::string error;
    auto fragment = archive_gen::BuildFragment(Recording(kHourFrames, 1000, 1001, kStartMs), &error);
    EXPECT_TRUE(fragment) << error;
    if (!fragment) return {};
    SetRecordTime(fragment->bytes, fragment->frames[static_cast<size_t>(frame)].headerOffset,
                  archive_gen::MsToDateTime(stampMs));
    EXPECT_TRUE(archive_gen::WriteBytes(folder_ / name, fragment->bytes));
    return *fragment;
  }
  // Adds the hour's pictures from offsetMs on: the broken frame one picture
  // from its neighbour, every other at its own time; a broken first frame
  // starts the line, the second one picture after it.
  static void AddBrokenHour(Positions& positions, const archive_gen::Fragment& hour, int broken, int64_t offsetMs) {
    const int64_t shift = broken == 0 ? kPictureMs - kSecondMs : 0;
    for (int i = 0; i < kHourFrames; ++i) {
      const int64_t ms = i == 0 ? 0 : i == broken ? (i - 1) * kSecondMs + kPictureMs : i * kSecondMs + shift;
      positions.Add(offsetMs + ms, {1001, hour.frames[static_cast<size_t>(i)].ms});
    }
  }
  void ExpectBrokenStampNamed(const std::string& file, int frame, const char* stampText) {
    EXPECT_EQ(LogLinesWith("Frame I=" + std::to_string(frame) + " of " + file + " has a broken time stamp " + stampText),
              1u);
    EXPECT_EQ(LogLinesWith("has a broken time stamp"), 1u);
    EXPECT_EQ(LogLinesWith("is timed before the frame before it"), 0u);
    EXPECT_EQ(LogLinesWith("past the AVI format's limits"), 0u);
  }
};

class AnHourWithOneBrokenStamp : public AviFrameTimes, public ::testing::WithParamInterface<BrokenStampCase> {};

TEST_P(AnHourWithOneBrokenStamp, KeepsEveryPictureAnHourLong) {
  const BrokenStampCase& c = GetParam();
  const archive_gen::Fragment hour = WriteBrokenHour("hour.kvf", c.frame, c.stampMs);
  const std::string source = folder_ / "hour.kvf";
  const int32_t port = Open(source);
  ASSERT_GE(port, 0);
  const std::string avi = folder_ / "out.avi";
  EXPECT_EQ(exportToAvi_(port, 0, kHourFrames - 1, avi.c_str()), 1);

  Positions positions;
  AddBrokenHour(positions, hour, c.frame, 0);
  EXPECT_EQ(StampsOf(avi, kWidth, kHeight), positions.Expected());
  std::vector<uint8_t> expected = SoundBlocksOf(hour);
  // Before a broken first frame's neighbour there is no line for the sound:
  // its first second is not written.
  if (c.frame == 0) expected.erase(expected.begin(), expected.begin() + 5 * 3200);
  const std::vector<uint8_t> sound = SoundOf(avi);
  EXPECT_EQ(sound.size(), expected.size());
  EXPECT_TRUE(sound == expected);
  ExpectBrokenStampNamed(source, c.frame, c.stampText);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, AnHourWithOneBrokenStamp,
    ::testing::Values(
        BrokenStampCase{"at_time_zero", kBrokenFrame, 0, "1899-12-30 00:00:00.000"},
        BrokenStampCase{"an_hour_ahead", kBrokenFrame, kBrokenAtMs + kHourMs, "2026-06-27 12:30:00.000"},
        BrokenStampCase{"two_days_ahead", kBrokenFrame, kBrokenAtMs + 2 * kDayMs, "2026-06-29 11:30:00.000"},
        BrokenStampCase{"thirty_days_ahead", kBrokenFrame, kBrokenAtMs + 30 * kDayMs, "2026-07-27 11:30:00.000"},
        BrokenStampCase{"first_frame_at_time_zero", 0, 0, "1899-12-30 00:00:00.000"}),
    [](const ::testing::TestParamInfo<BrokenStampCase>& info) { return std::string(info.param.name); });

TEST_F(AviFrameTimes, AOneAviListWritesTheFilesAfterABrokenStamp) {
  const archive_gen::Fragment hour = WriteBrokenHour("hour.kvf", kBrokenFrame, 0);
  const int64_t afterHour = kStartMs + kHourFrames * kSecondMs;
  std::vector<archive_gen::Fragment> others;
  Names names;
  names.names.push_back(folder_ / "hour.kvf");
  for (int k = 0; k < 2; ++k) {
    const std::string name = "after" + std::to_string(k) + ".kvf";
    others.push_back(WriteFragment(name, Recording(25, 40, 1002 + k, afterHour + k * 60'000)));
    names.names.push_back(folder_ / name);
  }
  listReports.clear();
  const std::string avi = folder_ / "all.avi";
  EXPECT_EQ(exportList_(0x100, &names, avi.c_str(), RecordListReport), 1);
  EXPECT_EQ(listReports, (ListReports{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));

  // Each file follows where the one before ends on the AVI's time line.
  Positions positions;
  AddBrokenHour(positions, hour, kBrokenFrame, 0);
  int64_t offsetMs = (kHourFrames - 1) * kSecondMs;
  std::vector<uint8_t> sound = SoundBlocksOf(hour);
  for (size_t k = 0; k < others.size(); ++k) {
    for (size_t i = 0; i < others[k].frames.size(); ++i) {
      positions.Add(offsetMs + static_cast<int64_t>(i) * 40,
                    {1002 + static_cast<int>(k), others[k].frames[i].ms});
    }
    offsetMs += 24 * 40;
    const std::vector<uint8_t> more = SoundBlocksOf(others[k]);
    sound.insert(sound.end(), more.begin(), more.end());
  }
  EXPECT_EQ(StampsOf(avi, kWidth, kHeight), positions.Expected());
  const std::vector<uint8_t> written = SoundOf(avi);
  EXPECT_EQ(written.size(), sound.size());
  EXPECT_TRUE(written == sound);
  ExpectBrokenStampNamed(names.names[0], kBrokenFrame, "1899-12-30 00:00:00.000");
}

// 1,500 frames at 15 a second, stamped every 66.667 ms: the last picture
// lands within one AVI picture of 99.933 s, in step with 100 s of sound.
TEST_F(AviFrameTimes, FramesAFractionOfAMsApartDoNotDrift) {
  archive_gen::FragmentSpec spec = Recording(1500, 0, 1001, kStartMs);
  spec.framesPerSecond = 15;
  const archive_gen::Fragment fragment = WriteFragment("fifteen.kvf", spec);
  const int32_t port = Open(folder_ / "fifteen.kvf");
  ASSERT_GE(port, 0);
  const std::string avi = folder_ / "out.avi";
  EXPECT_EQ(exportToAvi_(port, 0, 1499, avi.c_str()), 1);

  Positions positions;
  for (int i = 0; i < 1500; ++i) {
    positions.Add(i * 1000 / 15, {1001, fragment.frames[static_cast<size_t>(i)].ms});
  }
  const auto stamps = StampsOf(avi, kWidth, kHeight);
  EXPECT_EQ(stamps, positions.Expected());
  ASSERT_FALSE(stamps.empty());
  const int64_t lastMs = stamps.rbegin()->first * kPictureMs;
  EXPECT_LE(std::abs(lastMs - 99'933), 67) << lastMs;
  const std::vector<uint8_t> sound = SoundOf(avi);
  EXPECT_EQ(sound.size(), 100u * 8000 * 2);
  EXPECT_TRUE(sound == SoundBlocksOf(fragment));
}

}  // namespace avi_frame_times
