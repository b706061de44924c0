// Arrival and removal of drives, in the form of WM_DEVICECHANGE.
//
// A drive is there while the drive map has it present and its folder exists
// (GetLogicalDrives). The watcher compares that set with the one it saw last,
// on demand (poll) or from its own thread every few hundred milliseconds, and
// reports the drives that vanished (DBT_DEVICEREMOVECOMPLETE) and then those
// that appeared (DBT_DEVICEARRIVAL) as unit masks (bit 0 = A:). A folder
// vanishes without asking first, so the query and pending notifications are
// never produced; their values are here for the handlers that answer them.
// poll() may come from any thread; start, stop and destruction belong to the
// owner. The callback runs on the polling thread, one report at a time, and
// must not call back into its watcher.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/threads.h"
#include "platform/window.h"

namespace platform {

constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEQUERYREMOVE = 0x8001;
constexpr WPARAM DBT_DEVICEQUERYREMOVEFAILED = 0x8002;
constexpr WPARAM DBT_DEVICEREMOVEPENDING = 0x8003;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVTYP_VOLUME = 2;
constexpr uint32_t DBT_DEVTYP_HANDLE = 6;
// The answer to DBT_DEVICEQUERYREMOVE that refuses the removal.
constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;

struct DEV_BROADCAST_HDR {
  uint32_t dbch_size;
  uint32_t dbch_devicetype;
  uint32_t dbch_reserved;
};

// The header comes first, so a pointer to the header of a volume
// notification converts to the volume record and back.
struct DEV_BROADCAST_VOLUME {
  DEV_BROADCAST_HDR header;
  uint32_t dbcv_unitmask;
  uint16_t dbcv_flags;
};

// A registration for the notifications of one drive's handle, made by
// RegisterDriveNotification. Handles are never reused while the process runs.
using HDEVNOTIFY = struct HDEVNOTIFY__*;

// What a handle notification points to: the header, the volume handle the
// registration was made with and the registration. It lives for the whole
// run, so a posted notification may point to it.
struct DEV_BROADCAST_HANDLE {
  DEV_BROADCAST_HDR header;
  intptr_t dbch_handle;
  HDEVNOTIFY dbch_hdevnotify;
};

// Registers window for the notifications of the drive's volume (index
// 0..25): WM_DEVICECHANGE(event, DEV_BROADCAST_HANDLE*) with device type
// DBT_DEVTYP_HANDLE. Null when the drive is not there.
HDEVNOTIFY RegisterDriveNotification(HWND window, uint32_t driveIndex);
// False for a handle that is not (or no longer) registered.
bool UnregisterDeviceNotification(HDEVNOTIFY notification);
// Sends the event to every window registered for the drive, on the calling
// thread's terms (SendMessage). False when one of them answered
// BROADCAST_QUERY_DENY. Tests inject query, pending and complete removals this way.
bool SendDriveNotifications(uint32_t driveIndex, WPARAM event);
// Posts the event to every window registered for the drive; the watcher
// announces a vanished drive this way, before its volume notification.
void PostDriveNotifications(uint32_t driveIndex, WPARAM event);

// The volume record of one drive index (0..31); it lives for the whole run,
// so a posted notification may point to it. nullptr for other indexes.
const DEV_BROADCAST_VOLUME* DriveVolumeRecord(uint32_t driveIndex);

// event: DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE; unitMask: the drives concerned.
using DriveChangeCallback = std::function<void(WPARAM event, uint32_t unitMask)>;

// A callback that posts WM_DEVICECHANGE(event, DriveVolumeRecord(drive)) to
// the window, one message per drive of the mask, lowest drive first.
DriveChangeCallback PostDriveChangesTo(HWND window);

class DriveChangeWatcher {
 public:
  // Takes the present drives as the starting point; reports nothing yet.
  explicit DriveChangeWatcher(DriveChangeCallback callback);
  ~DriveChangeWatcher();  // stops the polling thread
  DriveChangeWatcher(const DriveChangeWatcher&) = delete;
  DriveChangeWatcher& operator=(const DriveChangeWatcher&) = delete;

  // Compares the present drives with the last ones seen and reports the changes.
  void poll();
  // Polls every intervalMs from a thread of its own until stop(); a second start does nothing.
  void start(uint32_t intervalMs = 500);
  // Ends the polling thread; returns after it has ended.
  void stop();

 private:
  DriveChangeCallback callback_;
  std::mutex pollLock_;
  uint32_t lastDrives_;
  Event stopRequested_{true, false};
  std::unique_ptr<Thread> poller_;
};

}  // namespace platform
