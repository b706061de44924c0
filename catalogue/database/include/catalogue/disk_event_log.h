// The events a disk's worker thread reports (start, drive, database, scan,
// cleaning, errors, availability, stop), queued per disk for the server
// window, which drains them on the GUI thread.
//
// Thread-safety: one lock per log guards the queue and the pool. Add runs on
// the disk thread; Pop and Release on the GUI thread. Formatting and
// allocation happen outside the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace korvane {

// Posted to the log's window when its queue goes from empty to one event:
// wParam the drive index, lParam 0.
constexpr uint32_t WM_DISK_EVENT = 0x84C;

// What an event is about.
enum DiskEventKind : int32_t {
  kDiskEventStarted = 0,
  kDiskEventDrive = 1,
  kDiskEventDatabaseFile = 2,
  kDiskEventDatabaseOpen = 3,
  kDiskEventScanStarted = 4,
  kDiskEventScanProgress = 5,
  kDiskEventScanFinished = 6,
  kDiskEventCleaner = 7,
  kDiskEventDeletedSummary = 8,
  kDiskEventAvailable = 100,
  kDiskEventError = -1,
  kDiskEventStopped = -100,
};

struct TDiskEvent {
  int32_t driveIndex = 0;  // 0 = A:
  TDateTime time = 0.0;    // local time of the Add
  int32_t kind = 0;        // DiskEventKind
  int32_t code = 0;        // a result code, a count or 0
  intptr_t value = 0;      // a count or a channel index for some messages
  std::string text;        // the finished message
};

class TDiskEventLog {
 public:
  static constexpr size_t kMaxQueued = 1024;
  static constexpr size_t kMaxPooled = 32;

  // Posts a message; false when it could not be posted.
  using PostFunction = std::function<bool(platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM)>;

  // Notifies window through platform::PostMessage.
  TDiskEventLog(platform::HWND window, int32_t driveIndex);
  // Notifies through post instead (tests make posts fail with it).
  TDiskEventLog(platform::HWND window, int32_t driveIndex, PostFunction post);
  ~TDiskEventLog();
  TDiskEventLog(const TDiskEventLog&) = delete;
  TDiskEventLog& operator=(const TDiskEventLog&) = delete;

  // Queues an event stamped with the drive index and the local time. The
  // window is notified when no notification has got through since the queue
  // was last empty, so a failed post is tried again at the next Add. With
  // kMaxQueued events queued the oldest gives way (reported as a failed
  // assertion with the new event's text).
  void Add(int32_t kind, int32_t code, intptr_t value, std::string text);
  // The oldest queued event, taken out of the queue; null when empty. The
  // caller owns it until it hands it to Release.
  std::unique_ptr<TDiskEvent> Pop();
  // Keeps the record for reuse while the pool has room, else frees it. A
  // null event is reported as a failed assertion.
  void Release(std::unique_ptr<TDiskEvent> event);

  int32_t DriveIndex() const { return driveIndex_; }
  size_t QueuedCount() const;
  size_t PooledCount() const;

 private:
  std::unique_ptr<TDiskEvent> TakeSpare();
  void Recycle(std::unique_ptr<TDiskEvent> event);

  mutable platform::CriticalSection lock_;
  std::deque<std::unique_ptr<TDiskEvent>> queue_;
  std::vector<std::unique_ptr<TDiskEvent>> pool_;
  const int32_t driveIndex_;
  const platform::HWND window_;
  const PostFunction post_;
  // A notification got through since the queue was last empty.
  bool notified_ = false;
};

}  // namespace korvane
