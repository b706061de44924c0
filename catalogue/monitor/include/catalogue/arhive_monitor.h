// TArhiveMonitor: the archive dialog and the player's only door to the
// archive catalogue. At start it runs the drive-release receiver, learns
// this computer's name and address, loads the database engine and probes
// every drive from C: on: a drive that names its owner is attached to the
// server window (TArcServer) of that name, made on first need; one that
// does not waits in the retry list. The player asks for server names,
// channels, fragment windows and searches; the answers arrive at its main
// window as WM_MON_* messages.
//
// Thread-safety: REQUIRES the GUI thread for every call, with a
// QApplication alive. Only the receiver thread posts to the monitor window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/arc_server.h"
#include "catalogue/arhive.h"
#include "catalogue/db_udp_server.h"
#include "catalogue/drive_tab.h"
#include "common/date_time.h"
#include "platform/device_change.h"
#include "platform/host.h"
#include "platform/threads.h"
#include "platform/window.h"

class QDialog;
class QTabWidget;
class QWidget;

namespace korvane {

class TConfig;

// Sent to the main window: wParam the server name (NUL-terminated, valid
// during the call), lParam the channel index; WM_MON_SEARCH's lParam is a
// TSearchResult*, valid during the call. The main window answers non-zero.
constexpr uint32_t WM_MON_CHANNEL = 0x914;
constexpr uint32_t WM_MON_FRAGMENTS = 0x915;
constexpr uint32_t WM_MON_SEARCH = 0x916;

// A server and the channels a request is about.
struct TServerChannels {
  std::string serverName;
  std::vector<int32_t> channels;
};

struct TArhiveMonitorOptions {
  // Handed to every server's model.
  TArhiveOptions arhive;
  // The drive-change watcher's polling interval; 0 runs no watcher (its
  // notifications may still be sent to Window()).
  uint32_t driveWatchMs = 500;
  // Whose release requests the receiver obeys; unset: as the configuration's
  // release senders setting says (TConfig::GetReleaseSenders).
  std::optional<TDBUdpSenders> udpSenders;
};

class TArhiveMonitor {
 public:
  static constexpr uint32_t kRetryTimerId = 1;
  static constexpr uint32_t kRetryTimerMs = 2000;

  // Builds the dialog with its 26 parked drive tabs; starts nothing.
  TArhiveMonitor(platform::HWND mainWindow, const TConfig& config, TArhiveMonitorOptions options = {});
  ~TArhiveMonitor();  // REQUIRES: Stop was called after a Start
  TArhiveMonitor(const TArhiveMonitor&) = delete;
  TArhiveMonitor& operator=(const TArhiveMonitor&) = delete;

  // Starts the receiver (its allowed senders logged), reads the host, loads
  // the engine and probes the drives. The engine's load result (negative when it is missing), or -1
  // when this computer has no name (nothing is probed then).
  int32_t Start();
  // Stops the receiver, the watcher and every server; the engine's unload result.
  int32_t Stop();
  // Asks the attached drives to try their databases again (TArhive::RetryDrives)
  // and probes every present drive again. 1.
  int32_t Refresh();

  // REQUIRES: names is empty. 1.
  int32_t GetServerNames(std::vector<std::string>& names) const;
  // The server's channels with days; -1 without the server. REQUIRES: list is empty.
  int32_t GetChannels(std::string_view serverName, std::vector<TChannelEntry>& list) const;
  // 1, or -1 without the server or the channel. days stays owned by the
  // catalogue, valid until the channel's next WM_MON_CHANNEL.
  int32_t GetChannelInfo(std::string_view serverName, int32_t channelIndex, std::string& name,
                         const std::vector<uint32_t>*& days, int64_t& first, int64_t& last) const;
  // One WM_MON_FRAGMENTS per listed channel follows, at once for a server
  // that does not exist. The window lies within one day or two consecutive days. 1.
  int32_t RequestFragments(const std::vector<TServerChannels>& request, TDateTime start, TDateTime end);
  // Each existing server answers with WM_MON_SEARCH. direction -1 or +1. 1.
  // The places in request of the servers from which no answer will come
  // (no such server, or it cannot search) go to unasked when given.
  int32_t RequestSearch(const std::vector<TServerChannels>& request, int32_t direction, TDateTime origin,
                        std::vector<size_t>* unasked = nullptr);
  // The fragments of the last window; -1 without the server or the channel.
  int32_t GetFragments(std::string_view serverName, int32_t channelIndex, std::vector<TFrgListItem>& items,
                       std::vector<std::string>& paths, std::string& text);

  QDialog* Dialog() const { return dialog_; }
  platform::HWND Window() const { return window_; }
  const std::string& HostName() const { return hostName_; }
  uint32_t LocalIp() const { return localIp_; }
  uint16_t UdpPort() const { return udpPort_; }
  bool ReceiverRunning() const { return receiver_ != nullptr; }
  // Null before Start and after Stop.
  const TDBUdpServer* Receiver() const { return receiver_.get(); }
  const std::vector<std::string>& RetryDrives() const { return retryDrives_; }
  const TDriveTab& DriveTab(int32_t driveIndex) const { return driveTabs_[static_cast<size_t>(driveIndex)]; }
  QTabWidget* ServersPageControl() const { return serversPages_; }
  // The first server of that name (case ignored), or null.
  TArcServer* FindServer(std::string_view serverName) const;

 private:
  // The receiver's senders: the options', else the setting's (entries that
  // do not read are logged).
  TDBUdpSenders ReleaseSenders() const;
  platform::LRESULT HandleMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnDeviceChange(platform::WPARAM wParam, platform::LPARAM lParam, bool& handled);
  void OnRetryTimer();
  void OnActivate();
  void ProbeDrives(uint32_t mask);
  // 1, or -1 when the drive is attached or waiting already.
  int32_t ProbeDrive(const std::string& drive);
  TArcServer* FindOrCreateServer(const std::string& owner);
  // The last server of that name, as the channel queries take it.
  TArcServer* FindLastServer(std::string_view serverName) const;
  TArcServer* ServerWithDrive(const std::string& drive) const;
  // Releases the drive's worker and hides its tab, or forgets the drive
  // when it only waits for an owner.
  void ReleaseDrive(int32_t driveIndex);
  bool RemoveRetryDrive(const std::string& drive);
  void ForwardToMainWindow(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
  void BuildDialog();

  const platform::HWND mainWindow_;
  const TConfig& config_;
  TArhiveMonitorOptions options_;
  std::vector<std::unique_ptr<TArcServer>> servers_;
  std::vector<std::string> retryDrives_;
  platform::Event receiverStarted_{true, false};
  std::unique_ptr<TDBUdpServer> receiver_;
  std::unique_ptr<platform::DriveChangeWatcher> watcher_;
  uint16_t udpPort_ = 0;
  std::string hostName_;
  uint32_t localIp_ = platform::kLoopbackAddress;
  std::array<TDriveTab, kDriveTabRecords> driveTabs_{};
  // Drives whose release runs: a nested release or probe of one leaves it alone.
  std::array<bool, kDriveTabRecords> releasing_{};
  // Drives probed while their release ran (they came back meanwhile): probed
  // again when it ends, unless they went away once more.
  std::array<bool, kDriveTabRecords> arrivedWhileReleasing_{};
  QDialog* dialog_ = nullptr;
  QTabWidget* serversPages_ = nullptr;
  QWidget* parking_ = nullptr;
  platform::HWND window_ = nullptr;
};

}  // namespace korvane
