// TArcServer: the server window of one archive server name. A hidden
// message window that is the address of its TArhive (disk events, request
// notices, replies and the drives' handle notifications arrive at it); it
// keeps one TArcChannel per channel the drives reported, turns the replies
// into WM_SRV_* messages for the archive monitor, and shows its drives'
// state, folders and events on their tabs inside its own server tab.
//
// Thread-safety: REQUIRES the GUI thread for every call. The model's
// dispatch and releases process pending messages, so the handlers may run
// nested inside one another; each leaves the state consistent.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/arc_channel.h"
#include "catalogue/arhive.h"
#include "catalogue/drive_tab.h"
#include "common/date_time.h"
#include "platform/window.h"

#include <QPointer>
#include <QTabWidget>
#include <QWidget>

namespace korvane {

class TConfig;

// Sent to the monitor window: wParam the server name (NUL-terminated,
// valid during the call), lParam the channel index.
constexpr uint32_t WM_SRV_CHANNEL = 0x8B0;
constexpr uint32_t WM_SRV_FRAGMENTS = 0x8B1;
// lParam a TSearchResult*, valid during the call.
constexpr uint32_t WM_SRV_SEARCH = 0x8B2;

// A channel that has days, as the player lists them.
struct TChannelEntry {
  std::string name;
  int32_t channelIndex = 0;
};

class TArcServer {
 public:
  // Asks the monitor to release a drive of this server (the drive's tab
  // goes with it), when a drive announces its removal.
  using ReleaseRequest = std::function<void(int32_t driveIndex)>;

  static constexpr uint32_t kSpaceTimerId = 1;
  static constexpr uint32_t kSpaceTimerMs = 1000;

  // The server tab (with its page control for the drive tabs) is made here
  // but shown by the monitor once the server has started.
  TArcServer(platform::HWND monitorWindow, std::string serverName, const TConfig& config,
             ReleaseRequest releaseRequest, TArhiveOptions options = {});
  ~TArcServer();
  TArcServer(const TArcServer&) = delete;
  TArcServer& operator=(const TArcServer&) = delete;

  // 1: the model is made and started with the name and this computer's address.
  int32_t Start(uint32_t localIp, uint16_t udpPort);
  // Stops every drive's worker and drains its events. 1.
  int32_t Stop();
  const std::string& GetName() const { return serverName_; }
  platform::HWND Window() const { return window_; }
  QWidget* ServerTab() const { return serverTab_; }
  QTabWidget* DrivePages() const { return drivePages_; }

  // The model's AttachDrive result; on success the tab joins this server
  // with picture 0 and its folders listed.
  int32_t AttachDrive(std::string_view drive, TDriveTab& tab);
  // The model's ReleaseDrive result; the tab leaves this server.
  int32_t ReleaseDrive(std::string_view drive, TDriveTab& tab);
  bool HasDrive(std::string_view drive) const;
  void RefreshFolders();
  // The user's refresh reaches the drives: see TArhive::RetryDrives.
  void RetryDrives();

  // Every channel with days, by index. REQUIRES: list is empty. 1.
  int32_t GetChannels(std::vector<TChannelEntry>& list) const;
  // 1, or -1 without the channel. days stays owned by the channel, valid
  // until its next channel-info reply.
  int32_t GetChannelInfo(int32_t channelIndex, std::string& name, const std::vector<uint32_t>*& days, int64_t& first,
                         int64_t& last) const;
  // Copies of the cached fragments of the last window; -1 without the
  // channel. REQUIRES: items and paths are empty. text is emptied.
  int32_t GetFragments(int32_t channelIndex, std::vector<TFrgListItem>& items, std::vector<std::string>& paths,
                       std::string& text) const;
  // A new fragment window (within one day or two consecutive days). Each
  // channel gets WM_SRV_FRAGMENTS once its days are cached, at once when
  // they are or when the channel is unknown. 1.
  int32_t RequestFragments(const std::vector<int32_t>& channels, TDateTime start, TDateTime end);
  // A new search; only the answer to the latest one is passed on. 1 when
  // it was queued; 0 when no answer will come: none of the channels is
  // known, or the server has no archive.
  int32_t RequestSearch(const std::vector<int32_t>& channels, int32_t direction, TDateTime origin);

 private:
  platform::LRESULT HandleMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
  void OnDiskEvent(int32_t driveIndex);
  void ShowDiskEvent(const TDiskEvent& event);
  void ShowDiskSpace(TDriveTab& tab);
  void OnSpaceTimer();
  void OnChannelInfo(platform::WPARAM wParam, TChannelInfoReply* reply);
  void OnDayFragments(platform::WPARAM wParam, TDayFragmentsReply* reply);
  void OnSearchResult(const TSearchResult* result);
  platform::LRESULT OnDeviceChange(platform::WPARAM wParam, platform::LPARAM lParam, bool& handled);
  // Queues day requests for the window; true when its days are cached already.
  bool AskDays(int32_t channelIndex);
  void SendToMonitor(uint32_t message, platform::LPARAM lParam);
  // Whether the day of time is one the current window needs.
  bool WindowNeeds(int64_t time) const;
  TDriveTab* FindTab(int32_t driveIndex) const;
  void FillDriveFolders(TDriveTab& tab);

  const std::string serverName_;
  const platform::HWND monitorWindow_;
  const TConfig& config_;
  const ReleaseRequest releaseRequest_;
  TArhiveOptions options_;
  uint32_t localIp_ = 0;
  uint16_t udpPort_ = 0;
  std::unique_ptr<TArhive> archive_;
  std::vector<TDriveTab*> driveTabs_;
  std::array<std::unique_ptr<TArcChannel>, TArhive::kChannelSlots> channels_{};
  int64_t windowStart_ = 0;
  int64_t windowEnd_ = 0;
  int64_t searchOrigin_ = 0;
  int32_t searchDirection_ = 0;
  // Null once the dialog that holds it is gone.
  QPointer<QWidget> serverTab_;
  QTabWidget* drivePages_ = nullptr;
  platform::HWND window_ = nullptr;
};

}  // namespace korvane
