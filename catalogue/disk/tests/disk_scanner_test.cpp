// The disk scanner over the real engine: dates and camera folders of every
// archive path, the files newer than what the database holds, malformed
// names, the pace of the feed, full days and a disk that goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "calendar.h"
#include "catalogue/disk_event_log.h"
#include "catalogue/disk_folders.h"
#include "catalogue/disk_message.h"
#include "catalogue/fragment_names.h"
#include "diag_recorder.h"
#include "disk_fixture.h"
#include "platform/drives.h"
#include "recorder_names.h"

using namespace korvane;
using archive_gen::CalendarToMs;
using archive_gen::LayoutFile;
using archive_gen::LayoutSpec;

namespace {

// Adds to the disk fixture a recorder of diagnostic assertions, so that a test can check what the
// scanner complained about as well as what it stored.
class ScanTest : public DiskTest {
 protected:
  // Only these channels need a scan, as after a clean close and a recorder's marks.
  void ScanOnly(const std::vector<int32_t>& channels) {
    // The open database is closed and let go before the marks are set. Tests dereference db_ right
    // after this call, so MarkForScan has to leave a database open again.
    db_->Close(0);
    db_.reset();
    MarkForScan(channels);
  }

  bool AnyAssertionWith(const std::string& part) const {
    const auto texts = diag_.assertions();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }

  DiagRecorder diag_;
};

// The default size of 2,048,000 bytes is exactly 2000 KB of 1024 bytes, the sizeKb the tests
// expect of a stored fragment.
LayoutFile File(int camera, int64_t startMs, uint64_t size = 2'048'000, std::string path = "Korvane") {
  LayoutFile file;
  file.archivePath = std::move(path);
  file.camera = camera;
  file.startMs = startMs;
  file.size = size;
  return file;
}

// The other tests write files by the generator's names and expect the catalogue to read them, so
// the two must build the same string. The cases cover a leap day at midnight, the last second of a
// year and camera numbers of one and four digits.
TEST(FragmentNames, TheGeneratorWritesTheNamesTheCatalogueBuilds) {
  const struct {
    int camera;
    archive_gen::CalendarTime time;
  } cases[] = {{1, {2014, 5, 21, 13, 45, 10}}, {1023, {2024, 2, 29, 0, 0, 0}}, {4023, {1999, 12, 31, 23, 59, 59}}};
  for (const auto& c : cases) {
    const int64_t ms = CalendarToMs(c.time);
    EXPECT_EQ(archive_gen::FragmentRelativeName(c.camera, ms), FragmentRelativeName(ArcTimeOfMs(ms), c.camera));
  }
}

TEST_F(ScanTest, EveryFileOfEveryPathJoinsItsChannelOldestFirstWithItsOwnPath) {
  LayoutSpec spec;
  spec.archivePaths = {"Korvane", "Cams"};
  spec.cameras = {1, 1023};
  spec.days = 2;
  spec.fragmentsPerDay = 3;
  const std::vector<LayoutFile> files = Write(spec);

  ASSERT_EQ(Scan(), 1);
  const auto events = TakeEvents();
  const std::vector<StoredFragment> stored = StoredFragments();

  std::vector<StoredFragment> expected;
  for (const LayoutFile& file : files) {
    // Camera 1023 is channel 23 of device 1. With 24 channels to a device that gives 1 * 24 + 23 =
    // 47; camera 1 belongs to device 0 and stays channel 1.
    const int32_t channel = file.camera == 1 ? 1 : 47;
    expected.push_back({channel, ArcTimeOfMs(file.startMs), file.archivePath == "Cams" ? "\\CAMS\\" : "\\KORVANE\\",
                        2000, false});
  }
  // Only the expected list is sorted. The stored one is compared as it was read, so its order is
  // under test too.
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(stored.size(), expected.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].channel, expected[i].channel) << i;
    EXPECT_EQ(stored[i].time, expected[i].time) << i;
    EXPECT_EQ(stored[i].path, expected[i].path) << i;
    EXPECT_EQ(stored[i].sizeKb, 2000u) << i;
  }
  EXPECT_EQ(FilesOnDisk().size(), stored.size());

  // The tables hold each channel's fragments in time order, two paths mixed.
  CloseDatabase();
  WithDatabase([&](CDataBase& db) {
    const auto fragments = ReadFragments(db, 47);
    // Channel 47 has 2 paths * 2 days * 3 fragments = 12 records. The sort check accepts equal
    // times, so files of both paths may start at the same moment.
    ASSERT_EQ(fragments.size(), 12u);
    EXPECT_TRUE(std::is_sorted(fragments.begin(), fragments.end(),
                               [](const TArhivRecord& a, const TArhivRecord& b) { return a.time < b.time; }));
    EXPECT_NE(fragments[0].pathIndex, fragments[1].pathIndex);
    EXPECT_EQ(ReadDays(db, 47).size(), 2u);
  });

  std::vector<std::string> texts;
  for (const PostedEvent& event : events) texts.push_back(event.text);
  // Both paths hold the same two dates, and each date is counted and scanned once: 2 dates, not 4.
  // The 6 files of a channel on a date are 3 fragments from each of the 2 paths. Channels appear
  // here as device and channel number, 47 being 1 and 23.
  const std::vector<std::string> expectedTexts = {
      DiskMessageText(kMsgDatesFound, {2}),
      DiskMessageText(kMsgScanningDate, {1, 2, "2014_05_21"}),
      DiskMessageText(kMsgChannelScanned, {0, 1, 6}),
      DiskMessageText(kMsgChannelScanned, {1, 23, 6}),
      DiskMessageText(kMsgScanningDate, {2, 2, "2014_05_22"}),
      DiskMessageText(kMsgChannelScanned, {0, 1, 6}),
      DiskMessageText(kMsgChannelScanned, {1, 23, 6}),
  };
  EXPECT_EQ(texts, expectedTexts);
  EXPECT_EQ(events.front().kind, kDiskEventScanProgress);
}

TEST_F(ScanTest, MalformedNamesAreReportedAndSkippedWithoutStoppingTheScan) {
  const int64_t day = CalendarToMs({2014, 5, 21});
  Write(File(1, day + (13 * 3600 + 45 * 60 + 10) * 1000));
  // 5000 bytes are 4.88 KB, and the stored size is expected to be 4: the fraction is dropped, not
  // rounded.
  Write(File(1023, day + 9 * 3'600'000, 5000));
  Write(File(5000, day + 9 * 3'600'000));  // device 5: no such channel
  Write(File(1030, day + 9 * 3'600'000));  // channel 30 of device 1: no such channel
  folder_.write("d/Korvane/events/2014_05_21/0001/2014 05 21  25h 00m 00s   camera 0001.frg", "");
  folder_.write("d/Korvane/events/2014_05_21/0001/2014 05 21  10h 61m 00s   camera 0001.frg", "");
  // This date folder and the next hold no fragment file, so the folder's name alone has to cause
  // the report.
  std::filesystem::create_directories(folder_ / "d/Korvane/events/2014_13_01/0001");
  std::filesystem::create_directories(folder_ / "d/Korvane/events/abcd_05_21");
  // Its midnight is archive time 0, the mark of a date not started yet.
  std::filesystem::create_directories(folder_ / "d/Korvane/events/1601_01_01/0001");

  // A result of 1 means the scan ran to its end, here in spite of the bad names.
  ASSERT_EQ(Scan(), 1);
  const std::vector<StoredFragment> stored = StoredFragments();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].channel, 1);
  EXPECT_EQ(stored[0].time, ArcTimeOfMs(day + (13 * 3600 + 45 * 60 + 10) * 1000));
  EXPECT_EQ(stored[0].sizeKb, 2000u);
  EXPECT_EQ(stored[1].channel, 47);
  EXPECT_EQ(stored[1].sizeKb, 4u);
  // The backslash before 5000 and 1030 ties the match to a folder name in a path, so the same
  // digits elsewhere in a text do not count.
  for (const char* name : {"\\5000", "\\1030", "25h", "61m", "2014_13_01", "abcd_05_21", "1601_01_01"}) {
    EXPECT_TRUE(AnyAssertionWith(name)) << name;
  }
}

TEST_F(ScanTest, FourHundredFiftyFilesGoInThreeStepsOf200And200And50WithAPauseAfterEachFullStep) {
  // With one channel marked, every pause and every change of the newest time comes from this
  // channel's 450 files. At one a minute from midnight the last starts at 07:29, so they all fall
  // on one day.
  ScanOnly({1});
  LayoutSpec spec;
  spec.fragmentsPerDay = 450;
  spec.firstStartMs = 0;
  spec.everyMs = 60'000;
  const std::vector<LayoutFile> files = Write(spec);

  std::vector<ArcTime> pauses;
  // This callback stands in for the scanner's pause. It reads the newest stored time at that
  // moment, which shows that a batch is already in the database when the pause begins.
  TDiskScaner scanner(*db_, log_, [&](uint32_t ms) {
    EXPECT_EQ(ms, 10u);
    ArcTime newest = 0;
    db_->GetLastTime(1, newest);
    pauses.push_back(newest);
  });
  scanner.Start(kDrive, paths_);
  while (scanner.ScanDates() == 0) {
  }
  std::vector<ArcTime> newestAfterFeed;
  int32_t result = 0;
  // The newest time is noted only when it changed, so steps that store nothing leave no entry.
  while ((result = scanner.ScanStep()) == 0) {
    ArcTime newest = 0;
    db_->GetLastTime(1, newest);
    if (newest != 0 && (newestAfterFeed.empty() || newest != newestAfterFeed.back())) newestAfterFeed.push_back(newest);
  }
  ASSERT_EQ(result, 1);
  // The newest file after each batch: number 200, number 400 and number 450, at indices 199, 399
  // and 449.
  const std::vector<ArcTime> fed = {ArcTimeOfMs(files[199].startMs), ArcTimeOfMs(files[399].startMs),
                                    ArcTimeOfMs(files[449].startMs)};
  EXPECT_EQ(newestAfterFeed, fed);
  // The last batch of 50 is not a full step, so only the first two batches are followed by a
  // pause.
  EXPECT_EQ(pauses, std::vector<ArcTime>(fed.begin(), fed.begin() + 2));
}

TEST_F(ScanTest, ASecondScanAddsNothingAndOnlyMarkedChannelsAreScanned) {
  LayoutSpec spec;
  spec.archivePaths = {"Korvane", "Cams"};
  spec.cameras = {1, 2};
  spec.fragmentsPerDay = 4;
  Write(spec);
  ScanOnly({1});
  ASSERT_EQ(Scan(), 1);
  const std::vector<StoredFragment> first = StoredFragments();
  // Channel 1 has 4 fragments in each of 2 paths, 8 in all. Camera 2 has as many files on the
  // disk, but its channel was not marked.
  ASSERT_EQ(first.size(), 8u);
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](const StoredFragment& f) { return f.channel == 1; }));

  ScanOnly({1});
  ASSERT_EQ(Scan(), 1);
  const std::vector<StoredFragment> second = StoredFragments();
  EXPECT_EQ(second.size(), first.size());

  // A file later than the stored ones joins at the next scan; the scan clears the marks.
  Write(File(1, spec.firstStartMs + CalendarToMs({2014, 5, 21}) + 3'600'000));
  ScanOnly({1});
  ASSERT_EQ(Scan(), 1);
  ArcTime newest = 0;
  // GetLastTime returns 0 for a channel that needs no scan and 1 for one still marked, so this
  // checks that the scan cleared the mark.
  EXPECT_EQ(db_->GetLastTime(1, newest), 0);
  EXPECT_EQ(StoredFragments().size(), first.size() + 1);
}

TEST_F(ScanTest, AFullDayIsReportedOnceAndItsLaterFilesAreLeftOutWhileTheScanGoesOn) {
  const int64_t day = CalendarToMs({2014, 5, 21});
  const ArcTime dayStart = ArcTimeOfMs(day);
  db_->Close(0);
  db_.reset();
  WithDatabase([&](CDataBase& db) {
    ChannelTables tables;
    // One a second, as file names give them: 65535 seconds fit in a day.
    for (uint32_t k = 0; k < 65535; ++k) {
      // Ordinals run from 1 to 65535, the largest value 16 bits hold, so one more fragment on this
      // day could not be numbered.
      tables.fragments.push_back(Fragment(dayStart + k * kArcTimePerSecond, static_cast<uint16_t>(k + 1), 0, 1));
    }
    // The day's record carries the time of its last fragment, second 65534 or 18:12:14, and the
    // count of 65535.
    tables.days.push_back(DayRecord(dayStart + 65534 * kArcTimePerSecond, 65535));
    tables.paths.push_back(PathRecord(0, "\\KORVANE\\"));
    WriteChannel(db, 1, tables);
  });
  MarkForScan({1, 2});
  Write(File(1, day + 19 * 3'600'000));  // after the day's last stored second
  Write(File(1, day + 20 * 3'600'000));
  Write(File(1, day + 86'400'000 + 3'600'000));  // the next day
  Write(File(2, day + 10 * 3'600'000));

  ASSERT_EQ(Scan(), 1);
  const auto texts = diag_.assertions();
  // Two files are left out, at 19:00 and 20:00, but the full day is reported a single time.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.find("the day is full") != std::string::npos; }),
            1);
  const std::vector<StoredFragment> stored = StoredFragments();
  // The two additions are channel 1's file of the next day and channel 2's file: a full day stops
  // neither the channel's later days nor the other channels.
  ASSERT_EQ(stored.size(), 65535u + 2);
  EXPECT_EQ(stored[65535].channel, 1);
  EXPECT_EQ(stored[65535].time, ArcTimeOfMs(day + 86'400'000 + 3'600'000));
  EXPECT_EQ(stored[65536].channel, 2);
}

TEST_F(ScanTest, ADiskThatGoesAwayDuringTheScanKeepsItsChannelsToScan) {
  Write(File(1, CalendarToMs({2014, 5, 21, 10, 0, 0})));
  TDiskScaner scanner(*db_, log_);
  scanner.Start(kDrive, paths_);
  while (scanner.ScanDates() == 0) {
  }
  // The drive goes after the dates were found and before any channel is scanned, so the failure
  // has to come from ScanStep.
  ASSERT_TRUE(platform::SetDrivePresent('D', false));
  int32_t result = 0;
  while ((result = scanner.ScanStep()) == 0) {
  }
  EXPECT_EQ(result, kResultDriveUnreadable);
  ArcTime newest = 0;
  // Both channels still answer 1, needs a scan, including channel 2, which has no file on the
  // disk. An interrupted scan may not clear marks.
  EXPECT_EQ(db_->GetLastTime(1, newest), 1);
  EXPECT_EQ(db_->GetLastTime(2, newest), 1);
  ASSERT_TRUE(platform::SetDrivePresent('D', true));
}

}  // namespace
