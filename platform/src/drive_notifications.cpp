// Handle notifications of drives: registrations kept for the whole run, so
// that a handle is never reused and a posted notification may point to its
// record after the registration ended.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/device_change.h"
#include "platform/drives.h"

namespace platform {

namespace {

constexpr uint32_t kDriveCount = 26;

struct Registration {
  DEV_BROADCAST_HANDLE record{};
  HWND window = nullptr;
  uint32_t driveIndex = 0;
  bool active = true;
};

struct Registrations {
  std::mutex lock;
  // A deque keeps every record where it is while more are added.
  std::deque<Registration> all;
  intptr_t nextVolumeHandle = 0x1000;
};

Registrations& TheRegistrations() {
  static Registrations* registrations = new Registrations;  // outlives late posts at exit
  return *registrations;
}

Registration* FindLocked(Registrations& registrations, HDEVNOTIFY notification) {
  for (Registration& registration : registrations.all) {
    if (registration.record.dbch_hdevnotify == notification) return &registration;
  }
  return nullptr;
}

// The active registrations of the drive, in the order they were made.
std::vector<Registration*> ActiveFor(uint32_t driveIndex) {
  Registrations& registrations = TheRegistrations();
  std::lock_guard hold(registrations.lock);
  std::vector<Registration*> found;
  for (Registration& registration : registrations.all) {
    if (registration.active && registration.driveIndex == driveIndex) found.push_back(&registration);
  }
  return found;
}

bool StillActive(const Registration& registration) {
  Registrations& registrations = TheRegistrations();
  std::lock_guard hold(registrations.lock);
  return registration.active;
}

LPARAM RecordOf(Registration& registration) { return reinterpret_cast<LPARAM>(&registration.record.header); }

}  // namespace

HDEVNOTIFY RegisterDriveNotification(HWND window, uint32_t driveIndex) {
  if (driveIndex >= kDriveCount || (GetLogicalDrives() & (1u << driveIndex)) == 0 || !IsWindow(window)) {
    return nullptr;
  }
  Registrations& registrations = TheRegistrations();
  std::lock_guard hold(registrations.lock);
  Registration& registration = registrations.all.emplace_back();
  registration.window = window;
  registration.driveIndex = driveIndex;
  registration.record.header = {sizeof(DEV_BROADCAST_HANDLE), DBT_DEVTYP_HANDLE, 0};
  registration.record.dbch_handle = registrations.nextVolumeHandle++;
  // The record's address is unique for the whole run: it serves as the handle.
  registration.record.dbch_hdevnotify = reinterpret_cast<HDEVNOTIFY>(&registration);
  return registration.record.dbch_hdevnotify;
}

bool UnregisterDeviceNotification(HDEVNOTIFY notification) {
  Registrations& registrations = TheRegistrations();
  std::lock_guard hold(registrations.lock);
  Registration* registration = FindLocked(registrations, notification);
  if (registration == nullptr || !registration->active) return false;
  registration->active = false;
  return true;
}

bool SendDriveNotifications(uint32_t driveIndex, WPARAM event) {
  std::vector<Registration*> asked;
  for (Registration* registration : ActiveFor(driveIndex)) {
    // A handler may have unregistered another window meanwhile.
    if (!StillActive(*registration)) continue;
    const LRESULT answer = SendMessage(registration->window, WM_DEVICECHANGE, event, RecordOf(*registration));
    if (event == DBT_DEVICEQUERYREMOVE && answer == BROADCAST_QUERY_DENY) {
      // Those that agreed already learn that the removal is off.
      for (Registration* agreed : asked) {
        if (StillActive(*agreed)) {
          SendMessage(agreed->window, WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVEFAILED, RecordOf(*agreed));
        }
      }
      return false;
    }
    asked.push_back(registration);
  }
  return true;
}

void PostDriveNotifications(uint32_t driveIndex, WPARAM event) {
  for (Registration* registration : ActiveFor(driveIndex)) {
    PostMessage(registration->window, WM_DEVICECHANGE, event, RecordOf(*registration));
  }
}

}  // namespace platform
