// The monitor's life: the dialog and its drive tabs, start and stop, the
// drives found, attached, waiting for an owner and released, and its
// window's messages.
#include "catalogue/arhive_monitor.h"

#include <QDialog>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <utility>

#include "arhive_dialog.h"
#include "catalogue/config.h"
#include "catalogue/database_library.h"
#include "diagnostics/diag_bridge.h"
#include "drive_owner.h"
#include "platform/drives.h"
#include "platform/text.h"
#include "state_icons.h"

namespace korvane {

namespace {

// Probing starts here and ProbeDrive refuses lower indexes, so A: and B: are never attached.
constexpr int32_t kFirstProbedDrive = 2;  // C:

std::string DriveText(int32_t driveIndex) { return std::string(1, static_cast<char>('A' + driveIndex)) + ":"; }

// Looks at the first character only, in either case: "c:" and "C:" both give 2. Other characters
// give numbers outside the letters, so the caller has to check the range. The cast is needed
// because toupper is undefined for negative values.
int32_t DriveIndexOf(const std::string& drive) {
  return drive.empty() ? -1 : std::toupper(static_cast<unsigned char>(drive.front())) - 'A';
}

}  // namespace

TArhiveMonitor::TArhiveMonitor(platform::HWND mainWindow, const TConfig& config, TArhiveMonitorOptions options)
    : mainWindow_(mainWindow), config_(config), options_(std::move(options)) {
  // The handler captures this, so the monitor must stay at its address while the window exists.
  window_ = platform::CreateMessageWindow(
      [this](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
        return HandleMessage(message, wParam, lParam);
      },
      "TArhiveMonitor");
  BuildDialog();
}

TArhiveMonitor::~TArhiveMonitor() {
  // Goes first, so that no message reaches HandleMessage while the members it uses are taken down.
  platform::DestroyWindow(window_);
  watcher_.reset();
  receiver_.reset();
  // The sheets belong to the records, not to the servers' tabs that go next.
  for (TDriveTab& tab : driveTabs_) {
    if (tab.tabSheet != nullptr) HideDriveTab(tab, parking_);
  }
  servers_.clear();
  // Must be last: the servers' tabs sit in its page control, and parking_ is its child.
  delete dialog_;
}

void TArhiveMonitor::BuildDialog() {
  auto* dialog = new ArhiveDialog([this] { OnActivate(); });
  dialog_ = dialog;
  serversPages_ = dialog->ServersPageControl();
  // A hidden parent for the drive sheets that are in no server's pages; sheets start here and
  // return here when their drive goes.
  parking_ = new QWidget(dialog_);
  parking_->hide();
  for (int32_t index = 0; index < kDriveTabRecords; ++index) {
    TDriveTab& tab = driveTabs_[static_cast<size_t>(index)];
    tab.driveIndex = index;
    // There may be more records than drive letters; the surplus ones get their index but no sheet.
    if (index < kDriveLetters) CreateDriveTabSheet(tab, parking_);
  }
}

TDBUdpSenders TArhiveMonitor::ReleaseSenders() const {
  // Senders given in the options replace the configured ones entirely; the setting is then not
  // read.
  if (options_.udpSenders) return *options_.udpSenders;
  std::vector<std::string> refused;
  // A bad entry is reported and dropped while the good ones stay in force. If none is left,
  // FromSetting falls back to this computer.
  TDBUdpSenders senders = TDBUdpSenders::FromSetting(config_.GetReleaseSenders(), &refused);
  for (const std::string& entry : refused) {
    DiagOutputLine(("TArhiveMonitor.Start:: Release senders: \"" + entry + "\" is no address or subnet").c_str());
  }
  return senders;
}

int32_t TArhiveMonitor::Start() {
  TDBUdpSenders senders = ReleaseSenders();
  DiagOutputLine(("TArhiveMonitor.Start:: Drive release requests are obeyed from " + senders.Describe()).c_str());
  receiver_ = std::make_unique<TDBUdpServer>(window_, receiverStarted_, std::move(senders));
  hostName_ = platform::HostName();
  localIp_ = hostName_.empty() ? platform::kLoopbackAddress : platform::HostIPv4Address();
  // Without a host name the start ends here, before the library, the timer and the first probe;
  // the receiver already exists by then and is ended by Stop.
  if (hostName_.empty()) return -1;
  const int32_t loaded = LoadDatabaseLibrary();
  if (loaded < 0) {
    DIAG_ASSERT_MSG(false, "TArhiveMonitor.Start: the database engine is missing");
    return loaded;
  }
  // The port may be read only after the receiver has signalled its start. It must also be known
  // before the first probe, because each server gets it when FindOrCreateServer starts it.
  receiverStarted_.wait(platform::kInfinite);
  udpPort_ = receiver_->Port();
  platform::SetTimer(window_, kRetryTimerId, kRetryTimerMs);
  if (options_.driveWatchMs > 0) {
    // Made before the probe, so that no drive arriving meanwhile goes unseen.
    watcher_ = std::make_unique<platform::DriveChangeWatcher>(platform::PostDriveChangesTo(window_));
    watcher_->start(options_.driveWatchMs);
  }
  ProbeDrives(platform::GetLogicalDrives());
  return loaded;
}

int32_t TArhiveMonitor::Stop() {
  // What could bring new work ends first: release requests, drive changes, then the retry timer.
  // The servers stop after that, and the database library is freed last. The server objects stay
  // in the list until the destructor.
  if (receiver_ != nullptr) receiver_->Stop();
  receiver_.reset();
  if (watcher_ != nullptr) watcher_->stop();
  watcher_.reset();
  platform::KillTimer(window_, kRetryTimerId);
  // By index: stopping processes messages, and nothing may hold the list meanwhile.
  for (size_t i = 0; i < servers_.size(); ++i) DIAG_ASSERT(servers_[i]->Stop() >= 0);
  const int32_t freed = FreeDatabaseLibrary();
  DIAG_ASSERT(freed >= 0);
  return freed;
}

int32_t TArhiveMonitor::Refresh() {
  // An attached drive whose database waits for its volume to be described otherwise tries again.
  for (size_t i = 0; i < servers_.size(); ++i) servers_[i]->RetryDrives();
  // Drives that are attached or waiting are skipped by ProbeDrive, so calling this repeatedly
  // attaches nothing twice.
  ProbeDrives(platform::GetLogicalDrives());
  return 1;
}

void TArhiveMonitor::ProbeDrives(uint32_t mask) {
  for (int32_t index = kFirstProbedDrive; index < kDriveLetters; ++index) {
    // Bit 0 stands for A:, so a mask of 0x0C probes C: and D:.
    if ((mask & (1u << index)) != 0) ProbeDrive(DriveText(index));
  }
}

TArcServer* TArhiveMonitor::FindServer(std::string_view serverName) const {
  for (const auto& server : servers_) {
    if (platform::SameTextIgnoreCase(server->GetName(), serverName)) return server.get();
  }
  return nullptr;
}

TArcServer* TArhiveMonitor::FindLastServer(std::string_view serverName) const {
  // servers_ grows at its end, so of several servers with the same name this gives the newest,
  // where FindServer gives the oldest.
  for (auto it = servers_.rbegin(); it != servers_.rend(); ++it) {
    if (platform::SameTextIgnoreCase((*it)->GetName(), serverName)) return it->get();
  }
  return nullptr;
}

TArcServer* TArhiveMonitor::ServerWithDrive(const std::string& drive) const {
  for (const auto& server : servers_) {
    if (server->HasDrive(drive)) return server.get();
  }
  return nullptr;
}

// Answers -1 when the drive is already attached, waiting or being released, and 1 otherwise. A 1
// does not mean success: a drive without an owner or one that failed to attach gives it too.
int32_t TArhiveMonitor::ProbeDrive(const std::string& drive) {
  const int32_t index = DriveIndexOf(drive);
  if (index < kFirstProbedDrive || index >= kDriveLetters) {
    DIAG_ASSERT_MSG(false, "TArhiveMonitor: a drive without tab was probed");
    return 1;
  }
  if (platform::GetDriveType(static_cast<char>('A' + index)) == platform::DriveType::CdRom) return 1;
  const bool waiting = std::any_of(retryDrives_.begin(), retryDrives_.end(), [&](const std::string& listed) {
    return platform::SameTextIgnoreCase(listed, drive);
  });
  if (releasing_[static_cast<size_t>(index)]) {
    // The drive came back while its release runs: probed once that has ended.
    arrivedWhileReleasing_[static_cast<size_t>(index)] = true;
    return -1;
  }
  // Keeps a drive from being listed for retry twice or attached to two servers.
  if (waiting || ServerWithDrive(drive) != nullptr) return -1;
  const std::optional<std::string> owner = ReadDriveOwner(drive);
  // No owner could be read yet: the drive waits in the list, and the retry timer probes it again.
  if (!owner) {
    retryDrives_.push_back(drive);
    return 1;
  }
  TArcServer* server = FindOrCreateServer(*owner);
  // This drive is not put on the retry list, so it is tried again only by a later Refresh or
  // arrival.
  if (server == nullptr) {
    DiagOutputLine(("TArhiveMonitor: no server for " + drive + " of " + *owner).c_str());
    DIAG_ASSERT_MSG(false, "TArhiveMonitor: no server for a drive");
    return 1;
  }
  TDriveTab& tab = driveTabs_[static_cast<size_t>(index)];
  // Shown before attaching, so that AttachDrive gets a tab that already sits in its server's
  // pages; the failure branch below has to undo this.
  ShowDriveTab(tab, server->DrivePages(), window_);
  const int32_t attached = server->AttachDrive(drive, tab);
  if (attached < 1) {
    DiagOutputLine1(("TArhiveMonitor: attaching " + drive + " answered %d").c_str(), attached);
    DIAG_ASSERT_MSG(false, "TArhiveMonitor: a drive could not be attached");
    // No worker stands behind the tab: nothing would ever take it away.
    if (!server->HasDrive(drive)) HideDriveTab(tab, parking_);
  }
  return 1;
}

TArcServer* TArhiveMonitor::FindOrCreateServer(const std::string& owner) {
  if (TArcServer* server = FindServer(owner)) return server;
  auto server = std::make_unique<TArcServer>(
      window_, owner, config_, [this](int32_t driveIndex) { ReleaseDrive(driveIndex); }, options_.arhive);
  // The server joins the list and gets its tab only after a successful start; a failed one is
  // destroyed on return and leaves no trace in either.
  if (server->Start(localIp_, udpPort_) < 0) return nullptr;
  TArcServer* started = server.get();
  servers_.push_back(std::move(server));
  // Taken after the server was added, so that the tab's position equals the server's place in
  // servers_.
  const int position = static_cast<int>(servers_.size()) - 1;
  serversPages_->insertTab(position, started->ServerTab(), StateIcon(kImageServer), QString::fromStdString(owner));
  return started;
}

bool TArhiveMonitor::RemoveRetryDrive(const std::string& drive) {
  const auto found = std::find_if(retryDrives_.begin(), retryDrives_.end(), [&](const std::string& listed) {
    return platform::SameTextIgnoreCase(listed, drive);
  });
  if (found == retryDrives_.end()) return false;
  retryDrives_.erase(found);
  return true;
}

void TArhiveMonitor::ReleaseDrive(int32_t driveIndex) {
  // The index can come from another program's message. Limiting it to 32 bits also keeps the shift
  // of 1u below defined.
  if (driveIndex < 0 || driveIndex >= 32) return;
  const std::string drive = DriveText(driveIndex);
  if (driveIndex >= kDriveLetters) {
    RemoveRetryDrive(drive);
    return;
  }
  const auto slot = static_cast<size_t>(driveIndex);
  if (releasing_[slot]) {
    // Gone again after it came back: the running release stands.
    arrivedWhileReleasing_[slot] = false;
    return;
  }
  TArcServer* server = ServerWithDrive(drive);
  // Not attached, so at most it waits for an owner; taking it off the list ends the probing.
  if (server == nullptr) {
    RemoveRetryDrive(drive);
    return;
  }
  // The release processes messages: another release or a probe of this
  // drive meanwhile must leave it to this one.
  releasing_[slot] = true;
  arrivedWhileReleasing_[slot] = false;
  TDriveTab& tab = driveTabs_[slot];
  const int32_t released = server->ReleaseDrive(drive, tab);
  DIAG_ASSERT(released >= 0);
  // The tab is parked after the server has let go of the drive, because the release is still given
  // the tab.
  HideDriveTab(tab, parking_);
  // Cleared before the probe below, which would otherwise just note another arrival and return.
  releasing_[slot] = false;
  // Say E:, index 4, returns during its release: ProbeDrive sets the flag and answers -1. Here the
  // flag is read and reset in one step, and if bit 4 of the current drives is still set, the drive
  // is probed anew.
  if (std::exchange(arrivedWhileReleasing_[slot], false) && (platform::GetLogicalDrives() & (1u << driveIndex)) != 0) {
    ProbeDrive(drive);
  }
}

void TArhiveMonitor::OnRetryTimer() {
  std::vector<std::string> waiting;
  // The list must be empty before probing: ProbeDrive skips a drive it finds listed, and it
  // appends those still without an owner, which would break a loop over the list itself.
  waiting.swap(retryDrives_);
  for (const std::string& drive : waiting) ProbeDrive(drive);
}

void TArhiveMonitor::OnActivate() {
  // By index, so that a server added during a refresh does not invalidate the loop.
  for (size_t i = 0; i < servers_.size(); ++i) servers_[i]->RefreshFolders();
}

platform::LRESULT TArhiveMonitor::OnDeviceChange(platform::WPARAM wParam, platform::LPARAM lParam, bool& handled) {
  handled = false;
  const auto* header = reinterpret_cast<const platform::DEV_BROADCAST_HDR*>(lParam);
  // Handles volume notices alone; the notices for held drive handles go to the servers' windows.
  // The type must be known before the cast to DEV_BROADCAST_VOLUME.
  if ((wParam != platform::DBT_DEVICEARRIVAL && wParam != platform::DBT_DEVICEREMOVECOMPLETE) || header == nullptr ||
      header->dbch_devicetype != platform::DBT_DEVTYP_VOLUME) {
    return 0;
  }
  handled = true;
  const uint32_t mask = reinterpret_cast<const platform::DEV_BROADCAST_VOLUME*>(lParam)->dbcv_unitmask;
  if (wParam == platform::DBT_DEVICEARRIVAL) {
    ProbeDrives(mask);
  } else {
    // Runs through the whole mask, beyond the letters, unlike the arrivals; ReleaseDrive merely
    // clears the retry list for such indexes.
    for (int32_t index = kFirstProbedDrive; index < 32; ++index) {
      if ((mask & (1u << index)) != 0) ReleaseDrive(index);
    }
  }
  return 1;
}

void TArhiveMonitor::ForwardToMainWindow(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  // SendMessage returns only after the main window has handled the message, so pointers in the
  // parameters need to live no longer than this call. The main window has to answer nonzero.
  const platform::LRESULT result = platform::SendMessage(mainWindow_, message, wParam, lParam);
  DIAG_ASSERT_MSG(result != 0, "TArhiveMonitor: the main window did not take a monitor message");
}

// The servers' messages are renamed one to one for the main window, with both parameters
// unchanged.
platform::LRESULT TArhiveMonitor::HandleMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  switch (message) {
    case WM_SRV_CHANNEL:
      ForwardToMainWindow(WM_MON_CHANNEL, wParam, lParam);
      return 1;
    case WM_SRV_FRAGMENTS:
      ForwardToMainWindow(WM_MON_FRAGMENTS, wParam, lParam);
      return 1;
    case WM_SRV_SEARCH:
      ForwardToMainWindow(WM_MON_SEARCH, wParam, lParam);
      return 1;
    case WM_MON_RELEASE_DRIVE:
      // Another program wants to hold the drive: one attached here is let
      // go, and one waiting for an owner is no longer probed, so that this
      // program does not contend for it.
      ReleaseDrive(static_cast<int32_t>(lParam));
      return 1;
    case platform::WM_DEVICECHANGE: {
      bool handled = false;
      const platform::LRESULT result = OnDeviceChange(wParam, lParam, handled);
      return handled ? result : 0;
    }
    case platform::WM_TIMER:
      if (wParam == kRetryTimerId) OnRetryTimer();
      return 0;
    default:
      return 0;
  }
}

}  // namespace korvane
