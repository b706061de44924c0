// An archive disk that goes away while its worker scans it and comes back:
// the archive monitor with a real worker, the drive's removal and arrival
// seen by the drive-change watcher.
#include <QListWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include "catalogue/arc_disk.h"
#include "catalogue/disk_message.h"
#include "catalogue/header_params.h"
#include "catalogue/program_texts.h"
#include "platform/clock.h"
#include "platform/device_change.h"
#include "platform/drives.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "diag_recorder.h"
#include "monitor_fixture.h"

using namespace korvane;

namespace {

constexpr char kLetter = 'E';
constexpr int32_t kDrive = kLetter - 'A';
constexpr int kFragmentsPerDay = 1000;  // 5 scan steps a channel and day
// The scan is held at this pause until the drive has gone, so that it goes
// in the middle of the scan, with most of the files still to be scanned.
constexpr int kPauseHeld = 3;
constexpr uint32_t kHoldLimitMs = 60000;

archive_gen::LayoutSpec LargeDisk() {
  archive_gen::LayoutSpec spec;
  spec.cameras = {1, 2};
  spec.days = 2;  // 2014-05-21 and 22
  spec.fragmentsPerDay = kFragmentsPerDay;
  spec.firstStartMs = 60'000;  // 00:01, then a fragment every minute
  spec.everyMs = 60'000;
  spec.size = 1'000'000;
  return spec;
}

// The needs-scan bit of the channel in the database file's header, as it
// stands on the disk.
bool NeedsScanOnDisk(const std::string& databaseFile, int32_t channel) {
  std::ifstream file(databaseFile, std::ios::binary);
  std::array<uint8_t, kHeaderSectorSize> sector{};
  file.read(reinterpret_cast<char*>(sector.data()), sector.size());
  EXPECT_EQ(file.gcount(), static_cast<std::streamsize>(sector.size()));
  const size_t offset = 48 + 4 * size_t{kParamScanBits + static_cast<uint32_t>(channel) / 32};
  uint32_t word = 0;
  for (size_t i = 0; i < 4; ++i) word |= uint32_t{sector[offset + i]} << (8 * i);
  return ((word >> (channel % 32)) & 1) != 0;
}

class DriveRemovalTest : public MonitorTest {
 protected:
  TArhiveMonitorOptions SlowScanOptions() {
    TArhiveMonitorOptions options;
    options.arhive.workerFactory = [this](std::string_view drive, platform::HWND window, std::string_view server,
                                          uint32_t ip, uint16_t port, int32_t pathsKnown) -> TArhiveWorkerPtr {
      TArcDiskOptions disk;
      disk.keepFreeKb = 0;  // nothing is deleted for space
      disk.scanPause = [this](uint32_t ms) { Pause(ms); };
      TArcDiskPtr worker = TArcDisk::Create(drive, window, server, ip, port, pathsKnown, std::move(disk));
      if (worker == nullptr) return nullptr;
      return TArhiveWorkerPtr(std::move(worker));
    };
    // A release polls its worker through here once it has asked it to stop.
    options.arhive.processMessages = [this] {
      if (pauses_ >= kPauseHeld && !monitor_->FindServer("REC1")->HasDrive("E:")) releaseBegun_ = true;
      platform::ProcessMessages();
    };
    return options;
  }

  // On the worker's thread, after each step of the scan.
  void Pause(uint32_t ms) {
    if (++pauses_ == kPauseHeld) {
      const uint64_t limit = platform::MonotonicMs() + kHoldLimitMs;
      while (platform::GetDriveType(kLetter) != platform::DriveType::NoRootDir && !releaseBegun_ &&
             platform::MonotonicMs() < limit) {
        platform::Sleep(2);
      }
    }
    platform::Sleep(ms);
  }

  std::string DriveFolder(bool away) const { return folder_ / (away ? "e-away" : "e"); }

  const TDriveTab& Tab() const { return monitor_->DriveTab(kDrive); }

  std::vector<std::string> EventLines() const {
    std::vector<std::string> lines;
    for (int row = 0; Tab().eventsList != nullptr && row < Tab().eventsList->count(); ++row) {
      lines.push_back(Tab().eventsList->item(row)->text().toStdString());
    }
    return lines;
  }

  size_t EventsWith(int message) const {
    const std::string& text = Texts().diskMessages[static_cast<size_t>(message)];
    const std::string fixed = text.substr(0, text.find('%'));
    size_t count = 0;
    for (const std::string& line : EventLines()) count += line.find(fixed) != std::string::npos ? 1 : 0;
    return count;
  }

  // The database file of the disk in its folder, as the host names it.
  static std::string DatabaseFile(const std::string& driveFolder) {
    for (const auto& entry : std::filesystem::directory_iterator(driveFolder + "/Korvane")) {
      if (platform::SameTextIgnoreCase(entry.path().filename().string(), "Dorrel.vab")) return entry.path().string();
    }
    return {};
  }

  // The starts the index answers for the channel's day, within that day.
  std::vector<int64_t> DayStarts(int32_t channel, int day) {
    messages_.clear();
    const std::vector<TServerChannels> request = {{"REC1", {channel}}};
    EXPECT_EQ(monitor_->RequestFragments(request, LocalDateTime(2014, 5, day, 0, 0, 0),
                                         LocalDateTime(2014, 5, day, 23, 59, 59)),
              1);
    EXPECT_TRUE(WaitFor([&] { return Count(WM_MON_FRAGMENTS) >= 1; }));
    std::vector<TFrgListItem> items;
    std::vector<std::string> paths;
    std::string text;
    EXPECT_EQ(monitor_->GetFragments("REC1", channel, items, paths, text), 1);
    std::vector<int64_t> starts;
    for (const TFrgListItem& item : items) {
      if (item.start >= LocalFileTime(2014, 5, day, 0, 0, 0)) starts.push_back(item.start);
    }
    return starts;
  }

  DiagRecorder diagnostics_;
  std::atomic<int> pauses_{0};
  std::atomic<bool> releaseBegun_{false};
};

// How the drive goes and comes back.
enum class Way {
  SwitchedOff,          // the drive map's present switch, seen by the watcher
  FolderRenamed,        // its folder renamed away and back, seen by the watcher
  RemovedWhileReadable, // a removal notice while its files can still be read; a refresh brings it back
};

struct RemovalCase {
  const char* name;
  Way way;
};

void PrintTo(const RemovalCase& c, std::ostream* out) { *out << c.name; }

class DriveRemoval : public DriveRemovalTest, public ::testing::WithParamInterface<RemovalCase> {
 protected:
  // Takes the drive away (gone) or brings it back.
  void Turn(platform::DriveChangeWatcher& watcher, bool gone) {
    switch (GetParam().way) {
      case Way::SwitchedOff:
        ASSERT_TRUE(platform::SetDrivePresent(kLetter, !gone));
        break;
      case Way::FolderRenamed:
        std::filesystem::rename(DriveFolder(!gone), DriveFolder(gone));
        break;
      case Way::RemovedWhileReadable:
        if (gone) {
          platform::PostDriveNotifications(kDrive, platform::DBT_DEVICEREMOVECOMPLETE);
        } else {
          monitor_->Refresh();
        }
        return;
    }
    watcher.poll();
  }

  bool Away() const { return GetParam().way == Way::FolderRenamed; }
};

TEST_P(DriveRemoval, ADriveGoneDuringItsScanIsReleasedKeepsItsScanFlagsAndIsScannedOnceBack) {
  MapDrive(kLetter);
  WriteArchive(kLetter, LargeDisk());
  WriteSettings(kLetter, "REC1");
  StartMonitor(SlowScanOptions());
  platform::DriveChangeWatcher watcher(platform::PostDriveChangesTo(monitor_->Window()));
  TArcServer* server = monitor_->FindServer("REC1");
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(WaitFor([&] { return pauses_ >= kPauseHeld; }));

  Turn(watcher, true);
  ASSERT_TRUE(WaitFor([&] { return !Tab().Shown() && !server->HasDrive("E:"); }));
  // Its worker ended while the release polled it, within the limit.
  EXPECT_EQ(diagnostics_.assertions(), std::vector<std::string>{});
  // Its worker ended within the release and told so.
  EXPECT_EQ(EventsWith(kMsgDiskStopped), 1u) << ::testing::PrintToString(EventLines());
  EXPECT_EQ(EventsWith(kMsgScanFinished), 0u);
  const std::string database = DatabaseFile(DriveFolder(Away()));
  ASSERT_FALSE(database.empty());
  for (const int32_t channel : {1, 2}) EXPECT_TRUE(NeedsScanOnDisk(database, channel)) << channel;

  Turn(watcher, false);
  ASSERT_TRUE(WaitFor([&] { return Tab().Shown() && server->HasDrive("E:"); }));
  ASSERT_TRUE(WaitFor([&] { return Tab().image == kImageAvailable; })) << ::testing::PrintToString(EventLines());
  EXPECT_EQ(EventsWith(kMsgScanFinished), 1u);
  // The channels' information reaches the server on its own, after the scan.
  ASSERT_TRUE(WaitFor([&] {
    std::vector<TChannelEntry> known;
    server->GetChannels(known);
    return known.size() == 2;
  }));

  // Every file once, in order: nothing the first scan stored came again.
  for (const int32_t channel : {1, 2}) {
    for (const int day : {21, 22}) {
      std::vector<int64_t> expected;
      for (int minute = 1; minute <= kFragmentsPerDay; ++minute) {
        expected.push_back(LocalFileTime(2014, 5, day, minute / 60, minute % 60, 0));
      }
      EXPECT_EQ(DayStarts(channel, day), expected) << "channel " << channel << ", day " << day;
    }
  }
  EXPECT_EQ(diagnostics_.assertions(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ways, DriveRemoval,
                         ::testing::Values(RemovalCase{"SwitchedOff", Way::SwitchedOff},
                                           RemovalCase{"FolderRenamed", Way::FolderRenamed},
                                           RemovalCase{"RemovedWhileReadable", Way::RemovedWhileReadable}),
                         [](const ::testing::TestParamInfo<RemovalCase>& info) { return info.param.name; });

}  // namespace
