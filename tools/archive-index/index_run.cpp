#include "index_run.h"

#include <unistd.h>

#include <memory>
#include <mutex>

#include "catalogue/database_library.h"
#include "catalogue/program_texts.h"
#include "diagnostics/diag_bridge.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/window.h"
#include "private_drive_map.h"

namespace archive_index {
namespace {

// The tool holds the database from this host, with no release receiver.
constexpr uint32_t kLoopbackIp = 0x7F000001;
constexpr uint16_t kNoReleasePort = 0;
constexpr uint32_t kPumpMs = 50;

// What the worker reported, shared with its thread (which may outlive a run
// when it is abandoned).
struct WorkerState {
  std::mutex lock;
  int passes = 0;  // passes begun, opens retried, waits for the volume and folder retries, over all runs
  // The last wait the worker reported: a retried open or a wait for the volume.
  korvane::TPassStage lastWait = korvane::TPassStage::Started;
  // Since when the worker waits for the volume to change; 0 = it does not.
  uint64_t volumeWaitSince = 0;
  bool available = false;
  korvane::TPassReport availableReport;
  // The folders the worker could not list, as it last said.
  std::vector<std::string> unreadFolders;
  bool stopped = false;
  korvane::TPassReport stoppedReport;
};

enum class Next { Finish, Again, GiveUp };

// Why a run that gave up found the disk unavailable, from the worker's last wait.
std::string WhyUnavailable(korvane::TPassStage stage) {
  switch (stage) {
    case korvane::TPassStage::VolumeWait:
      return "the database was made for another cluster size and the disk waits for the volume to change";
    case korvane::TPassStage::OpenRetry:
      return "the database cannot be opened yet and the disk tries again";
    default:
      return "the disk did not become available";
  }
}

// The folders as the host names them, when it can.
std::string FolderList(const std::vector<std::string>& folders) {
  std::string list;
  for (const std::string& folder : folders) {
    if (!list.empty()) list += ", ";
    list += platform::ResolvePath(folder).value_or(folder);
  }
  return list;
}

std::string NotComplete(const std::vector<std::string>& folders) {
  return "the scan is not complete: it could not read " + FolderList(folders);
}

std::string EventLine(const korvane::TDiskEvent& event) {
  return "event " + std::to_string(event.kind) + " " + std::to_string(event.code) + " " + event.text;
}

}  // namespace

EngineBinding::EngineBinding() {
  LoadDiagLibrary();
  korvane::FillProgramTexts();
  ok_ = korvane::LoadDatabaseLibrary() == 1;
}

EngineBinding::~EngineBinding() {
  korvane::FreeDatabaseLibrary();
  FreeDiagLibrary();
}

std::string OwnServerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "LOCALHOST";
  return platform::AnsiUpperCase(name);
}

IndexResult RunIndex(const PrivateDriveMap& drive, const IndexOptions& options, const LineSink& out,
                     const LineSink& err) {
  IndexResult result;
  korvane::TArcDisk* current = nullptr;
  const auto drainEvents = [&] {
    if (current == nullptr) return;
    while (std::unique_ptr<korvane::TDiskEvent> event = current->PopEvent()) {
      out(EventLine(*event));
      current->ReleaseEvent(std::move(event));
    }
  };
  const platform::HWND window = platform::CreateMessageWindow(
      [&](platform::HWND, uint32_t message, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
        if (message == korvane::WM_DISK_EVENT) drainEvents();
        return 0;
      });
  const auto state = std::make_shared<WorkerState>();
  const auto interrupted = [&] { return options.interrupted != nullptr && options.interrupted->load(); };
  const std::string server = OwnServerName();
  const uint64_t runStarted = platform::MonotonicMs();
  const auto elapsedMs = [&] { return platform::MonotonicMs() - runStarted; };
  std::string limitReached;
  std::string notComplete;

  for (Next next = Next::Again; next == Next::Again;) {
    {
      std::lock_guard hold(state->lock);
      state->available = state->stopped = false;
    }
    korvane::TArcDiskOptions diskOptions;
    diskOptions.keepFreeKb = options.keepFreeKb;
    diskOptions.scanPause = options.scanPause;
    diskOptions.passObserver = [state, observer = options.passObserver](const korvane::TPassReport& report) {
      {
        std::lock_guard hold(state->lock);
        if (report.stage == korvane::TPassStage::OpenRetry || report.stage == korvane::TPassStage::VolumeWait) {
          state->lastWait = report.stage;
        }
        state->volumeWaitSince = report.stage == korvane::TPassStage::VolumeWait ? platform::MonotonicMs() : 0;
        switch (report.stage) {
          case korvane::TPassStage::Started:
          case korvane::TPassStage::OpenRetry:
          case korvane::TPassStage::VolumeWait:
            ++state->passes;
            break;
          case korvane::TPassStage::FolderRetry:
            ++state->passes;
            state->unreadFolders = report.unreadFolders;
            // A folder reads: the scan in place that follows says, when
            // available again, whether the scan is complete.
            if (report.scanned) state->available = false;
            break;
          case korvane::TPassStage::Available:
            state->available = true;
            state->availableReport = report;
            state->unreadFolders = report.unreadFolders;
            break;
          case korvane::TPassStage::Stopped:
            state->stopped = true;
            state->stoppedReport = report;
            break;
        }
      }
      if (observer) observer(report);
    };
    korvane::TArcDiskPtr disk = korvane::TArcDisk::Create(drive.drive(), window, server, kLoopbackIp,
                                                          kNoReleasePort, 1, std::move(diskOptions));
    current = disk.get();
    if (disk == nullptr || disk->Start(drive.drive() + "\\Korvane\\", {}) != 1) {
      err("the disk worker did not start");
      break;
    }
    while (true) {
      platform::WaitMessageAndPump(kPumpMs);
      drainEvents();
      std::lock_guard hold(state->lock);
      result.passes = state->passes;
      // The worker has begun the pass after the last one allowed: the limit's passes are over.
      if (options.passes > 0 && state->passes > options.passes) {
        limitReached = "gave up after " + std::to_string(options.passes) + " passes";
      } else if (options.seconds > 0 && elapsedMs() >= uint64_t{options.seconds} * 1000) {
        limitReached = "gave up after " + std::to_string(options.seconds) + " s (" + std::to_string(state->passes) +
                       " passes)";
      }
      const bool incomplete = state->available && state->availableReport.incomplete;
      if (interrupted() || !limitReached.empty()) {
        if (!limitReached.empty()) {
          limitReached += ": " + (incomplete ? NotComplete(state->unreadFolders) : WhyUnavailable(state->lastWait));
        }
        next = Next::GiveUp;
        break;
      }
      if (state->available) {
        const bool cleaned = state->availableReport.cleanerKbDeleted == 0;
        const bool lastPass = options.passes > 0 && state->passes >= options.passes;
        // The serving worker lists the folders again itself, and scans what waited for them.
        if (incomplete && cleaned && !lastPass) continue;
        result.finished = cleaned && !incomplete;
        next = result.finished || lastPass ? Next::Finish : Next::Again;
        if (next == Next::Finish && incomplete) notComplete = NotComplete(state->unreadFolders);
        break;
      }
      // Nothing here changes the volume: the run asks again as the user's refresh does.
      const uint64_t waitedMs = state->volumeWaitSince != 0 ? platform::MonotonicMs() - state->volumeWaitSince : 0;
      if (waitedMs >= korvane::TArcDisk::kRetryMs) {
        state->volumeWaitSince = 0;
        disk->Retry();
      }
    }
    bool listed = true;
    if (next == Next::Finish) {
      const uint64_t started = platform::MonotonicMs();
      std::string error;
      listed = ListChannels(*disk, result.channels, error);
      result.listingMs = platform::MonotonicMs() - started;
      if (!listed) err("listing the channels failed: " + error);
      for (const ChannelSummary& channel : result.channels) out(ChannelLine(channel));
    }
    const int32_t stop = disk->Stop(true);
    drainEvents();
    if (stop != 1) {
      err("the disk worker did not stop in time");
      break;
    }
    current = nullptr;
    disk.reset();
    std::lock_guard hold(state->lock);
    const korvane::TPassReport& end = state->stoppedReport;
    const bool closedCleanly = state->stopped && end.databaseWasOpen && end.closeResult == 0 &&
                               end.result == korvane::kResultStopped;
    if (!limitReached.empty()) err(limitReached);
    if (next != Next::Finish) continue;
    if (!closedCleanly) err("the database was not closed cleanly");
    if (!notComplete.empty()) err(notComplete);
    if (listed && closedCleanly && notComplete.empty()) result.exitStatus = 0;
  }
  if (interrupted()) err("interrupted");
  platform::DestroyWindow(window);
  return result;
}

}  // namespace archive_index
