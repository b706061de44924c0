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
#include "platform/window.h"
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
// that cannot be read, whose files both channels wait for.
archive_gen::LayoutSpec TwoCamerasThreeDays() {
  archive_gen::LayoutSpec spec = TwoCamerasTwoDays();
  spec.days = 3;
  return spec;
}
constexpr const char* kSecondDay = "d/Korvane/events/2014_05_22";
constexpr const char* kSecondDayOnDisk = "D:\\Korvane\\events\\2014_05_22";

// The folder is readable again once the disk is available, and a player
// asks for a day every second of the worker's clock. The channels that
// waited for it are scanned again between two requests, whatever the
// requests, at most 4 s after the folder became readable: the first retry
// comes 3 s after the scan, and the scan waits only for the request in
// progress.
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
  ASSERT_EQ(ListedTimes(*disk, 1).size(), 6u) << "the first and the third day are listed";
  denied.reset();
  const uint64_t readableAtMs = clock.NowMs();
  const int64_t firstDay = ArcTimeToFileTime(LocalArcTime(2014, 5, 21, 12, 0, 0));
  for (int second = 0; second < 120 && passes.Count(TPassStage::Available) < 2; ++second) {
    // The second passes: the worker does what is due and what it can between two requests.
    ASSERT_TRUE(clock.AdvanceAndSettle(1000));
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

// The disk has no database yet and the oldest of five date folders cannot
// be read: every recording of the other dates is listed at once, and the
// folder's own are listed once it reads.
TEST_F(DiskWorkerTest, ANewDatabaseIndexesEveryReadableRecordingWhileAnOldDateFolderCannotBeRead) {
  archive_gen::LayoutSpec spec = OneDeviceThreeDays();
  spec.days = 5;
  spec.fragmentsPerDay = 20;
  WriteDisk(spec);
  std::optional<FolderFault> denied(std::in_place, folder_ / "d/Korvane/events/2014_05_21",
                                    platform::ERROR_ACCESS_DENIED);
  TArcDiskOptions options;
  options.clock = &clock_;
  PassLog passes;
  TArcDiskPtr disk = StartDisk(options, {}, &passes);
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
  EXPECT_TRUE(passes.Last(TPassStage::Available).incomplete);
  const ArcTime secondDay = LocalArcTime(2014, 5, 22, 0, 0, 0);
  for (const int camera : spec.cameras) {
    SCOPED_TRACE("camera " + std::to_string(camera));
    std::vector<ArcTime> readable = LayoutTimes(spec, camera);
    std::erase_if(readable, [&](ArcTime time) { return time < secondDay; });
    EXPECT_EQ(ListedTimes(*disk, camera), readable);
  }
  denied.reset();
  ASSERT_TRUE(clock_.AdvanceAndSettle(TUnreadFolders::kFirstRetryMs));
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available, 2));
  EXPECT_FALSE(passes.Last(TPassStage::Available).incomplete);
  EXPECT_EQ(passes.Count(TPassStage::Started), 1);
  ExpectEveryFileListedOnce(*disk, spec);
  EXPECT_EQ(disk->Stop(true), 1);
}

// Mended ten minutes of the worker's clock after it failed, the folder is
// read, and the recordings that waited for it are scanned, within half a
// minute: its retries come ever more seldom, but never more than 30 s apart.
TEST_F(DiskWorkerTest, AFolderMendedLongAfterItFailedIsScannedWithinHalfAMinute) {
  constexpr uint64_t kLongestMs = 30000;
  const archive_gen::LayoutSpec spec = TwoCamerasThreeDays();
  WriteDisk(spec);
  std::mutex lock;
  std::vector<uint64_t> retriesAtMs;
  std::atomic<uint64_t> rescannedAtMs{0};
  TArcDiskOptions options;
  options.clock = &clock_;
  options.passObserver = [&](const TPassReport& report) {
    if (report.stage == TPassStage::FolderRetry) {
      std::lock_guard hold(lock);
      retriesAtMs.push_back(clock_.NowMs());
    }
    if (report.stage == TPassStage::Available && report.scanned && !report.incomplete) rescannedAtMs = clock_.NowMs();
  };
  PassLog passes;
  std::optional<FolderFault> denied(std::in_place, folder_ / kSecondDay, platform::ERROR_ACCESS_DENIED);
  TArcDiskPtr disk = StartDisk(options, {}, &passes);
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
  for (int second = 0; second < 600; ++second) ASSERT_TRUE(clock_.AdvanceAndSettle(1000));
  {
    std::lock_guard hold(lock);
    ASSERT_GE(retriesAtMs.size(), 2u);
    for (size_t i = 1; i < retriesAtMs.size(); ++i) {
      EXPECT_LE(retriesAtMs[i] - retriesAtMs[i - 1], kLongestMs) << "retry " << i;
    }
    EXPECT_EQ(retriesAtMs.back() - retriesAtMs[retriesAtMs.size() - 2], kLongestMs) << "the interval reaches its cap";
  }
  denied.reset();
  const uint64_t mendedAtMs = clock_.NowMs();
  for (int second = 0; second < 600 && rescannedAtMs == 0; ++second) ASSERT_TRUE(clock_.AdvanceAndSettle(1000));
  ASSERT_NE(rescannedAtMs, 0u);
  EXPECT_LE(rescannedAtMs - mendedAtMs, kLongestMs);
  ExpectEveryFileListedOnce(*disk, spec);
  EXPECT_EQ(disk->Stop(true), 1);
}

// Two folders fail; one of them reads again, and the channels are scanned
// again while the other still fails: each folder is reported unreadable
// once, and read again once.
TEST_F(DiskWorkerTest, TwoFoldersThatFailAreEachReportedOnceWhenOneOfThemReadsAgain) {
  const archive_gen::LayoutSpec spec = TwoCamerasThreeDays();
  WriteDisk(spec);
  const std::string first = folder_ / kSecondDay;
  const std::string second = folder_ / "d/Korvane/events/2014_05_23/1002";
  std::atomic<bool> firstDenied{true};
  std::atomic<bool> secondDenied{true};
  platform::SetFileFaultHook([&](platform::FileQuery, const std::string& hostPath) -> uint32_t {
    const auto inside = [&](const std::string& folder) {
      return hostPath == folder || hostPath.rfind(folder + "/", 0) == 0;
    };
    if ((firstDenied && inside(first)) || (secondDenied && inside(second))) return platform::ERROR_ACCESS_DENIED;
    return platform::ERROR_SUCCESS;
  });
  const struct Unhook {
    ~Unhook() { platform::SetFileFaultHook({}); }
  } unhook;
  TArcDiskOptions options;
  options.clock = &clock_;
  PassLog passes;
  TArcDiskPtr disk = StartDisk(options, {}, &passes);
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
  ASSERT_EQ(passes.Last(TPassStage::Available).unreadFolders.size(), 2u);
  firstDenied = false;
  ASSERT_TRUE(clock_.AdvanceAndSettle(TUnreadFolders::kFirstRetryMs));
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available, 2));
  EXPECT_EQ(passes.Last(TPassStage::Available).unreadFolders.size(), 1u);
  secondDenied = false;
  for (int second = 0; second < 600 && passes.Count(TPassStage::Available) < 3; ++second) {
    ASSERT_TRUE(clock_.AdvanceAndSettle(1000));
  }
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available, 3));
  ExpectEveryFileListedOnce(*disk, spec);
  EXPECT_EQ(disk->Stop(true), 1);
  TakeEvents(*disk);
  const std::vector<std::string> texts = TextsSeen();
  for (const char* folder : {kSecondDayOnDisk, "D:\\Korvane\\events\\2014_05_23\\1002"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(CountText(texts, Message(kMsgFolderUnreadable, {platform::ERROR_ACCESS_DENIED, folder})), 1);
    EXPECT_EQ(CountText(texts, Message(kMsgFolderReadAgain, {folder})), 1);
  }
}

// 24 cameras wait for the events folder, which reads again: while their
// 36,000 recordings are scanned in place, the disk answers a player's
// requests at once. The scan's pauses move the worker's clock, and no
// answer waits more than a second of it.
TEST_F(DiskWorkerTest, RequestsAreAnsweredWithinASecondWhileABigBacklogIsScannedInPlace) {
  constexpr uint64_t kLongestWaitMs = 1000;
  archive_gen::LayoutSpec spec = OneDeviceThreeDays();
  spec.days = 1;
  spec.fragmentsPerDay = 1500;
  spec.firstStartMs = 0;
  spec.everyMs = 50'000;
  spec.size = 1024;
  WriteDisk(spec);
  std::atomic<int> pausesInPlace{0};
  std::atomic<bool> inPlace{false};
  TArcDiskOptions options;
  options.clock = &clock_;
  options.scanPause = [&](uint32_t ms) {
    if (inPlace) ++pausesInPlace;
    clock_.Advance(ms);
  };
  options.passObserver = [&](const TPassReport& report) {
    if (report.stage == TPassStage::FolderRetry && report.result == 0) inPlace = true;
  };
  PassLog passes;
  std::optional<FolderFault> denied(std::in_place, folder_ / "d/Korvane/events", platform::ERROR_ACCESS_DENIED);
  TArcDiskPtr disk = StartDisk(options, {}, &passes);
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
  denied.reset();
  clock_.Advance(TUnreadFolders::kFirstRetryMs);
  ASSERT_TRUE(platform::PumpUntil([&] { return pausesInPlace > 0; }, 60000));
  uint64_t longestMs = 0;
  int answeredDuringTheScan = 0;
  while (passes.Count(TPassStage::Available) < 2) {
    const uint64_t askedAtMs = clock_.NowMs();
    uint64_t total = 0;
    uint64_t free = 0;
    EXPECT_EQ(disk->GetDiskSpace(total, free), 1) << "a busy disk answers at once";
    ChannelInfo(*disk, spec.cameras[answeredDuringTheScan % spec.cameras.size()]);
    longestMs = std::max(longestMs, clock_.NowMs() - askedAtMs);
    if (passes.Count(TPassStage::Available) < 2) ++answeredDuringTheScan;
    if (HasFailure()) break;
  }
  EXPECT_GT(answeredDuringTheScan, 0);
  EXPECT_LE(longestMs, kLongestWaitMs);
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available, 2));
  ExpectEveryFileListedOnce(*disk, spec);
  EXPECT_EQ(disk->Stop(true), 1);
}

// 1,500 date folders cannot be read, more than the disk's event queue
// holds: each is reported, none lost, however late the GUI side drains the
// queue.
TEST_F(DiskWorkerTest, MoreUnreadableFoldersThanTheEventQueueHoldsAreEachReported) {
  constexpr int kDays = 1500;
  archive_gen::LayoutSpec spec;
  spec.days = kDays;
  spec.fragmentsPerDay = 1;
  spec.size = 1024;
  WriteDisk(spec);
  const std::string eventsFolder = folder_ / "d/Korvane/events";
  platform::SetFileFaultHook([&](platform::FileQuery query, const std::string& hostPath) -> uint32_t {
    const bool dateFolder = hostPath.size() > eventsFolder.size() + 1 &&
                            hostPath.rfind(eventsFolder + "/", 0) == 0 &&
                            hostPath.find('/', eventsFolder.size() + 1) == std::string::npos;
    return query == platform::FileQuery::ListFolder && dateFolder ? platform::ERROR_ACCESS_DENIED
                                                                  : platform::ERROR_SUCCESS;
  });
  const struct Unhook {
    ~Unhook() { platform::SetFileFaultHook({}); }
  } unhook;
  TArcDiskOptions options;
  options.clock = &clock_;
  PassLog passes;
  TArcDiskPtr disk = StartDisk(options, {}, &passes);
  // The message up to the date folder's name.
  std::string dateFolderUnreadable =
      Message(kMsgFolderUnreadable, {platform::ERROR_ACCESS_DENIED, "D:\\Korvane\\events\\"});
  dateFolderUnreadable.pop_back();
  // Drains the queue, as the GUI side does, and counts the reports so far.
  const auto reported = [&] {
    TakeEvents(*disk);
    const std::vector<std::string> texts = TextsSeen();
    return static_cast<int>(std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
      return text.rfind(dateFolderUnreadable, 0) == 0;
    }));
  };
  // The GUI side keeps up with the scan, then is busy while the scan's
  // reports come in one burst.
  bool scanned = false;
  ASSERT_TRUE(platform::PumpUntil(
      [&] {
        while (!scanned) {
          std::unique_ptr<TDiskEvent> event = disk->PopEvent();
          if (event == nullptr) break;
          scanned = event->kind == kDiskEventScanFinished;
          seen_.push_back({event->kind, event->code, event->text});
          disk->ReleaseEvent(std::move(event));
        }
        return scanned;
      },
      60000));
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
  ASSERT_EQ(passes.Last(TPassStage::Available).unreadFolders.size(), size_t{kDays});
  for (int second = 0; second < 60 && reported() < kDays; ++second) ASSERT_TRUE(clock_.AdvanceAndSettle(1000));
  EXPECT_EQ(reported(), kDays);
  EXPECT_EQ(disk->Stop(true), 1);
}

}  // namespace
