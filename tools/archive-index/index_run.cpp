#include "index_run.h"

#include <unistd.h>

#include <memory>
#include <mutex>

#include "catalogue/database_library.h"
#include "catalogue/program_texts.h"
#include "diagnostics/diag_bridge.h"
#include "platform/clock.h"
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
  int passes = 0;  // passes begun and opens retried, over all runs
  bool available = false;
  korvane::TPassReport availableReport;
  bool stopped = false;
  korvane::TPassReport stoppedReport;
};

enum class Next { Finish, Again, GiveUp };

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
        switch (report.stage) {
          case korvane::TPassStage::Started:
          case korvane::TPassStage::OpenRetry:
          case korvane::TPassStage::VolumeWait:
            ++state->passes;
            break;
          case korvane::TPassStage::Available:
            state->available = true;
            state->availableReport = report;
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
      const bool limitReached = options.passes > 0 && state->passes >= options.passes;
      if (interrupted() || (options.passes > 0 && state->passes > options.passes)) {
        next = Next::GiveUp;
        break;
      }
      if (state->available) {
        result.finished = state->availableReport.cleanerKbDeleted == 0;
        next = result.finished || limitReached ? Next::Finish : Next::Again;
        break;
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
    if (next == Next::GiveUp && !interrupted()) {
      err("gave up after " + std::to_string(state->passes) + " passes: the disk did not become available");
    }
    if (next != Next::Finish) continue;
    if (!closedCleanly) err("the database was not closed cleanly");
    if (listed && closedCleanly) result.exitStatus = 0;
  }
  if (interrupted()) err("interrupted");
  platform::DestroyWindow(window);
  return result;
}

}  // namespace archive_index
