// The disk cleaner over the real engine on sparse archive disks with a
// simulated capacity: what a step deletes and in which order, files that
// are already gone, files still being written, disks and folders that go
// away mid-step, the summaries, the date folders and 64-bit space figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "calendar.h"
#include "catalogue/disk_cleaner.h"
#include "catalogue/disk_event_log.h"
#include "catalogue/disk_folders.h"
#include "catalogue/disk_message.h"
#include "catalogue/fragment_names.h"
#include "diag_recorder.h"
#include "disk_fixture.h"
#include "platform/clock.h"
#include "platform/drives.h"

using namespace korvane;
using archive_gen::CalendarToMs;
using archive_gen::LayoutFile;
using archive_gen::LayoutSpec;

namespace {

constexpr uint64_t kMb = 1024 * 1024;
constexpr uint32_t kKeepFreeKb = TDiskCleaner::kDefaultKeepFreeKb;

// The usual course of a test: WriteAndScan() gives the database a record for each file,
// MapWithFreeSpace() decides whether the cleaner finds space short or sufficient, Step() is called
// by hand, and ExpectRecordsMatchFiles() compares the two sides. That last call replaces the
// object behind db_, so a cleaner built on the old one must not be stepped afterwards.
class CleanerTest : public DiskTest {
 protected:
  CleanerTest() { platform::SetTestClock(&clock_); }
  // The clock is a member and ends with this object, so the platform has to let go of it here,
  // before the members are destroyed and the base class closes the database.
  ~CleanerTest() override { platform::SetTestClock(nullptr); }

  // Cameras 1, 2 and 3 on both paths, six fragments a day of 2000 KB, scanned.
  std::vector<LayoutFile> WriteAndScan(LayoutSpec spec = ThreeCameras()) {
    const std::vector<LayoutFile> files = Write(spec);
    // A finished scan ends with 1. The events it posted are dropped next, so that a test which
    // checks events sees the cleaner's alone.
    EXPECT_EQ(Scan(), 1);
    TakeEvents();
    return files;
  }
  static LayoutSpec ThreeCameras() {
    LayoutSpec spec;
    spec.archivePaths = {"Korvane", "Cams"};
    spec.cameras = {1, 2, 3};
    spec.fragmentsPerDay = 6;
    return spec;
  }

  // Every record has its file and every file its record.
  void ExpectRecordsMatchFiles() {
    // Queued records are compared too, so a fragment waiting for deletion must still have its
    // file. Duplicates stay in the list: two records for one file fail the comparison.
    std::vector<std::string> recorded;
    for (const StoredFragment& fragment : StoredFragments()) recorded.push_back(fragment.FileKey());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, FilesOnDisk());
  }

  // Cameras 1, 2 and 3 with "Cams" first, so that the oldest fragments lie
  // there; then three steps with that folder out of reach.
  void StepWithCamsOutOfReach(uint64_t freeBytes) {
    LayoutSpec spec = ThreeCameras();
    spec.archivePaths = {"Cams", "Korvane"};
    WriteAndScan(spec);
    MapWithFreeSpace(freeBytes);
    // Renaming takes the folder out of reach with its files intact, so once it has its name back,
    // each record can be matched with its file again.
    std::filesystem::rename(folder_ / "d/Cams", folder_ / "d/Cams.away");
    {
      // The block ends the cleaner before the calling test compares records and files, which
      // closes and replaces the database it works on.
      TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
      cleaner.Start(kDrive, paths_);
      for (int step = 0; step < 3; ++step) ASSERT_EQ(cleaner.Step(), 0);
    }
    std::filesystem::rename(folder_ / "d/Cams.away", folder_ / "d/Cams");
  }

  platform::ManualClock clock_;
  DiagRecorder diag_;
};

// Start times of the files on disk, oldest first.
std::vector<ArcTime> StartTimes(const std::vector<LayoutFile>& files, const std::vector<std::string>& onDisk,
                                bool present) {
  std::vector<ArcTime> times;
  for (const LayoutFile& file : files) {
    // Spelled as FilesOnDisk() spells its keys, with the archive folder in capitals. An archive
    // path other than "Cams" is taken for "Korvane".
    const std::string key = "\\" + std::string(file.archivePath == "Cams" ? "CAMS" : "KORVANE") + "\\" +
                            FragmentRelativeName(ArcTimeOfMs(file.startMs), file.camera);
    // The search needs onDisk sorted, as FilesOnDisk() returns it. Comparing its answer with
    // `present` lets one loop list either the files still there (true) or those gone (false).
    if (std::binary_search(onDisk.begin(), onDisk.end(), key) == present) times.push_back(ArcTimeOfMs(file.startMs));
  }
  std::sort(times.begin(), times.end());
  return times;
}

TEST_F(CleanerTest, WithTooLittleFreeSpaceAStepDeletesUpToTenOfTheOldestFragments) {
  const std::vector<LayoutFile> files = WriteAndScan();
  MapWithFreeSpace(100 * kMb);
  TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
  cleaner.Start(kDrive, paths_);

  ASSERT_EQ(cleaner.Step(), 0);
  // 100 MB free are 102'400 KB, and with the 421'888 KB to delete they make 524'288 KB, or 512 MB.
  // The ten files of this step free only 20'000 KB of that, so the limit on a step ends it, not
  // the space gained.
  EXPECT_EQ(cleaner.KbToDelete(), 421'888u);
  EXPECT_EQ(cleaner.KbDeleted(), 10u * 2000);
  const std::vector<std::string> onDisk = FilesOnDisk();
  const std::vector<ArcTime> deleted = StartTimes(files, onDisk, false);
  const std::vector<ArcTime> kept = StartTimes(files, onDisk, true);
  ASSERT_EQ(deleted.size(), 10u);
  // Equal times are allowed because files of different cameras or paths may start together, and
  // the limit of ten can fall between them.
  EXPECT_LE(deleted.back(), kept.front());
  ExpectRecordsMatchFiles();
}

TEST_F(CleanerTest, AFileAlreadyGoneLeavesTheDatabaseWithoutCountingAsFreedSpace) {
  const std::vector<LayoutFile> files = WriteAndScan();
  // The oldest fragment of all (08:00, camera 1 on "Korvane").
  ASSERT_TRUE(std::filesystem::remove(HostPathOf(files[0])));
  MapWithFreeSpace(100 * kMb);
  TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
  cleaner.Start(kDrive, paths_);

  ASSERT_EQ(cleaner.Step(), 0);
  // The missing file uses up one of the step's ten places but adds nothing to the sum, so nine
  // files of 2000 KB are counted.
  EXPECT_EQ(cleaner.KbDeleted(), 9u * 2000);
  ExpectRecordsMatchFiles();
}

TEST_F(CleanerTest, ADriveThatGoesAwayMidStepKeepsEveryRecordWhoseFileWasNotDeleted) {
  WriteAndScan();
  MapWithFreeSpace(100 * kMb);
  bool vanish = true;
  // The step's first deletion posts "deleting fragments of date ..."; the drive goes with it.
  TDiskEventLog log(nullptr, 3, [&](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) {
    // Only the first event takes the drive away. Without the flag, an event posted after the test
    // has brought the drive back would remove it again.
    if (vanish) platform::SetDrivePresent('D', false);
    vanish = false;
    return true;
  });
  TDiskCleaner cleaner(*db_, kKeepFreeKb, log);
  cleaner.Start(kDrive, paths_);

  EXPECT_EQ(cleaner.Step(), kResultDriveUnreadable);
  // The one file deleted before the drive went is still counted, and its record must be gone too.
  // That leaves 35 of the 36 files, and the records of those 35 have to survive the failed step.
  EXPECT_EQ(cleaner.KbDeleted(), 2000u);
  ASSERT_TRUE(platform::SetDrivePresent('D', true));
  ExpectRecordsMatchFiles();
  EXPECT_EQ(FilesOnDisk().size(), 35u);
}

TEST_F(CleanerTest, AnArchivePathOutOfReachKeepsTheRecordsOfItsFilesWhenSpaceIsShort) {
  StepWithCamsOutOfReach(100 * kMb);
  ExpectRecordsMatchFiles();
}

TEST_F(CleanerTest, AnArchivePathOutOfReachKeepsTheRecordsOfItsFilesInTheMissingFilePass) {
  // With 1024 MB free nothing is deleted for space, so the steps look for records whose files are
  // missing. All files under "Cams" seem to be, yet their records must stay, because it is the
  // folder that cannot be reached.
  StepWithCamsOutOfReach(1024 * kMb);
  EXPECT_EQ(FilesOnDisk().size(), 36u);
  ExpectRecordsMatchFiles();
}

TEST_F(CleanerTest, AFullDiskIsCleanedInTimeOrderSparingEachChannelsNewestAndFilesWrittenLately) {
  LayoutSpec spec;
  spec.archivePaths = {"Korvane", "Cams"};
  spec.cameras = {1, 2};
  spec.days = 2;
  spec.fragmentsPerDay = 5;
  spec.sameNamesOnEveryPath = true;
  const std::vector<LayoutFile> files = WriteAndScan(spec);
  // Camera 2's third fragment of the second day on "Cams" is still being written.
  const LayoutFile& recent = files[35 + 2];
  ASSERT_EQ(recent.camera, 2);
  ASSERT_EQ(recent.archivePath, "Cams");
  // A fresh write time is what marks the file as still being written; its content and its start
  // time stay as they were.
  std::filesystem::last_write_time(HostPathOf(recent), std::filesystem::file_time_type::clock::now());
  MapWithFreeSpace(0);
  TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
  cleaner.Start(kDrive, paths_);

  // Twenty steps of up to ten deletions are far more than 40 files need, so what remains at the
  // end was spared and not merely left for later. The order is checked after each step, since a
  // wrong choice midway would no longer show at the end.
  for (int step = 0; step < 20; ++step) {
    ASSERT_EQ(cleaner.Step(), 0);
    const std::vector<std::string> onDisk = FilesOnDisk();
    const std::vector<ArcTime> deleted = StartTimes(files, onDisk, false);
    const std::vector<ArcTime> kept = StartTimes(files, onDisk, true);
    if (!deleted.empty()) {
      EXPECT_LE(deleted.back(), kept.front()) << "step " << step;
    }
  }
  const std::vector<std::string> onDisk = FilesOnDisk();
  const ArcTime recentTime = ArcTimeOfMs(recent.startMs);
  EXPECT_TRUE(std::filesystem::exists(HostPathOf(recent)));
  for (const LayoutFile& file : files) {
    const bool present = std::filesystem::exists(HostPathOf(file));
    const ArcTime time = ArcTimeOfMs(file.startMs);
    // Cleaning in time order stops at the spared file: older ones are all gone, later ones all
    // stay. Files that start at the same moment as it are not checked, since their order among
    // themselves is not fixed.
    if (time < recentTime) {
      EXPECT_FALSE(present) << file.camera << " " << file.archivePath;
    } else if (time > recentTime) {
      // The channels' newest fragments among them.
      EXPECT_TRUE(present) << file.camera << " " << file.archivePath;
    }
  }
  ExpectRecordsMatchFiles();
}

TEST_F(CleanerTest, AFileThatResistsGoesToTheQueueAndIsRetriedWhenSpaceIsEnough) {
  const std::vector<LayoutFile> files = WriteAndScan();
  // The oldest file cannot be deleted: a folder stands in its place.
  const std::string oldest = HostPathOf(files[0]);
  std::filesystem::remove(oldest);
  // Deleting a file fails on a folder of that name, which makes the path resist while the rest of
  // the step goes on as usual.
  std::filesystem::create_directory(oldest);
  MapWithFreeSpace(100 * kMb);
  {
    TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
    cleaner.Start(kDrive, paths_);
    ASSERT_EQ(cleaner.Step(), 0);
    EXPECT_GT(cleaner.KbDeleted(), 0u);
  }
  EXPECT_TRUE(std::filesystem::is_directory(oldest));
  std::vector<StoredFragment> stored = StoredFragments();
  // The record has to move to the delete queue instead of being dropped, or nothing would lead
  // back to the file later.
  ASSERT_EQ(std::count_if(stored.begin(), stored.end(), [](const StoredFragment& f) { return f.queued; }), 1);

  std::filesystem::remove(oldest);
  Write(files[0]);
  // With enough space free, no fragment is deleted for being old, so the file can only go by way
  // of the queue. Three steps leave room for the passes that come before it.
  MapWithFreeSpace(1024 * kMb);
  // StoredFragments() has replaced the database object since the first cleaner, so the retry needs
  // a cleaner of its own. It can know of the file only from the stored queue.
  TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
  cleaner.Start(kDrive, paths_);
  for (int step = 0; step < 3; ++step) ASSERT_EQ(cleaner.Step(), 0);
  EXPECT_FALSE(std::filesystem::exists(oldest));
  stored = StoredFragments();
  EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](const StoredFragment& f) { return f.queued; }), 0);
  ExpectRecordsMatchFiles();
}

// A queued file already gone leaves the queue as a deleted one does, but only
// the deleted one counts as freed space, and a file already gone does not
// announce its date as one being deleted from.
TEST_F(CleanerTest, TheQueuePassCountsADeletedFileButNotOneAlreadyGone) {
  const std::vector<LayoutFile> files = WriteAndScan();
  // The oldest fragments of two channels resist their first deletion: folders stand in their place.
  const LayoutFile& gone = files[0];
  // The search takes the first file in the list from another camera. The layout has three cameras,
  // so there is one to find and the result can be dereferenced.
  const LayoutFile& deleted =
      *std::find_if(files.begin(), files.end(), [&](const LayoutFile& f) { return f.camera != gone.camera; });
  for (const LayoutFile* file : {&gone, &deleted}) {
    std::filesystem::remove(HostPathOf(*file));
    std::filesystem::create_directory(HostPathOf(*file));
  }
  MapWithFreeSpace(100 * kMb);
  {
    TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
    cleaner.Start(kDrive, paths_);
    ASSERT_EQ(cleaner.Step(), 0);
  }
  const auto queued = [this] {
    const std::vector<StoredFragment> stored = StoredFragments();
    return std::count_if(stored.begin(), stored.end(), [](const StoredFragment& f) { return f.queued; });
  };
  ASSERT_EQ(queued(), 2);
  // Both folders go, but only one file is written again: `gone` is now a queued record without a
  // file, `deleted` a queued record with one.
  for (const LayoutFile* file : {&gone, &deleted}) std::filesystem::remove(HostPathOf(*file));
  Write(deleted);
  MapWithFreeSpace(1024 * kMb);
  // Drops what the first cleaner posted, or the check below that nothing was announced would fail
  // on its events.
  TakeEvents();

  {
    TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
    cleaner.Start(kDrive, paths_);
    ASSERT_EQ(cleaner.Step(), 0) << "the missing-file pass, which finds the oldest record's file";
    ASSERT_EQ(cleaner.Step(), 0) << "the queue pass";
    EXPECT_EQ(cleaner.KbDeleted(), 2000u);
    // Its date was first met with the file already gone (queued first): not announced.
    EXPECT_TRUE(TakeEvents().empty());
    // Moves the test clock on by a whole summary interval, so that the next step posts the summary
    // without any real waiting.
    clock_.advance(TDiskCleaner::kSummaryEveryMs);
    ASSERT_EQ(cleaner.Step(), 0);
    std::vector<std::string> texts;
    for (const PostedEvent& event : TakeEvents()) texts.push_back(event.text);
    EXPECT_EQ(texts, std::vector<std::string>{DiskMessageText(kMsgDeletedSummary, {1, 2000})});
  }
  // Reading the records back opens the database anew: the cleaner is gone by then.
  EXPECT_EQ(queued(), 0);
  EXPECT_FALSE(std::filesystem::exists(HostPathOf(deleted)));
  ExpectRecordsMatchFiles();
}

TEST_F(CleanerTest, DeletionsAreSummedUpEveryTenSecondsAndEmptiedDatesLeaveWithTheirFolders) {
  LayoutSpec spec;
  spec.days = 2;
  spec.fragmentsPerDay = 3;
  WriteAndScan(spec);
  MapWithFreeSpace(0);
  std::vector<PostedEvent> events;
  {
    TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
    cleaner.Start(kDrive, paths_);
    ASSERT_EQ(cleaner.Step(), 0);
    // Every fragment but the channel's newest.
    EXPECT_EQ(cleaner.KbDeleted(), 5u * 2000);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "d/Korvane/events/2014_05_21"));
    // The second day keeps the channel's newest fragment, so its folder is not empty and the date
    // stays remembered. The first day lost all three files and left both the disk and the list.
    EXPECT_EQ(cleaner.RememberedDates(), std::vector<std::string>{"2014_05_22"});
    clock_.advance(TDiskCleaner::kSummaryEveryMs);
    ASSERT_EQ(cleaner.Step(), 0);
    events = TakeEvents();
  }
  EXPECT_TRUE(std::filesystem::exists(folder_ / "d/Korvane/events/2014_05_22/0001"));
  std::vector<std::string> texts;
  for (const PostedEvent& event : events) texts.push_back(event.text);
  // Order matters here: a date is announced at its first deletion and reported cleared once empty,
  // before the next one begins. 2014_05_22 has no cleared message because one file remains, and
  // the summary comes last with 5 files of 2000 KB, or 10000 KB.
  const std::vector<std::string> expected = {
      DiskMessageText(kMsgDeletingDate, {"2014_05_21"}),
      DiskMessageText(kMsgDateCleared, {"2014_05_21"}),
      DiskMessageText(kMsgDeletingDate, {"2014_05_22"}),
      DiskMessageText(kMsgDeletedSummary, {5, 10000}),
  };
  EXPECT_EQ(texts, expected);
  const PostedEvent& summary = events.back();
  EXPECT_EQ(summary.kind, kDiskEventDeletedSummary);
  EXPECT_EQ(summary.code, 5);
  EXPECT_EQ(summary.value, 10000);
}

TEST_F(CleanerTest, ARememberedDateLeavesWhenAllItsCameraFoldersAreEmpty) {
  const struct {
    bool fileLeft;
    int32_t result;
  } cases[] = {{true, TDiskCleaner::kDateKept}, {false, TDiskCleaner::kDateGone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileLeft);
    std::filesystem::create_directories(folder_ / "d/Korvane/events/2014_05_21/0001");
    std::filesystem::create_directories(folder_ / "d/Korvane/events/2014_05_21/1023");
    std::filesystem::create_directories(folder_ / "d/Cams/events/2014_05_21/0002");
    if (c.fileLeft) folder_.write("d/Cams/events/2014_05_21/0002/left.frg", "");
    TakeEvents();
    TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
    cleaner.Start(kDrive, paths_);
    // The same date noted under two archive paths is one entry, not two: index 1 does not exist
    // below, and the date is announced once.
    cleaner.NoteDate(DateKey(2014, 5, 21), "\\KORVANE\\", 1);
    cleaner.NoteDate(DateKey(2014, 5, 21), "\\CAMS\\", 1);
    EXPECT_EQ(cleaner.ClearDateFolders(1), TDiskCleaner::kNoSuchDate);
    EXPECT_EQ(cleaner.ClearDateFolders(0), c.result);
    // Clearing works folder by folder: the empty ones under "Korvane" go even when a file left
    // under "Cams" keeps the date itself.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "d/Korvane/events/2014_05_21"));
    EXPECT_EQ(std::filesystem::exists(folder_ / "d/Cams/events/2014_05_21/0002"), c.fileLeft);
    std::vector<std::string> texts;
    for (const PostedEvent& event : TakeEvents()) texts.push_back(event.text);
    std::vector<std::string> expected = {DiskMessageText(kMsgDeletingDate, {"2014_05_21"})};
    if (!c.fileLeft) expected.push_back(DiskMessageText(kMsgDateCleared, {"2014_05_21"}));
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(cleaner.RememberedDates().size(), c.fileLeft ? 1u : 0u);
    // Removes left.frg from the first case; otherwise the second would find its date occupied as
    // well.
    std::filesystem::remove_all(folder_ / "d/Cams/events");
  }
}

TEST_F(CleanerTest, SpaceFiguresOfVolumesBeyondFourGigaclustersKeepTheirSize) {
  // A 32-bit cluster count would wrap 2^34 to 0, and the cleaner would take a volume with 8 TB
  // free for a full one and begin deleting.
  constexpr uint64_t kFree = 8ull << 40;  // 8 TB in clusters of 512 bytes: 2^34 clusters
  MapWithFreeSpace(kFree, 512);
  TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
  cleaner.Start(kDrive, paths_);
  uint64_t total = 0, free = 0;
  EXPECT_EQ(cleaner.GetDiskSpace(total, free), 1);
  EXPECT_EQ(free, kFree);
  EXPECT_GT(total, kFree);
  ASSERT_EQ(cleaner.Step(), 0);
  EXPECT_EQ(cleaner.KbToDelete(), 0u);
}

TEST_F(CleanerTest, AStepWithoutTheDriveAnswersThatTheSpaceCannotBeRead) {
  TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
  cleaner.Start(kDrive, paths_);
  // The drive goes only after Start(), so the step itself has to notice that the space can no
  // longer be read.
  ASSERT_TRUE(platform::SetDrivePresent('D', false));
  EXPECT_EQ(cleaner.Step(), kResultDriveUnreadable);
  ASSERT_TRUE(platform::SetDrivePresent('D', true));
}

TEST_F(CleanerTest, AStartWithoutTheDriveLeavesNoFreeSpaceToBeTakenForNone) {
  WriteAndScan();
  MapWithFreeSpace(1024 * kMb);
  TDiskCleaner cleaner(*db_, kKeepFreeKb, log_);
  ASSERT_TRUE(platform::SetDrivePresent('D', false));
  cleaner.Start(kDrive, paths_);
  ASSERT_TRUE(platform::SetDrivePresent('D', true));
  // The space could not be read at the start. The step must read it anew and find 1024 MB, for
  // taking the failed reading as 0 bytes free would cost fragments; all 36 files have to remain.
  ASSERT_EQ(cleaner.Step(), 0);
  EXPECT_EQ(cleaner.KbToDelete(), 0u);
  EXPECT_EQ(FilesOnDisk().size(), 36u);
}

}  // namespace
