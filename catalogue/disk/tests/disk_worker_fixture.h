// An archive disk D: on a temporary folder (in a drive map of the test's
// own), written by archive-gen's layout writer, with the real engine behind
// the catalogue's binding, for the tests of the disk worker. The test's
// thread is the GUI thread: it owns the disk's window and asks the disk's
// entry points, polling as the GUI does.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/arc_disk.h"
#include "layout_writer.h"
#include "manual_worker_clock.h"
#include "testing/temp_folder.h"

struct WorkerEvent {
  int32_t kind;
  int32_t code;
  std::string text;
};

// What a disk's worker reported to its observer, from its thread.
class PassLog {
 public:
  void Add(const korvane::TPassReport& report);
  // Waits until `count` reports of the stage came; false after timeoutMs.
  bool WaitFor(korvane::TPassStage stage, int count = 1, uint32_t timeoutMs = 60000);
  std::vector<korvane::TPassReport> Reports() const;
  int Count(korvane::TPassStage stage) const;
  // The last report of the stage (a default one when none came).
  korvane::TPassReport Last(korvane::TPassStage stage) const;

 private:
  int CountLocked(korvane::TPassStage stage) const;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<korvane::TPassReport> reports_;
};

class DiskWorkerTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSerial = 0x5EA10001;
  static constexpr const char* kServer = "SERVER1";
  static constexpr uint32_t kOwnIp = 0x0A000001;
  static constexpr uint16_t kPort = 5001;
  static constexpr const char* kRoot = "D:\\Korvane\\";
  static constexpr const char* kFile = "D:\\KORVANE\\DORREL.VAB";

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  DiskWorkerTest();
  ~DiskWorkerTest() override;

  // Writes sparse fragment files on D: (the layout's folders are below D:).
  void WriteDisk(const archive_gen::LayoutSpec& spec);
  // A disk on D: whose observer records into passes (or into log when given),
  // started with the local paths; pathsKnown as the configuration gives it.
  // Expects the start to succeed.
  korvane::TArcDiskPtr StartDisk(korvane::TArcDiskOptions options = {}, const std::vector<std::string>& localPaths = {},
                                 PassLog* log = nullptr, const std::string& server = kServer, int32_t pathsKnown = 1);
  // Sets the stopped disk's full-scan flag, as an unclean stop leaves it:
  // the next open scans every channel. True when set.
  static bool AskForFullScan();
  // A disk that becomes available with the disk's files scanned.
  korvane::TArcDiskPtr StartAvailableDisk(korvane::TArcDiskOptions options = {});

  // Takes the disk's queued events (all of them so far are kept in seen).
  std::vector<WorkerEvent> TakeEvents(korvane::TArcDisk& disk);
  // Takes events until one satisfies the predicate; false after timeoutMs.
  bool WaitForEvent(korvane::TArcDisk& disk, const std::function<bool(const WorkerEvent&)>& found,
                    uint32_t timeoutMs = 60000);
  std::vector<std::string> TextsSeen() const;
  // The disk message's text as the disk posts it.
  static std::string Message(int message, std::initializer_list<korvane::DiskMessageArg> args = {});

  // GUI side: each request polled until it is answered (the test fails otherwise).
  std::vector<uint32_t> ChannelInfo(korvane::TArcDisk& disk, int32_t tabChannel);
  std::vector<korvane::TArhivRecord> DayFragments(korvane::TArcDisk& disk, int32_t tabChannel, int64_t fileTime);
  // The start times of the channel's fragments as the disk lists them: the
  // fragments of each day its channel information names, day after day.
  std::vector<korvane::ArcTime> ListedTimes(korvane::TArcDisk& disk, int32_t tabChannel);
  // Every fragment file of the layout is listed once, in time order, on
  // each of its cameras, and the disk lists no other channel.
  void ExpectEveryFileListedOnce(korvane::TArcDisk& disk, const archive_gen::LayoutSpec& spec);

  testing_support::TempFolder folder_;
  // A clock for the disks a test gives it to: it outlives them, so a test
  // that ends early still stops its disk before the clock goes.
  ManualWorkerClock clock_;
  platform::HWND window_ = nullptr;
  PassLog passes_;
  std::vector<WorkerEvent> seen_;
};

// Answers listings and lookups of a disk's folder with an error while it is installed.
class FolderFault {
 public:
  // folder: a host folder; every query of it or below it fails with error.
  FolderFault(std::string folder, uint32_t error);
  ~FolderFault();
  FolderFault(const FolderFault&) = delete;
  FolderFault& operator=(const FolderFault&) = delete;
};

// The archive time of a local date and time.
korvane::ArcTime LocalArcTime(int year, int month, int day, int hour, int minute, int second);
// Cameras 1 and 1002 (channels 1 and 26) on 2014-05-21 and 22, fragments
// at 08:00, 08:10 and 08:20.
archive_gen::LayoutSpec TwoCamerasTwoDays();
// True once the thread of a disk whose stop abandoned it has returned: its
// pass reports its end before the thread returns, and a stop after an
// abandonment only looks.
bool AbandonedThreadEnds(korvane::TArcDisk& disk);
// The start times of the layout's files of one camera, oldest first.
std::vector<korvane::ArcTime> LayoutTimes(const archive_gen::LayoutSpec& spec, int camera);
