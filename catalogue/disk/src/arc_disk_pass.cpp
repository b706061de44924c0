// TArcDisk's worker thread: its passes over the disk.
#include <exception>
#include <string>

#include "catalogue/arc_disk.h"
#include "catalogue/arc_fragments.h"
#include "catalogue/disk_cleaner.h"
#include "catalogue/disk_message.h"
#include "catalogue/disk_scanner.h"
#include "diagnostics/diag_bridge.h"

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
  // Folders the scan could not list are scanned again by the next pass.
  const bool rescanDue = scanned && scanner_->Incomplete();
  scanner_.reset();
  const int32_t cleaned = cleaner_->Step();
  if (cleaned < 0) {
    CloseDatabase(cleaned);
    return cleaned;
  }
  SetReady();
  PostDiskMessage(events_, kMsgDiskAvailable, kDiskEventAvailable, 0, 0);
  Report({.stage = TPassStage::Available,
          .pass = passCount_,
          .scanned = scanned,
          .cleanerKbDeleted = cleaner_->KbDeleted()});
  return Serve(restart, rescanDue);
}

int32_t TArcDisk::Scan() {
  PostDiskMessage(events_, kMsgScanStarting, kDiskEventScanStarted, 0, 0);
  scanner_->Start(drive_, paths_);
  do {
    if (stopEvent_.wait(0)) return kResultStopped;
  } while (scanner_->ScanDates() == 0);
  cleaner_->Start(drive_, paths_);
  // One cleaner step after each scan step, so that space is freed during a long scan.
  int32_t result = 0;
  do {
    if (stopEvent_.wait(0)) return kResultStopped;
    result = scanner_->ScanStep();
    if (result != 0) break;
    result = cleaner_->Step();
  } while (result >= 0);
  if (result < 0) return result;
  PostDiskMessage(events_, kMsgScanFinished, kDiskEventScanFinished, 0, 0);
  return result;
}

int32_t TArcDisk::Serve(bool& restart, bool rescanDue) {
  platform::Event* const waits[] = {&stopEvent_, &fragments_->Event()};
  for (;;) {
    const int which = clock_.WaitUntil(waits, rescanDue ? clock_.NowMs() + kRetryMs : TWorkerClock::kNever);
    if (which == 0) {
      ClearReady();
      CloseDatabase(kResultStopped);
      restart = false;
      return kResultStopped;
    }
    // Between requests, so that nothing the GUI side waits for is lost with the pass.
    if (which != 1 && rescanDue && fragments_->Idle()) {
      ClearReady();
      // The channels not scanned in full keep their flags through this close.
      CloseDatabase(0);
      return 0;
    }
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
    if (served < 0) {
      ClearReady();
      CloseDatabase(served);
      return served;
    }
  }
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
