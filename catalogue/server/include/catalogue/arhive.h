// TArhive: the model behind one archive server, that is every archive drive
// whose owner is the same server name. It owns one worker per attached drive,
// knows on which drives each channel has data, queues its server window's
// requests and answers them by polling the drives' workers.
//
// Requests: channel-info requests go to the tail of the queue; day requests
// and searches are urgent and go before them, first in first out among
// themselves. Dispatch serves the queue, one step per pass, processing the
// GUI's pending messages between passes, so handlers (another request, a disk
// event, a release) may run nested inside it. Nothing read from a worker slot,
// the queue or a reply is kept across such a pass: slots are read again after
// every one.
//
// Thread-safety: REQUIRES the GUI thread for every call. Workers are reached
// only through their entry points (arhive_worker.h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/archive_records.h"
#include "catalogue/arhive_worker.h"
#include "catalogue/frg_list_item.h"
#include "platform/device_change.h"
#include "platform/window.h"

namespace korvane {

// Posted to the server window when a request is queued and no dispatch runs:
// wParam the TabChannel of a channel-info or day request, 0 for a search.
constexpr uint32_t WM_ARC_REQUEST = 0x84D;
// Sent to the requester: wParam the TabChannel, lParam a TChannelInfoReply*.
constexpr uint32_t WM_ARC_CHANNEL_INFO = 0x84E;
// Sent to the requester: wParam the TabChannel, lParam a TDayFragmentsReply*.
constexpr uint32_t WM_ARC_DAY_FRAGMENTS = 0x84F;
// Sent to the requester: wParam 1 when a fragment was found, lParam a TSearchResult*.
constexpr uint32_t WM_ARC_SEARCH_RESULT = 0x853;

// The error a drive gets in its status word when it did not answer in time.
constexpr uint32_t kArhiveTimeoutError = 11;
constexpr uint32_t kArhiveRequestTimeoutMs = 30000;

// A drive status word: bits 24..31 the drive index, 16..23 |error|, 0..15 the
// days or fragments the drive contributed.
constexpr uint32_t DriveStatusWord(uint32_t drive, uint32_t error, uint32_t count) {
  return (drive << 24) | ((error & 0xFF) << 16) | (count & 0xFFFF);
}

// lParam of WM_ARC_CHANNEL_INFO, valid during the send. The receiver may take
// the day list (move it out and leave nullopt).
struct TChannelInfoReply {
  std::vector<uint32_t> status;
  uint32_t tabChannel = 0;
  int64_t first = 0;  // FILETIME of the oldest fragment over the answering drives; 0 = none
  int64_t last = 0;   // FILETIME of the newest; 0 = none
  // Day numbers (FileTimeToDay), ascending, one entry per drive and day.
  std::optional<std::vector<uint32_t>> days;
};

// lParam of WM_ARC_DAY_FRAGMENTS, valid during the send. The receiver may
// swap the items and paths with lists of its own.
struct TDayFragmentsReply {
  std::vector<uint32_t> status;
  uint32_t tabChannel = 0;
  int64_t dayTime = 0;  // the time of the request
  std::vector<TFrgListItem> items;  // ascending by start
  std::vector<std::string> paths;   // upper-cased archive paths the items' path index refers to
};

// lParam of WM_ARC_SEARCH_RESULT (and of the server's and monitor's search
// messages), valid during the send; receivers copy what they keep.
struct TSearchResult {
  uint32_t tabChannel = 0;  // of the hit
  int32_t direction = 0;    // as requested
  uint32_t duration = 0;    // of the hit, seconds; 0 = none recorded
  int64_t origin = 0;       // as requested
  int64_t start = 0;        // of the hit; 0 when nothing was found
};

struct TArhiveOptions {
  // Makes the drives' workers; empty: ArcDiskWorkerFactory().
  TArhiveWorkerFactory workerFactory;
  // Processes the GUI's pending messages; empty: platform::ProcessMessages.
  std::function<void()> processMessages;
  // Sleeps between channel-info passes; empty: platform::Sleep.
  std::function<void(uint32_t ms)> sleep;
  // How long a release polls the worker before it waits for it.
  uint32_t releasePollMs = 20000;
};

class TArhive {
 public:
  static constexpr int kDriveSlots = 26;  // A: .. Z:
  static constexpr int kChannelSlots = 121;
  static constexpr size_t kReadBatchRecords = 4096;

  explicit TArhive(platform::HWND serverWindow, TArhiveOptions options = {});
  ~TArhive();  // stops nothing: the server window calls StopDisks first
  TArhive(const TArhive&) = delete;
  TArhive& operator=(const TArhive&) = delete;

  // Stores the server name (upper-case), this computer's IPv4 (host order)
  // and the release receiver's UDP port once; later calls do nothing. An
  // empty name is a failed assertion.
  void Start(std::string_view serverName, uint32_t localIp, uint16_t udpPort);
  const std::string& ServerName() const { return serverName_; }

  // Drives are named by their letter ("D:" or "d"); index = letter - 'A'.
  // 1, -2 for an empty or out-of-range drive, -10 when checkFolder and the
  // drive's root is missing, -3 when no worker could be made, or the
  // worker's negative Start result. Paths on another drive are dropped
  // (each reported). A drive that has a worker only gets its device
  // notification registered when it has none.
  int32_t AttachDrive(std::string_view drive, std::vector<std::string> paths, int32_t pathsKnown,
                      bool checkFolder);
  // Stops and frees the drive's worker, processing messages while it polls
  // the worker (up to releasePollMs, then a waiting stop), and drains its
  // last events through a synchronous WM_DISK_EVENT. 1 when there was no
  // worker or its thread ended while polled, 0 after the time limit, -2
  // for a bad drive. A worker attached to the drive meanwhile is left alone.
  int32_t ReleaseDrive(std::string_view drive, bool unregister);
  // Sets the stopping flag (a running dispatch ends without reply at its
  // next pass), asks every worker to stop, then waits for each and drains its
  // events. The workers stay in their slots.
  void StopDisks();
  bool Stopping() const { return stopping_; }
  // The user's refresh: every worker waiting for its volume to be
  // described otherwise tries again at once.
  void RetryDrives();

  // The drive's oldest event, or null. While a release drains a worker that
  // left its slot, the events are that worker's. An available event (kind
  // 100) adds the drive to the drive list of every channel it has data for.
  std::unique_ptr<TDiskEvent> NextEvent(int32_t driveIndex);
  // Gives a processed event back: 1, or -10 when the drive has no worker.
  int32_t ReleaseEvent(int32_t driveIndex, std::unique_ptr<TDiskEvent> event);

  bool HasWorker(int32_t driveIndex) const;
  // The worker's archive paths (without drive), or nullopt without a worker.
  std::optional<std::vector<std::string>> GetDrivePaths(int32_t driveIndex) const;
  // Bytes; the worker's result, or -10 without a worker.
  int32_t GetDiskSpace(int32_t driveIndex, uint64_t& totalBytes, uint64_t& freeBytes);
  // 1 with the first non-empty name over drives A..Z; else the last
  // worker's result, -10 when no drive has a worker.
  int32_t GetChannelName(uint32_t tabChannel, std::string& name);
  // -2 bad index, -1 without a worker, else the worker's GetChannels.
  int32_t GetDriveChannels(int32_t driveIndex, std::vector<int32_t>& channels);
  // The drives (indexes) on which the channel (index 0..120) has data, in the order they reported it.
  const std::vector<int32_t>& ChannelDrives(int32_t channelIndex) const;

  // time 0: a channel-info request at the tail; else a day request (urgent)
  // for the day that holds time. A day request equal to one still queued
  // (same requester, TabChannel and day) is not queued again. Posts
  // WM_ARC_REQUEST unless a dispatch runs. 1, or -3.
  int32_t QueueRequest(platform::HWND requester, uint32_t tabChannel, int64_t time);
  // An urgent search over the TabChannels in order, from origin (FILETIME,
  // not 0) forward (direction > 0) or backward (< 0). 1, or -3 (nothing
  // queued) for an empty list, a zero origin or direction.
  int32_t QueueSearch(platform::HWND requester, std::vector<uint32_t> tabChannels, int32_t direction,
                      int64_t origin);
  // Drops the queued day requests of requester for which needed(tabChannel,
  // time) is false; returns how many were dropped. The request being served
  // is not touched.
  size_t DropDayRequests(platform::HWND requester, const std::function<bool(uint32_t, int64_t)>& needed);
  size_t QueuedRequests() const { return requests_.size(); }
  bool Dispatching() const { return dispatching_; }

  // Serves every queued request, also those queued while it runs; returns at
  // once when a dispatch already runs.
  void Dispatch();

  // The drive index registered under the notification handle, or -1.
  int32_t FindNotification(platform::HDEVNOTIFY handle) const;

 private:
  struct Request {
    platform::HWND requester = nullptr;
    uint32_t tabChannel = 0;               // channel-info and day requests
    std::vector<uint32_t> searchChannels;  // a search's TabChannels, consumed from the head
    int64_t time = 0;                      // 0 channel info; day: within the day; search: origin
    int32_t direction = 0;                 // search only
  };
  // How the reading of one drive's day ended.
  enum class DayReadEnd { Refused, Finished, TimedOut, Gone, Stopping };
  // Handles one batch of fragment records: 0 to read on, 1 when the drive
  // has nothing better to give, or a negative error.
  using BatchHandler = std::function<int32_t(IArhiveWorker& worker, const std::vector<TArhivRecord>& records)>;

  static bool IsUrgent(const Request& request) { return request.time != 0 || request.direction != 0; }
  // False when the queue could not take it.
  bool Enqueue(Request request, bool urgent);
  void PostRequestNotice(uint32_t wParam);
  // Each answers its request; false when the disks were stopped meanwhile
  // (the request then goes without reply).
  bool Serve(Request& request);
  bool ServeChannelInfo(const Request& request);
  bool ServeDay(const Request& request);
  bool ServeSearch(Request& request);
  // Asks the drive for the day holding time and reads it batch by batch,
  // one batch per pass, until handle stops it, the day ends, the drive's
  // worker goes, or timeoutStart is kArhiveRequestTimeoutMs old. error gets
  // the refusal, read error or handler error.
  DayReadEnd ReadDay(int32_t driveIndex, uint32_t tabChannel, int64_t time, uint32_t timeoutStart,
                     const BatchHandler& handle, int32_t& error);
  // One pass of message processing; false when stopping was set meanwhile.
  bool Pass(bool channelInfo);
  void ProcessMessagesReported();
  uint32_t Elapsed(uint32_t startTick) const;
  int32_t StartDrive(int32_t driveIndex, const std::string& drive, const std::vector<std::string>& paths,
                     int32_t pathsKnown, bool checkFolder);
  void RegisterNotification(int32_t driveIndex);
  // The worker in the slot now, or null; never kept across a pass.
  IArhiveWorker* Worker(int32_t driveIndex) const;
  // The worker asked before a pass when it still holds its slot (neither
  // released nor replaced meanwhile), else null.
  IArhiveWorker* SameWorker(int32_t driveIndex, uint64_t attachment) const;
  // The worker whose events are read now: one being drained, else the slot's.
  IArhiveWorker* EventWorker(int32_t driveIndex) const;
  // The drive at position in the channel's drive list, or -1 past its end.
  int32_t ChannelDriveAt(uint32_t tabChannel, size_t position) const;

  platform::HWND serverWindow_;
  TArhiveOptions options_;
  std::string serverName_;
  uint32_t localIp_ = 0;
  uint16_t udpPort_ = 0;
  std::array<TArhiveWorkerPtr, kDriveSlots> workers_{};
  // Which attachment put the slot's worker there: a worker replaced during a
  // pass is told apart from the one that was asked.
  std::array<uint64_t, kDriveSlots> attachments_{};
  uint64_t attachmentCount_ = 0;
  // A released worker whose last events are being drained, per drive.
  std::array<TArhiveWorkerPtr, kDriveSlots> draining_{};
  std::array<platform::HDEVNOTIFY, kDriveSlots> notifications_{};
  std::array<std::vector<int32_t>, kChannelSlots> channelDrives_{};
  bool dispatching_ = false;
  std::deque<Request> requests_;
  size_t urgentCount_ = 0;
  bool stopping_ = false;
};

}  // namespace korvane
