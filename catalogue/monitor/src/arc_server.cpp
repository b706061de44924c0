#include "catalogue/arc_server.h"

#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "catalogue/config.h"
#include "common/channel.h"
#include "diagnostics/diag_bridge.h"
#include "platform/text.h"

namespace korvane {

namespace {

int32_t DriveIndexOf(std::string_view drive) {
  if (drive.empty()) return -1;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.front())));
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

bool ValidChannel(int32_t channelIndex) { return channelIndex >= 0 && channelIndex < kMaxChannels; }

}  // namespace

TArcServer::TArcServer(platform::HWND monitorWindow, std::string serverName, const TConfig& config,
                       ReleaseRequest releaseRequest, TArhiveOptions options)
    : serverName_(std::move(serverName)),
      monitorWindow_(monitorWindow),
      config_(config),
      releaseRequest_(std::move(releaseRequest)),
      options_(std::move(options)) {
  serverTab_ = new QWidget;
  auto* layout = new QVBoxLayout(serverTab_);
  layout->setContentsMargins(2, 2, 2, 2);
  drivePages_ = new QTabWidget(serverTab_);
  layout->addWidget(drivePages_);
  window_ = platform::CreateMessageWindow(
      [this](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
        return HandleMessage(message, wParam, lParam);
      },
      "TArcServer");
}

TArcServer::~TArcServer() {
  platform::DestroyWindow(window_);
  delete serverTab_.data();
}

int32_t TArcServer::Start(uint32_t localIp, uint16_t udpPort) {
  localIp_ = localIp;
  udpPort_ = udpPort;
  archive_ = std::make_unique<TArhive>(window_, options_);
  archive_->Start(serverName_, localIp_, udpPort_);
  platform::SetTimer(window_, kSpaceTimerId, kSpaceTimerMs);
  return 1;
}

int32_t TArcServer::Stop() {
  platform::KillTimer(window_, kSpaceTimerId);
  if (archive_ != nullptr) archive_->StopDisks();
  return 1;
}

TDriveTab* TArcServer::FindTab(int32_t driveIndex) const {
  const auto found = std::find_if(driveTabs_.begin(), driveTabs_.end(),
                                  [driveIndex](const TDriveTab* tab) { return tab->driveIndex == driveIndex; });
  return found == driveTabs_.end() ? nullptr : *found;
}

void TArcServer::FillDriveFolders(TDriveTab& tab) {
  const auto paths = archive_->GetDrivePaths(tab.driveIndex);
  FillFolders(tab, paths.value_or(std::vector<std::string>{}));
}

int32_t TArcServer::AttachDrive(std::string_view drive, TDriveTab& tab) {
  if (archive_ == nullptr) return -1;
  std::vector<std::string> paths;
  int found = 0;
  DIAG_ASSERT(config_.GetLocalPaths(drive, paths, found) >= 0);
  const int32_t result = archive_->AttachDrive(drive, std::move(paths), found, true);
  if (result < 1) return result;
  SetDriveImage(tab, kImageError);
  if (FindTab(tab.driveIndex) != nullptr) {
    DiagOutputLine(("TArcServer.AttachDrive: " + serverName_ + " has " + std::string(drive) + " already").c_str());
    DIAG_ASSERT_MSG(false, "TArcServer.AttachDrive: the drive tab is listed already");
  } else {
    driveTabs_.push_back(&tab);
  }
  DIAG_ASSERT(tab.driveIndex < 32);
  FillDriveFolders(tab);
  return result;
}

int32_t TArcServer::ReleaseDrive(std::string_view drive, TDriveTab& tab) {
  if (archive_ == nullptr) return -1;
  // The tab stays listed while the release drains the worker's last events into it.
  const int32_t result = archive_->ReleaseDrive(drive, true);
  const auto listed = std::find(driveTabs_.begin(), driveTabs_.end(), &tab);
  if (listed == driveTabs_.end()) {
    DiagOutputLine(("TArcServer.ReleaseDrive: " + serverName_ + " lacks " + std::string(drive)).c_str());
    DIAG_ASSERT_MSG(false, "TArcServer.ReleaseDrive: the drive tab is not listed");
  } else {
    driveTabs_.erase(listed);
  }
  return result;
}

bool TArcServer::HasDrive(std::string_view drive) const {
  const int32_t index = DriveIndexOf(drive);
  return archive_ != nullptr && index >= 0 && archive_->HasWorker(index);
}

void TArcServer::RefreshFolders() {
  if (archive_ == nullptr) return;
  // A copy: filling a list box processes no messages, but the list is
  // the server's and a nested release may change it.
  const std::vector<TDriveTab*> tabs = driveTabs_;
  for (TDriveTab* tab : tabs) {
    if (archive_->HasWorker(tab->driveIndex)) FillDriveFolders(*tab);
  }
}

void TArcServer::RetryDrives() {
  if (archive_ != nullptr) archive_->RetryDrives();
}

int32_t TArcServer::GetChannels(std::vector<TChannelEntry>& list) const {
  DIAG_ASSERT(list.empty());
  for (int32_t index = 0; index < kMaxChannels; ++index) {
    const TArcChannel* channel = channels_[static_cast<size_t>(index)].get();
    if (channel == nullptr) continue;
    const std::vector<uint32_t>* days = nullptr;
    int64_t first = 0, last = 0;
    channel->GetInfo(days, first, last);
    if (!days->empty()) list.push_back({channel->GetName(), index});
  }
  return 1;
}

int32_t TArcServer::GetChannelInfo(int32_t channelIndex, std::string& name, const std::vector<uint32_t>*& days,
                                   int64_t& first, int64_t& last) const {
  if (!ValidChannel(channelIndex)) {
    DIAG_ASSERT_MSG(false, "TArcServer.GetChannelInfo: channel index out of range");
    return -1;
  }
  const TArcChannel* channel = channels_[static_cast<size_t>(channelIndex)].get();
  if (channel == nullptr) return -1;
  name = channel->GetName();
  return channel->GetInfo(days, first, last);
}

int32_t TArcServer::GetFragments(int32_t channelIndex, std::vector<TFrgListItem>& items,
                                 std::vector<std::string>& paths, std::string& text) const {
  text.clear();
  DIAG_ASSERT(items.empty() && paths.empty());
  if (!ValidChannel(channelIndex)) {
    DIAG_ASSERT_MSG(false, "TArcServer.GetFragments: channel index out of range");
    return -1;
  }
  const TArcChannel* channel = channels_[static_cast<size_t>(channelIndex)].get();
  if (channel == nullptr) return -1;
  return channel->CopyWindow(items, paths, windowStart_, windowEnd_);
}

bool TArcServer::WindowNeeds(int64_t time) const {
  const uint32_t day = FileTimeToDay(time);
  return day == FileTimeToDay(windowStart_) || day == FileTimeToDay(windowEnd_);
}

bool TArcServer::AskDays(int32_t channelIndex) {
  const TArcChannel* channel = channels_[static_cast<size_t>(channelIndex)].get();
  DIAG_ASSERT(channel != nullptr && windowStart_ != 0);
  if (channel == nullptr) return true;
  int64_t startTime = 0, endTime = 0;
  if (channel->PlanRequests(startTime, endTime, windowStart_, windowEnd_) == 1) return true;
  const auto tabChannel = static_cast<uint32_t>(ChannelToTabChannel(channelIndex));
  for (const int64_t time : {startTime, endTime}) {
    if (time != 0) DIAG_ASSERT(archive_->QueueRequest(window_, tabChannel, time) >= 0);
  }
  return false;
}

int32_t TArcServer::RequestFragments(const std::vector<int32_t>& channels, TDateTime start, TDateTime end) {
  DIAG_ASSERT(!channels.empty());
  windowStart_ = DateTimeToFileTime(start);
  windowEnd_ = DateTimeToFileTime(end);
  const uint32_t startDay = FileTimeToDay(windowStart_);
  const uint32_t endDay = FileTimeToDay(windowEnd_);
  DIAG_ASSERT_MSG(endDay >= startDay && endDay - startDay <= 1,
                  "TArcServer.RequestFragments: the window spans more than two days");
  // Day requests never merge: a window moved quickly would pile up requests
  // for days nobody looks at any more.
  if (archive_ != nullptr) {
    archive_->DropDayRequests(window_, [this](uint32_t, int64_t time) { return WindowNeeds(time); });
  }
  for (const int32_t channelIndex : channels) {
    if (!ValidChannel(channelIndex)) {
      DIAG_ASSERT_MSG(false, "TArcServer.RequestFragments: channel index out of range");
      continue;
    }
    const bool known = channels_[static_cast<size_t>(channelIndex)] != nullptr;
    DIAG_ASSERT_MSG(known, "TArcServer.RequestFragments: no such channel");
    if (!known || archive_ == nullptr || AskDays(channelIndex)) SendToMonitor(WM_SRV_FRAGMENTS, channelIndex);
  }
  return 1;
}

int32_t TArcServer::RequestSearch(const std::vector<int32_t>& channels, int32_t direction, TDateTime origin) {
  DIAG_ASSERT(!channels.empty());
  searchOrigin_ = DateTimeToFileTime(origin);
  searchDirection_ = direction;
  std::vector<uint32_t> tabChannels;
  for (const int32_t channelIndex : channels) {
    if (!ValidChannel(channelIndex)) {
      DIAG_ASSERT_MSG(false, "TArcServer.RequestSearch: channel index out of range");
      continue;
    }
    if (channels_[static_cast<size_t>(channelIndex)] != nullptr) {
      tabChannels.push_back(static_cast<uint32_t>(ChannelToTabChannel(channelIndex)));
    }
  }
  DIAG_ASSERT_MSG(!tabChannels.empty(), "TArcServer.RequestSearch: none of the channels is known");
  if (archive_ == nullptr || tabChannels.empty()) return 0;
  DIAG_ASSERT(archive_->QueueSearch(window_, std::move(tabChannels), direction, searchOrigin_) >= 0);
  return 1;
}

void TArcServer::SendToMonitor(uint32_t message, platform::LPARAM lParam) {
  // The name is copied: a handler nested in the send must not see it change.
  const std::string name = serverName_;
  const platform::LRESULT result =
      platform::SendMessage(monitorWindow_, message, reinterpret_cast<platform::WPARAM>(name.c_str()), lParam);
  DIAG_ASSERT_MSG(result != 0, "TArcServer: the monitor did not take a server message");
}

}  // namespace korvane
