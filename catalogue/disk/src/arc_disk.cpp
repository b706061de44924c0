// TArcDisk: creation, start and stop of the worker thread, the use counter
// and the ready flag, and the volume the worker reads.
#include "catalogue/arc_disk.h"

#include <string>
#include <utility>

#include "catalogue/arc_fragments.h"
#include "catalogue/database_library.h"
#include "catalogue/disk_cleaner.h"
#include "catalogue/disk_message.h"
#include "catalogue/disk_scanner.h"
#include "catalogue/disk_settings.h"
#include "diagnostics/diag_bridge.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace korvane {
namespace {

bool IsDrive(std::string_view drive) {
  return drive.size() == 2 && drive[1] == ':' &&
         ((drive[0] >= 'A' && drive[0] <= 'Z') || (drive[0] >= 'a' && drive[0] <= 'z'));
}

// The path without its drive ("D:\CAMS\" gives "\CAMS\").
std::string_view WithoutDrive(std::string_view path) {
  return platform::DriveLetterOf(path) ? path.substr(2) : path;
}

}  // namespace

TArcDiskPtr TArcDisk::Create(std::string_view drive, platform::HWND window, std::string_view ownServerName,
                             uint32_t ownIp, uint16_t lockPort, int32_t pathsKnown, TArcDiskOptions options) {
  const bool driveValid = IsDrive(drive);
  DIAG_ASSERT_MSG(driveValid, "TArcDisk.Create: not a drive");
  DIAG_ASSERT_MSG(!ownServerName.empty(), "TArcDisk.Create: no server name");
  DIAG_ASSERT_MSG(window != nullptr, "TArcDisk.Create: no window");
  if (!driveValid || ownServerName.empty() || window == nullptr) return nullptr;
  return TArcDiskPtr(new TArcDisk(platform::AnsiUpperCase(drive), window, platform::AnsiUpperCase(ownServerName),
                                  ownIp, lockPort, pathsKnown, std::move(options)));
}

TArcDisk::TArcDisk(std::string drive, platform::HWND window, std::string ownServerName, uint32_t ownIp,
                   uint16_t lockPort, int32_t pathsKnown, TArcDiskOptions options)
    : lockPort_(lockPort),
      drive_(std::move(drive)),
      driveIndex_(drive_[0] - 'A'),
      window_(window),
      ownIp_(ownIp),
      ownServerName_(std::move(ownServerName)),
      options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : RealWorkerClock()),
      events_(window_, driveIndex_),
      database_(&events_, pathsKnown),
      thread_([this] { Execute(); }, "disk " + drive_) {}

TArcDisk::~TArcDisk() {
  fragments_.reset();
  cleaner_.reset();
  scanner_.reset();
}

void TArcDiskRelease::operator()(TArcDisk* disk) const {
  if (disk == nullptr) return;
  if (disk->Stop(true) == kDiskAbandoned) {
    DiagOutputLine(("TArcDisk(" + disk->drive_ + "): the thread did not end; the disk is left to it").c_str());
    return;
  }
  delete disk;
}

int32_t TArcDisk::Start(std::string_view archiveRoot, const std::vector<std::string>& localPaths) {
  const std::string_view root = WithoutDrive(archiveRoot);
  if (CheckArchivePath(root) == ArchivePathCheck::Accepted) {
    paths_.Add(root);
  } else {
    DIAG_ASSERT_MSG(false, "TArcDisk.Start: the archive root is not an archive path");
  }
  for (const std::string& path : localPaths) {
    if (!platform::SameTextIgnoreCase(path.substr(0, 2), drive_)) break;
    const std::string_view remainder = WithoutDrive(path);
    if (CheckArchivePath(remainder) != ArchivePathCheck::Accepted) {
      PostDiskMessage(events_, kMsgBadArchivePath, kDiskEventDrive, -3, 0, {path});
      continue;
    }
    paths_.Add(remainder);
  }
  if (paths_.Count() == 0) {
    DIAG_ASSERT_MSG(false, "TArcDisk.Start: no archive path");
    return kDiskNoPaths;
  }
  thread_.setPriority(platform::ThreadPriority::Highest);
  started_ = true;
  thread_.resume();
  return 1;
}

int32_t TArcDisk::Stop(bool wait) {
  stopEvent_.set();
  if (!started_) return 1;
  // A thread that outlived one full wait is not waited for again: every
  // owner that lets go of the disk asks, and each wait would freeze the GUI.
  if (thread_.join(wait && !abandoned_ ? options_.stopWaitMs : 0)) return 1;
  if (!wait) return 0;
  if (abandoned_) return kDiskAbandoned;
  abandoned_ = true;
  DIAG_ASSERT_MSG(false, "TArcDisk.Stop: the disk thread did not end in time");
  // The thread may be inside the engine or about to close its database: the
  // engine must outlive the monitor's stop, which frees it.
  if (!PinDatabaseLibrary()) DiagOutputLine(("TArcDisk(" + drive_ + "): the engine could not be kept loaded").c_str());
  return kDiskAbandoned;
}

void TArcDisk::Retry() { retryEvent_.set(); }

bool TArcDisk::WaitForStop(uint32_t timeoutMs) {
  if (timeoutMs == 0) return stopEvent_.wait(0);
  // Only the database waits with a time: it retries an open that may pass.
  Report({.stage = TPassStage::OpenRetry, .pass = passCount_});
  return stopEvent_.wait(timeoutMs);
}

bool TArcDisk::EnterUse() {
  const int32_t count = platform::InterlockedIncrement(useCount_);
  if (count == 1) return true;
  DIAG_ASSERT_MSG(count > 0, "TArcDisk.EnterUse: the use counter was below zero");
  platform::InterlockedDecrement(useCount_);
  return false;
}

void TArcDisk::LeaveUse() { platform::InterlockedDecrement(useCount_); }

bool TArcDisk::IsReady() const { return ready_.load() != 0; }

void TArcDisk::SetReady() { platform::InterlockedExchange(ready_, 1); }

void TArcDisk::ClearReady() {
  // A caller inside may be using what the worker is about to replace or
  // close, so the flag is cleared only under the counter, however long that takes.
  for (int attempt = 1; !EnterUse(); ++attempt) {
    if (attempt == kClearReadyAttempts) {
      DiagOutputLine(("TArcDisk(" + drive_ + "): a caller is still inside; waiting for it to leave").c_str());
    }
    platform::Sleep(kClearReadyPauseMs);
  }
  platform::InterlockedExchange(ready_, 0);
  LeaveUse();
}

int32_t TArcDisk::ReadVolume() {
  const char letter = drive_[0];
  const std::optional<uint32_t> serial = platform::GetVolumeSerial(letter);
  if (!serial) return -1;
  volumeSerial_ = *serial;
  const std::optional<platform::DiskSpace> space = platform::GetDiskFreeSpace(letter);
  if (!space) return -1;
  clusterSize_ = space->clusterSize;
  return 1;
}

void TArcDisk::Report(TPassReport report) const {
  if (options_.passObserver) options_.passObserver(report);
}

}  // namespace korvane
