// The disk worker on generated archive disks: passes, availability, the
// entry points, stopping, the drive and the database going wrong.
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <fstream>

#include "catalogue/disk_message.h"
#include "catalogue/fragment_names.h"
#include "diag_recorder.h"
#include "disk_worker_fixture.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/threads.h"

using namespace korvane;

namespace {

constexpr int64_t FileTimeOf(ArcTime time) { return ArcTimeToFileTime(time); }

// The positions of the texts in the events, in order; -1 for a text not seen.
std::vector<int> Positions(const std::vector<WorkerEvent>& events, const std::vector<std::string>& texts) {
  std::vector<int> positions;
  for (const std::string& text : texts) {
    const auto found = std::find_if(events.begin(), events.end(), [&](const WorkerEvent& e) { return e.text == text; });
    positions.push_back(found == events.end() ? -1 : static_cast<int>(found - events.begin()));
  }
  return positions;
}

int CountText(const std::vector<WorkerEvent>& events, const std::string& text) {
  return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const WorkerEvent& e) { return e.text == text; }));
}

TEST_F(DiskWorkerTest, CreatesTheDatabaseScansBecomesAvailableAnswersAndStops) {
  WriteDisk(TwoCamerasTwoDays());
  TArcDiskPtr disk = StartAvailableDisk();
  ASSERT_NE(disk, nullptr);
  EXPECT_TRUE(passes_.Last(TPassStage::Available).scanned);

  const auto events = TakeEvents(*disk);
  const std::vector<int> order =
      Positions(events, {Message(kMsgDiskStarted, {0}), Message(kMsgReadingDrive, {0}),
                         Message(kMsgCreatingDatabase, {kFile}), Message(kMsgScanStarting),
                         Message(kMsgScanFinished), Message(kMsgDiskAvailable)});
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()) && order.front() == 0) << ::testing::PrintToString(order);
  EXPECT_EQ(events.back().kind, kDiskEventAvailable);

  std::vector<int32_t> channels;
  EXPECT_EQ(disk->GetChannels(channels), 0);
  EXPECT_EQ(channels, (std::vector<int32_t>{1, 26}));

  const ArcTime firstDay = LocalArcTime(2014, 5, 21, 0, 0, 0);
  const uint32_t day = ArcTimeToDay(firstDay);
  const ArcTime oldest = LocalArcTime(2014, 5, 21, 8, 0, 0);
  const ArcTime newest = LocalArcTime(2014, 5, 22, 8, 20, 0);
  const auto fileTimeWords = [](ArcTime time) {
    const auto value = static_cast<uint64_t>(FileTimeOf(time));
    return std::vector<uint32_t>{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  };
  std::vector<uint32_t> expectedInfo = {day, day + 1};
  for (const ArcTime time : {oldest, newest}) {
    for (const uint32_t word : fileTimeWords(time)) expectedInfo.push_back(word);
  }
  EXPECT_EQ(ChannelInfo(*disk, 1002), expectedInfo);

  const auto fragments = DayFragments(*disk, 1, FileTimeOf(firstDay + kArcTimePerDay + 5));
  ASSERT_EQ(fragments.size(), 3u);
  for (size_t i = 0; i < fragments.size(); ++i) {
    EXPECT_EQ(fragments[i].time, LocalArcTime(2014, 5, 22, 8, static_cast<int>(i) * 10, 0));
    EXPECT_EQ(fragments[i].ordinal, i + 1);
    EXPECT_EQ(fragments[i].sizeKb, 2000u);
  }

  std::string path;
  EXPECT_EQ(disk->GetPath(1, 0, path), 0);
  EXPECT_EQ(path, "D:\\KORVANE\\");
  EXPECT_EQ(disk->GetPath(1, 1, path), kDiskNoSuchPath);
  uint64_t total = 0, free = 0;
  EXPECT_EQ(disk->GetDiskSpace(total, free), 1);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  std::string name;
  EXPECT_EQ(disk->SetChannelName(1002, "Вход 100%s"), 0);
  EXPECT_EQ(disk->GetChannelName(1002, name), 0);
  EXPECT_EQ(name, "Вход 100%s");

  EXPECT_EQ(disk->Stop(true), 1);
  const auto end = TakeEvents(*disk);
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(end.back().kind, kDiskEventStopped);
  EXPECT_EQ(end.back().code, kResultStopped);
  EXPECT_EQ(end.back().text, Message(kMsgDiskStopped, {-31}));
}

TEST_F(DiskWorkerTest, StopEndsTheServingWaitAndTheDatabaseClosesCleanly) {
  WriteDisk(TwoCamerasTwoDays());
  TArcDiskPtr disk = StartAvailableDisk();
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->Stop(true), 1);
  const TPassReport end = passes_.Last(TPassStage::Stopped);
  EXPECT_EQ(end.stage, TPassStage::Stopped);
  EXPECT_EQ(end.result, kResultStopped);
  EXPECT_TRUE(end.databaseWasOpen);
  EXPECT_EQ(end.closeResult, 0);
  EXPECT_FALSE(disk->IsReady());
  // Closed: another disk object can open it at once, and has nothing to scan.
  PassLog again;
  TArcDiskPtr next = StartDisk({}, {}, &again);
  ASSERT_TRUE(again.WaitFor(TPassStage::Available));
  EXPECT_FALSE(again.Last(TPassStage::Available).scanned);
}

TEST_F(DiskWorkerTest, StartTakesTheRootAndTheDrivesPathsAndRefusesWhatCannotBeAnArchivePath) {
  const std::string longest = "D:\\" + std::string(28, 'L') + "\\";   // 30 characters after the drive
  const std::string tooLong = "D:\\" + std::string(29, 'T') + "\\";   // 31
  const std::string leaving = "D:\\CAMS\\..\\..\\";
  TArcDiskPtr disk = StartDisk({}, {"D:\\Cams\\", tooLong, longest, leaving, "d:\\CAMS\\", "E:\\OTHER\\", "D:\\AFTER\\"});
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->Paths(), (std::vector<std::string>{"\\Cams\\", "\\Korvane\\", longest.substr(2)}));
  ASSERT_TRUE(WaitForEvent(*disk, [](const WorkerEvent& e) { return e.kind == kDiskEventAvailable; }));
  std::vector<WorkerEvent> refused;
  std::copy_if(seen_.begin(), seen_.end(), std::back_inserter(refused),
               [](const WorkerEvent& e) { return e.code == -3; });
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].text, Message(kMsgBadArchivePath, {tooLong}));
  EXPECT_EQ(refused[1].text, Message(kMsgBadArchivePath, {leaving}));
  EXPECT_EQ(refused[0].kind, kDiskEventDrive);
}

TEST_F(DiskWorkerTest, AVolumeThatCannotBeReadIsReportedOnceUntilTheDriveAppears) {
  WriteDisk(TwoCamerasTwoDays());
  ASSERT_TRUE(platform::SetDrivePresent('D', false));
  TArcDiskPtr disk = StartDisk();
  ASSERT_TRUE(WaitForEvent(*disk, [](const WorkerEvent& e) { return e.text == Message(kMsgDriveMissing); }));
  // Two more reads of the volume fail meanwhile.
  platform::Sleep(2 * TArcDisk::kVolumeRetryMs + 500);
  ASSERT_TRUE(platform::SetDrivePresent('D', true));
  ASSERT_TRUE(passes_.WaitFor(TPassStage::Available));
  TakeEvents(*disk);
  EXPECT_EQ(CountText(seen_, Message(kMsgDriveMissing)), 1);
  EXPECT_EQ(passes_.Last(TPassStage::Available).pass, 1);
  EXPECT_EQ(disk->Stop(true), 1);
}

TEST_F(DiskWorkerTest, ACallWhileAnotherHoldsTheDiskOrBeforeItIsReadyAnswersBusy) {
  WriteDisk(TwoCamerasTwoDays());
  TArcDiskPtr idle = TArcDisk::Create("D:", window_, kServer, kOwnIp, kPort, 1);
  ASSERT_NE(idle, nullptr);
  TArcDiskPtr disk = StartAvailableDisk();
  ASSERT_NE(disk, nullptr);
  ASSERT_TRUE(disk->EnterUse());  // a first caller is inside
  for (TArcDisk* busy : {disk.get(), idle.get()}) {
    std::vector<int32_t> channels;
    std::vector<uint32_t> block;
    std::vector<uint8_t> room(16 * TArhivRecord::kSize);
    int32_t count = 0;
    uint64_t total = 0, free = 0;
    EXPECT_EQ(busy->GetChannels(channels), kDiskBusy);
    EXPECT_EQ(busy->GetChannelInfo(1, block, count), kDiskBusy);
    EXPECT_EQ(busy->RequestDay(1, 0), kDiskBusy);
    EXPECT_EQ(busy->ReadFragments(1, room, count), kDiskBusy);
    EXPECT_EQ(busy->CloseRequest(1), kDiskBusy);
    EXPECT_EQ(busy->GetDiskSpace(total, free), kDiskBusy);
    EXPECT_TRUE(channels.empty());
  }
  disk->LeaveUse();
  std::vector<int32_t> channels;
  EXPECT_EQ(disk->GetChannels(channels), 0);
  EXPECT_EQ(channels.size(), 2u);
}

TEST_F(DiskWorkerTest, ASecondWorkerOnTheDriveSeesTheHolderAndDoesNotOpenTheDatabase) {
  WriteDisk(TwoCamerasTwoDays());
  TArcDiskPtr holder = StartAvailableDisk();
  ASSERT_NE(holder, nullptr);
  PassLog secondPasses;
  TArcDiskPtr second = StartDisk({}, {}, &secondPasses);
  ASSERT_NE(second, nullptr);
  const std::string held = "База данных(D:\\KORVANE\\DORREL.VAB) заблокирована: Приложение = 1, "
                           "Сервер(владелец) = SERVER1, IP адрес = 10.0.0.1, Udp порт = 5001";
  ASSERT_TRUE(WaitForEvent(*second, [&](const WorkerEvent& e) { return e.text == held; }, 10000))
      << ::testing::PrintToString(TextsSeen());
  ASSERT_TRUE(secondPasses.WaitFor(TPassStage::OpenRetry));
  EXPECT_EQ(second->Stop(true), 1);
  EXPECT_FALSE(secondPasses.Last(TPassStage::Stopped).databaseWasOpen);
  EXPECT_EQ(CountText(seen_, held), 1);
  std::vector<int32_t> channels;
  EXPECT_EQ(holder->GetChannels(channels), 0);
  EXPECT_EQ(channels.size(), 2u);
}

// A header that no engine would open is damaged, however like a file made
// elsewhere it looks: deleted, and built anew by the next pass with the
// disk's records, never kept for good.
TEST_F(DiskWorkerTest, ADamagedDatabaseIsDeletedAndTheNextPassBuildsItAnew) {
  const struct {
    const char* name;
    size_t at;
    uint8_t flip;  // 0: the byte is zeroed
  } damages[] = {
      {"the magic zeroed", 0, 0},
      {"sectors per cluster 9", 40, 1},
      {"format version 3", 8, 2},
  };
  WriteDisk(TwoCamerasTwoDays());
  std::vector<std::vector<uint32_t>> made;
  {
    TArcDiskPtr disk = StartAvailableDisk();
    made = {ChannelInfo(*disk, 1), ChannelInfo(*disk, 1002)};
    EXPECT_EQ(disk->Stop(true), 1);
  }
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    {
      std::fstream file(platform::ResolvePath(kFile).value(), std::ios::in | std::ios::out | std::ios::binary);
      for (size_t at = damage.at; at < (damage.flip == 0 ? damage.at + 8 : damage.at + 1); ++at) {
        char byte = 0;
        file.seekg(static_cast<std::streamoff>(at));
        file.read(&byte, 1);
        byte = damage.flip == 0 ? '\0' : static_cast<char>(byte ^ damage.flip);
        file.seekp(static_cast<std::streamoff>(at));
        file.write(&byte, 1);
      }
    }
    PassLog rebuilt;
    TArcDiskPtr disk = StartDisk({}, {}, &rebuilt);
    ASSERT_TRUE(rebuilt.WaitFor(TPassStage::Available));
    EXPECT_EQ(rebuilt.Last(TPassStage::Available).pass, 2);
    EXPECT_TRUE(rebuilt.Last(TPassStage::Available).scanned);
    const auto events = TakeEvents(*disk);
    const std::vector<int> order = Positions(
        events, {Message(kMsgCannotOpenDatabase, {-12, kFile}), Message(kMsgDatabaseDeleted, {kFile, -12}),
                 Message(kMsgReadingDrive, {-12}), Message(kMsgCreatingDatabase, {kFile}), Message(kMsgScanFinished),
                 Message(kMsgDiskAvailable)});
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()) && order.front() >= 0) << ::testing::PrintToString(order);
    EXPECT_EQ(DayFragments(*disk, 1002, FileTimeOf(LocalArcTime(2014, 5, 21, 12, 0, 0))).size(), 3u);
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{ChannelInfo(*disk, 1), ChannelInfo(*disk, 1002)}), made);
    EXPECT_EQ(disk->Stop(true), 1);
  }
}

// A caller inside keeps the disk ready: the worker waits for it before it
// closes the database, however long that takes.
TEST_F(DiskWorkerTest, TheWorkerWaitsForACallerInsideBeforeItClosesTheDatabase) {
  DiagRecorder diagnostics;
  WriteDisk(TwoCamerasTwoDays());
  TArcDiskPtr disk = StartAvailableDisk();
  ASSERT_NE(disk, nullptr);
  ASSERT_TRUE(disk->EnterUse());
  EXPECT_EQ(disk->Stop(false), 0);
  const std::string waiting = "TArcDisk(D:): a caller is still inside; waiting for it to leave";
  for (int i = 0; i < 1000 && diagnostics.linesStartingWith(waiting).empty(); ++i) platform::Sleep(10);
  ASSERT_EQ(diagnostics.linesStartingWith(waiting).size(), 1u);
  EXPECT_TRUE(disk->IsReady());
  EXPECT_EQ(passes_.Count(TPassStage::Stopped), 0);
  disk->LeaveUse();
  EXPECT_EQ(disk->Stop(true), 1);
  EXPECT_EQ(passes_.Last(TPassStage::Stopped).result, kResultStopped);
  EXPECT_EQ(passes_.Last(TPassStage::Stopped).closeResult, 0);
}

// Threads are never killed: a worker that does not end in time is left
// running, and the disk with it.
TEST_F(DiskWorkerTest, AWorkerThatDoesNotStopInTimeIsAbandonedAndKeepsItsDisk) {
  DiagRecorder diagnostics;
  WriteDisk(TwoCamerasTwoDays());
  TArcDiskOptions options;
  options.stopWaitMs = 200;
  TArcDiskPtr disk = StartAvailableDisk(options);
  ASSERT_NE(disk, nullptr);
  ASSERT_TRUE(disk->EnterUse());
  EXPECT_EQ(disk->Stop(true), kDiskAbandoned);
  EXPECT_EQ(diagnostics.assertions(), std::vector<std::string>{"TArcDisk.Stop: the disk thread did not end in time"});
  disk->LeaveUse();
  ASSERT_TRUE(passes_.WaitFor(TPassStage::Stopped));
  EXPECT_EQ(passes_.Last(TPassStage::Stopped).closeResult, 0);
  EXPECT_TRUE(AbandonedThreadEnds(*disk));
  EXPECT_EQ(disk->Stop(true), 1);
}

// An exception in a pass is reported; the next pass begins after the pause
// with message 30 carrying -35, and the disk is not ready meanwhile.
TEST_F(DiskWorkerTest, AnExceptionInAPassLeavesTheDiskNotReadyUntilTheNextPassIsAvailable) {
  DiagRecorder diagnostics;
  WriteDisk(TwoCamerasTwoDays());
  std::atomic<TArcDisk*> seen{nullptr};
  std::atomic<int> readyAtRestart{-1};
  std::atomic<bool> thrown{false};
  TArcDiskOptions options;
  options.passObserver = [&](const TPassReport& report) {
    if (report.stage == TPassStage::Available && !thrown.exchange(true)) throw std::runtime_error("observer failed");
    if (report.stage == TPassStage::Started && report.pass == 2) readyAtRestart = seen.load()->IsReady() ? 1 : 0;
  };
  TArcDiskPtr disk = StartDisk(options);
  seen = disk.get();
  ASSERT_TRUE(passes_.WaitFor(TPassStage::Started, 2));
  EXPECT_EQ(readyAtRestart, 0);
  EXPECT_EQ(passes_.Last(TPassStage::Started).result, kDiskPassException);
  ASSERT_TRUE(passes_.WaitFor(TPassStage::Available));
  EXPECT_EQ(passes_.Last(TPassStage::Available).pass, 2);
  EXPECT_EQ(diagnostics.assertions(), std::vector<std::string>{"TArcDisk(D:): observer failed"});
  TakeEvents(*disk);
  EXPECT_EQ(CountText(seen_, Message(kMsgReadingDrive, {kDiskPassException})), 1);
  EXPECT_EQ(disk->Stop(true), 1);
}

}  // namespace
