// The disk worker on generated archive disks with a folder it may not read:
// only the channels that could still take files of that folder wait for it,
// and the records it held stay listed.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calendar.h"
#include "catalogue/disk_message.h"
#include "disk_worker_fixture.h"
#include "manual_worker_clock.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "wrapped_engine.h"

using namespace korvane;

namespace {

// 24 cameras of one device over three days, 2014-05-21 to 23.
archive_gen::LayoutSpec OneDeviceThreeDays() {
  archive_gen::LayoutSpec spec;
  spec.cameras.clear();
  for (int camera = 0; camera < 24; ++camera) spec.cameras.push_back(camera);
  spec.days = 3;
  return spec;
}

// The layout's cameras on the day after its last, with fragments new fragments each.
archive_gen::LayoutSpec NextDay(const archive_gen::LayoutSpec& spec, int fragments) {
  archive_gen::LayoutSpec next = spec;
  next.firstDayMs = archive_gen::CalendarToMs({2014, 5, 21 + spec.days, 0, 0, 0, 0});
  next.days = 1;
  next.fragmentsPerDay = fragments;
  return next;
}

// An indexed disk whose oldest date folder can no longer be read, whose
// full-scan flag is set as after an unclean stop, and to which a day of 30
// new fragments per camera came: every camera takes its new day, which the
// old folder could never hold, and keeps every record of the old folder.
TEST_F(DiskWorkerTest, AnOldDateFolderThatCannotBeReadKeepsNoChannelFromItsNewRecordings) {
  const archive_gen::LayoutSpec old = OneDeviceThreeDays();
  WriteDisk(old);
  {
    TArcDiskPtr disk = StartAvailableDisk();
    EXPECT_EQ(disk->Stop(true), 1);
  }
  ASSERT_TRUE(AskForFullScan());
  const archive_gen::LayoutSpec fresh = NextDay(old, 30);
  WriteDisk(fresh);
  const FolderFault denied(folder_ / "d/Korvane/events/2014_05_21", platform::ERROR_ACCESS_DENIED);
  PassLog passes;
  TArcDiskPtr disk = StartDisk({}, {}, &passes);
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
  EXPECT_TRUE(passes.Last(TPassStage::Available).scanned);
  for (const int camera : old.cameras) {
    SCOPED_TRACE("camera " + std::to_string(camera));
    std::vector<ArcTime> expected = LayoutTimes(old, camera);
    const std::vector<ArcTime> added = LayoutTimes(fresh, camera);
    expected.insert(expected.end(), added.begin(), added.end());
    EXPECT_EQ(ListedTimes(*disk, camera), expected);
  }
  EXPECT_EQ(disk->Stop(true), 1);
}

int CountText(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// Cameras 1 and 1002 over three days; the second day's folder is the one
// that cannot be read, which holds both channels back.
archive_gen::LayoutSpec TwoCamerasThreeDays() {
  archive_gen::LayoutSpec spec = TwoCamerasTwoDays();
  spec.days = 3;
  return spec;
}
constexpr const char* kSecondDay = "d/Korvane/events/2014_05_22";
constexpr const char* kSecondDayOnDisk = "D:\\Korvane\\events\\2014_05_22";

// The folder is readable again once the disk is available, and a player
// asks for a day every second of the worker's clock. The channels it held
// back are scanned again between two requests, whatever the requests, at
// most 4 s after the folder became readable: the first retry comes 3 s
// after the scan, and the scan waits only for the request in progress.
TEST_F(DiskWorkerTest, TheChannelsAFolderHeldBackAreScannedAgainWhileRequestsComeEverySecond) {
  constexpr uint64_t kBoundMs = 4000;
  const archive_gen::LayoutSpec spec = TwoCamerasThreeDays();
  WriteDisk(spec);
  ManualWorkerClock clock;
  std::atomic<uint64_t> rescannedAtMs{0};
  std::atomic<int> available{0};
  TArcDiskOptions options;
  options.clock = &clock;
  options.passObserver = [&](const TPassReport& report) {
    if (report.stage == TPassStage::Available && ++available == 2) rescannedAtMs = clock.NowMs();
  };
  PassLog passes;
  std::optional<FolderFault> denied(std::in_place, folder_ / kSecondDay, platform::ERROR_ACCESS_DENIED);
  TArcDiskPtr disk = StartDisk(options, {}, &passes);
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
  ASSERT_EQ(ListedTimes(*disk, 1).size(), 3u) << "only the first day is listed";
  denied.reset();
  const uint64_t readableAtMs = clock.NowMs();
  const int64_t firstDay = ArcTimeToFileTime(LocalArcTime(2014, 5, 21, 12, 0, 0));
  for (int second = 0; second < 120 && passes.Count(TPassStage::Available) < 2; ++second) {
    clock.Advance(1000);
    EXPECT_EQ(DayFragments(*disk, 1, firstDay).size(), 3u);
  }
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available, 2));
  EXPECT_LE(rescannedAtMs - readableAtMs, kBoundMs);
  EXPECT_EQ(passes.Count(TPassStage::Started), 1);
  ExpectEveryFileListedOnce(*disk, spec);
  EXPECT_EQ(disk->Stop(true), 1);
}

// While the folder stays unreadable, over a minute of the worker's clock:
// the disk stays available, the database is opened once, the readable
// folders are not listed again after the first scan, and only the folder
// that failed is listed again, ever more seldom. It is reported once when
// the scan fails on it and once when it is read again, after which its
// recordings are listed.
TEST_F(DiskWorkerTest, AFolderThatStaysUnreadableIsRetriedAloneEverMoreSeldomWithTheDatabaseKeptOpen) {
  const archive_gen::LayoutSpec spec = TwoCamerasThreeDays();
  WriteDisk(spec);
  const std::string bad = folder_ / kSecondDay;
  std::mutex lock;
  std::map<std::string, int> listings;
  std::atomic<bool> unreadable{true};
  platform::SetFileFaultHook([&](platform::FileQuery query, const std::string& hostPath) -> uint32_t {
    if (query != platform::FileQuery::ListFolder) return platform::ERROR_SUCCESS;
    const bool inside = hostPath == bad || hostPath.rfind(bad + "/", 0) == 0;
    std::lock_guard hold(lock);
    ++listings[inside ? bad : hostPath];
    return inside && unreadable ? platform::ERROR_ACCESS_DENIED : platform::ERROR_SUCCESS;
  });
  const auto Listings = [&] {
    std::lock_guard hold(lock);
    return listings;
  };
  ManualWorkerClock clock;
  std::mutex retriesLock;
  std::vector<uint64_t> retriesAtMs;
  TArcDiskOptions options;
  options.clock = &clock;
  options.passObserver = [&](const TPassReport& report) {
    if (report.stage != TPassStage::FolderRetry) return;
    std::lock_guard hold(retriesLock);
    retriesAtMs.push_back(clock.NowMs());
  };
  PassLog passes;
  const int opensBefore = wrapped_engine::Opens();
  TArcDiskPtr disk = StartDisk(options, {}, &passes);
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
  ASSERT_TRUE(clock.AdvanceAndSettle(0));
  EXPECT_EQ(wrapped_engine::Opens() - opensBefore, 1);
  const std::map<std::string, int> firstScan = Listings();
  ASSERT_EQ(firstScan.count(bad), 1u);

  for (int second = 1; second <= 60; ++second) {
    ASSERT_TRUE(clock.AdvanceAndSettle(1000));
    uint64_t total = 0;
    uint64_t free = 0;
    EXPECT_EQ(disk->GetDiskSpace(total, free), 1) << "second " << second;
  }
  EXPECT_EQ(wrapped_engine::Opens() - opensBefore, 1);
  EXPECT_EQ(passes.Count(TPassStage::Started), 1);
  std::map<std::string, int> minute = Listings();
  const int badRetries = minute[bad] - firstScan.at(bad);
  minute.erase(bad);
  std::map<std::string, int> good = firstScan;
  good.erase(bad);
  EXPECT_EQ(minute, good) << "the readable folders are listed no more";
  {
    std::lock_guard hold(retriesLock);
    EXPECT_EQ(static_cast<int>(retriesAtMs.size()), badRetries);
    EXPECT_GE(retriesAtMs.size(), 3u);
    EXPECT_LE(retriesAtMs.size(), 6u);
    for (size_t i = 2; i < retriesAtMs.size(); ++i) {
      EXPECT_GT(retriesAtMs[i] - retriesAtMs[i - 1], retriesAtMs[i - 1] - retriesAtMs[i - 2]) << "retry " << i;
    }
  }

  unreadable = false;
  for (int second = 0; second < 600 && passes.Count(TPassStage::Available) < 2; ++second) {
    ASSERT_TRUE(clock.AdvanceAndSettle(1000));
  }
  ASSERT_EQ(passes.Count(TPassStage::Available), 2);
  EXPECT_EQ(wrapped_engine::Opens() - opensBefore, 1);
  ExpectEveryFileListedOnce(*disk, spec);
  EXPECT_EQ(disk->Stop(true), 1);
  platform::SetFileFaultHook({});
  TakeEvents(*disk);
  const std::vector<std::string> texts = TextsSeen();
  EXPECT_EQ(CountText(texts, Message(kMsgFolderUnreadable, {platform::ERROR_ACCESS_DENIED, kSecondDayOnDisk})), 1);
  EXPECT_EQ(CountText(texts, Message(kMsgFolderReadAgain, {kSecondDayOnDisk})), 1);
}

}  // namespace
