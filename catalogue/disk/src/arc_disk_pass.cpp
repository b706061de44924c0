// TArcDisk's worker thread: its passes over the disk.
#include <algorithm>
#include <exception>
#include <string>

#include "catalogue/arc_disk.h"
#include "catalogue/arc_fragments.h"
#include "catalogue/disk_cleaner.h"
#include "catalogue/disk_folders.h"
#include "catalogue/disk_message.h"
#include "catalogue/disk_scanner.h"
#include "diagnostics/diag_bridge.h"
#include "platform/files.h"

namespace korvane {
namespace {

constexpr std::string_view kArchiveRootFolder = "\\Korvane\\";

}  // namespace

void TArcDisk::Execute() {
  PostDiskMessage(events_, kMsgDiskStarted, kDiskEventStarted, 0, 0, {0});
  CreateDiagExceptionFilter();
  int32_t result = 0;
  while (!stopEvent_.wait(0)) {
    std::string failure;
    try {
      SetDiagExceptionsFilter();
      CloseDatabase(result);
      result = Pass(result);
      continue;
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "an unknown exception";
    }
    result = kDiskPassException;
    DIAG_ASSERT_MSG(false, ("TArcDisk(" + drive_ + "): " + failure).c_str());
    // The pass may have ended while serving: the next close must not run under a caller.
    ClearReady();
    stopEvent_.wait(kExceptionPauseMs);
  }
  ClearReady();
  CloseDatabase(result);
  PostDiskMessage(events_, kMsgDiskStopped, kDiskEventStopped, result, 0, {result});
  // Its destructor removes the empty folders of the dates it deleted from.
  cleaner_.reset();
  Report({.stage = TPassStage::Stopped,
          .pass = passCount_,
          .result = result,
          .closeResult = lastCloseResult_,
          .databaseWasOpen = databaseWasOpen_});
}

int32_t TArcDisk::Pass(int32_t result) {
  for (;;) {
    if (result == kResultOtherCluster) {
      if (!AwaitVolumeChange()) return result;
    } else if (stopEvent_.wait(result < 0 ? kRetryMs : 0)) {
      return result;
    }
    // A retry asked for while this pass runs is answered by the pass itself.
    retryEvent_.reset();
    ++passCount_;
    PostDiskMessage(events_, kMsgReadingDrive, kDiskEventDrive, 0, 0, {result});
    Report({.stage = TPassStage::Started, .pass = passCount_, .result = result});
    Reset();
    if (!AwaitVolume()) return 0;
    bool restart = false;
    result = Attempt(restart);
    if (!restart) return result;
  }
}

void TArcDisk::Reset() {
  ClearReady();
  unread_.CancelRetry();
  // The channels keep their needs-scan flags: the new pass's scan finds them again.
  toRebuild_.clear();
  fragments_.reset();
  cleaner_.reset();
  scanner_.reset();
  scanner_ = std::make_unique<TDiskScaner>(database_, events_, options_.scanPause);
  cleaner_ = std::make_unique<TDiskCleaner>(database_, options_.keepFreeKb, events_);
  fragments_ = std::make_unique<TArcFragments>(database_);
}

bool TArcDisk::AwaitVolume() {
  for (bool reported = false; ReadVolume() != 1; reported = true) {
    if (!reported) PostDiskMessage(events_, kMsgDriveMissing, kDiskEventDrive, 0, 0);
    if (stopEvent_.wait(kVolumeRetryMs)) return false;
  }
  return true;
}

bool TArcDisk::AwaitVolumeChange() {
  Report({.stage = TPassStage::VolumeWait, .pass = passCount_});
  const uint32_t serial = volumeSerial_;
  const uint32_t clusterSize = clusterSize_;
  platform::Event* const waits[] = {&stopEvent_, &retryEvent_};
  for (;;) {
    const int which = platform::WaitForAny(waits, kRetryMs);
    if (which == 0) return false;
    if (which == 1) return true;
    // Quietly: the next pass says what it finds.
    if (ReadVolume() != 1 || volumeSerial_ != serial || clusterSize_ != clusterSize) return true;
  }
}

int32_t TArcDisk::Attempt(bool& restart) {
  restart = true;
  const int32_t opened = database_.Open(drive_ + std::string(kArchiveRootFolder), clusterSize_, *this, paths_,
                                        lockPort_, ownIp_, ownServerName_, volumeSerial_);
  DIAG_ASSERT_MSG(!IsReady(), "TArcDisk: the disk was ready while its database opened");
  if (opened != 0) {
    DIAG_ASSERT_MSG(opened < 0, "TArcDisk: the database answered a positive code at open");
    CloseDatabase(opened);
    return opened;
  }
  const bool scanned = database_.ScanCount() != 0;
  if (scanned) {
    const int32_t result = Scan();
    if (result == kResultStopped) {
      restart = false;
      return result;
    }
    if (result < 0) {
      CloseDatabase(result);
      return result;
    }
  } else {
    cleaner_->Start(drive_, paths_);
  }
  if (scanned) TakeUnreadFolders();
  const bool incomplete = scanned && scanner_->Incomplete();
  scanner_.reset();
  const int32_t cleaned = cleaner_->Step();
  if (cleaned < 0) {
    CloseDatabase(cleaned);
    return cleaned;
  }
  SetReady();
  ReportAvailable(scanned, incomplete, cleaner_->KbDeleted());
  return Serve(restart);
}

void TArcDisk::TakeUnreadFolders() {
  unread_.Take(scanner_->UnreadFolders(), scanner_->Incomplete(), clock_.NowMs(), events_);
}

void TArcDisk::ReportAvailable(bool scanned, bool incomplete, uint64_t cleanerKbDeleted) {
  PostDiskMessage(events_, kMsgDiskAvailable, kDiskEventAvailable, 0, 0);
  Report({.stage = TPassStage::Available,
          .pass = passCount_,
          .scanned = scanned,
          .cleanerKbDeleted = cleanerKbDeleted,
          .incomplete = incomplete,
          .unreadFolders = unread_.Names()});
}

int32_t TArcDisk::Scan() {
  BeginScan();
  int32_t result = 0;
  do {
    if (stopEvent_.wait(0)) return kResultStopped;
    result = ScanSlice();
  } while (result == 0);
  return result;
}

void TArcDisk::BeginScan() {
  PostDiskMessage(events_, kMsgScanStarting, kDiskEventScanStarted, 0, 0);
  scanner_->Start(drive_, paths_);
  datesListed_ = false;
}

int32_t TArcDisk::ScanSlice() {
  if (!datesListed_) {
    if (scanner_->ScanDates() == 0) return 0;
    datesListed_ = true;
    cleaner_->Start(drive_, paths_);
    return 0;
  }
  const int32_t result = scanner_->ScanStep();
  // One cleaner step after each scan step, so that space is freed during a long scan.
  if (result == 0) return std::min(cleaner_->Step(), 0);
  if (result > 0) PostDiskMessage(events_, kMsgScanFinished, kDiskEventScanFinished, 0, 0);
  return result;
}

int32_t TArcDisk::Serve(bool& restart) {
  platform::Event* const waits[] = {&stopEvent_, &fragments_->Event()};
  // A folder read again: the channels that waited for it are scanned in
  // place, a slice at a time between two answers, so that no answer waits
  // for the scan.
  bool rescanWanted = false;
  bool rescanning = false;
  for (;;) {
    if (!rescanWanted && !rescanning && clock_.NowMs() >= unread_.DueMs()) rescanWanted = RetryUnreadFolders();
    if (rescanWanted || rescanning) {
      if (fragments_->Settled()) {
        int32_t result = 0;
        if (rescanWanted) {
          rescanWanted = false;
          rescanning = true;
          result = BeginRescan();
        } else if ((result = ScanSlice()) > 0) {
          rescanning = false;
          result = FinishRescan();
        }
        if (result < 0) return EndServing(restart, result);
        // A request that came meanwhile is answered before the next slice.
        if (stopEvent_.wait(0)) return EndServing(restart, kResultStopped);
        if (!fragments_->Event().wait(0)) continue;
      } else {
        // The GUI side's close of the open day request wakes the worker.
        fragments_->WakeWhenSettled();
      }
    }
    uint64_t deadline = rescanWanted || rescanning ? TWorkerClock::kNever : unread_.DueMs();
    if (!unread_.PostReports(events_)) {
      deadline = std::min(deadline, clock_.NowMs() + TUnreadFolders::kReportRetryMs);
    }
    const int which = clock_.WaitUntil(waits, deadline);
    if (which == 0) return EndServing(restart, kResultStopped);
    if (which != 1) continue;
    fragments_->Event().reset();
    const int32_t served = fragments_->Serve();
    if (served == TArcFragments::kRebuildDue) {
      const std::vector<int32_t> channels = fragments_->TakeChannelsToRebuild();
      // Without known paths no pass may scan the disk: emptied channels would
      // leave it unused. They are served as they are, the bad records left out.
      if (database_.PathsKnown() == 0) continue;
      ClearReady();
      const int32_t dropped = DropForScan(channels);
      // The next pass begins at once and scans the channels.
      CloseDatabase(dropped);
      return dropped;
    }
    if (served < 0) return EndServing(restart, served);
  }
}

int32_t TArcDisk::EndServing(bool& restart, int32_t result) {
  ClearReady();
  // The channels not scanned in full keep their flags through a close.
  CloseDatabase(result);
  restart = result != kResultStopped;
  return result;
}

bool TArcDisk::RetryUnreadFolders() {
  std::vector<TUnreadFolder> read;
  const bool rescan = unread_.Retry(clock_.NowMs(), events_, read);
  for (const TUnreadFolder& folder : read) {
    if (folder.dayStart != 0) NoteDateRead(folder);
  }
  const std::vector<std::string> unread = unread_.Names();
  Report({.stage = TPassStage::FolderRetry,
          .pass = passCount_,
          .result = static_cast<int32_t>(unread.size()),
          .scanned = rescan,
          .unreadFolders = unread});
  return rescan;
}

void TArcDisk::NoteDateRead(const TUnreadFolder& folder) {
  std::vector<platform::FindData> entries;
  if (platform::ListFolder(folder.pattern, entries) != platform::ERROR_SUCCESS) return;
  const uint32_t day = ArcTimeToDay(folder.dayStart);
  for (const platform::FindData& entry : entries) {
    const int32_t channel = entry.isDirectory ? CameraFolderChannel(entry.name) : -1;
    ArcTime newest = 0;
    if (channel < 0 || database_.GetLastTime(channel, newest) == 0) continue;
    // Records are only ever added after the newest: a channel that took
    // later files while the folder could not be read is built anew.
    if (newest >= folder.dayStart && !database_.HasDay(channel, day) &&
        std::find(toRebuild_.begin(), toRebuild_.end(), channel) == toRebuild_.end()) {
      toRebuild_.push_back(channel);
    }
  }
}

int32_t TArcDisk::BeginRescan() {
  // Only the channels that waited still need a scan; the disk stays
  // available, since the GUI side reaches the database only through
  // answers given here.
  const int32_t dropped = DropForScan(toRebuild_);
  toRebuild_.clear();
  if (dropped != 0) return dropped;
  scanner_ = std::make_unique<TDiskScaner>(database_, events_, options_.scanPause);
  BeginScan();
  return 0;
}

int32_t TArcDisk::FinishRescan() {
  TakeUnreadFolders();
  const bool incomplete = scanner_->Incomplete();
  scanner_.reset();
  // The servers ask again for the channels, which may have new days.
  ReportAvailable(true, incomplete, 0);
  return 0;
}

int32_t TArcDisk::DropForScan(const std::vector<int32_t>& channels) {
  for (const int32_t channel : channels) {
    const int32_t result = database_.DropChannelRecords(channel, paths_);
    if (result != 0) return result;
  }
  return 0;
}

void TArcDisk::CloseDatabase(int32_t code) {
  const bool wasOpen = database_.IsOpen();
  const int32_t closed = database_.Close(code);
  if (!wasOpen) return;
  databaseWasOpen_ = true;
  lastCloseResult_ = closed;
}

}  // namespace korvane
