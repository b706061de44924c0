#include "platform/device_change.h"

#include <array>
#include <bit>

#include "platform/drives.h"

namespace platform {

namespace {

constexpr uint32_t kDriveIndexes = 32;

constexpr std::array<DEV_BROADCAST_VOLUME, kDriveIndexes> MakeVolumeRecords() {
  std::array<DEV_BROADCAST_VOLUME, kDriveIndexes> records{};
  for (uint32_t index = 0; index < kDriveIndexes; ++index) {
    records[index] = {{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0}, 1u << index, 0};
  }
  return records;
}

constexpr std::array<DEV_BROADCAST_VOLUME, kDriveIndexes> kVolumeRecords = MakeVolumeRecords();

}  // namespace

const DEV_BROADCAST_VOLUME* DriveVolumeRecord(uint32_t driveIndex) {
  return driveIndex < kDriveIndexes ? &kVolumeRecords[driveIndex] : nullptr;
}

DriveChangeCallback PostDriveChangesTo(HWND window) {
  return [window](WPARAM event, uint32_t unitMask) {
    for (uint32_t rest = unitMask; rest != 0; rest &= rest - 1) {
      const auto* record = DriveVolumeRecord(static_cast<uint32_t>(std::countr_zero(rest)));
      PostMessage(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&record->header));
    }
  };
}

DriveChangeWatcher::DriveChangeWatcher(DriveChangeCallback callback)
    : callback_(std::move(callback)), lastDrives_(GetLogicalDrives()) {}

DriveChangeWatcher::~DriveChangeWatcher() { stop(); }

void DriveChangeWatcher::poll() {
  std::lock_guard<std::mutex> lock(pollLock_);
  const uint32_t drives = GetLogicalDrives();
  const uint32_t removed = lastDrives_ & ~drives;
  const uint32_t arrived = drives & ~lastDrives_;
  lastDrives_ = drives;
  // Whoever holds a vanished drive's handle hears of it before the volume report.
  for (uint32_t rest = removed; rest != 0; rest &= rest - 1) {
    PostDriveNotifications(static_cast<uint32_t>(std::countr_zero(rest)), DBT_DEVICEREMOVECOMPLETE);
  }
  if (removed != 0) callback_(DBT_DEVICEREMOVECOMPLETE, removed);
  if (arrived != 0) callback_(DBT_DEVICEARRIVAL, arrived);
}

void DriveChangeWatcher::start(uint32_t intervalMs) {
  if (poller_) return;
  stopRequested_.reset();
  poller_ = std::make_unique<Thread>(
      [this, intervalMs] {
        while (!stopRequested_.wait(intervalMs)) poll();
      },
      "drive changes");
  poller_->resume();
}

void DriveChangeWatcher::stop() {
  if (!poller_) return;
  stopRequested_.set();
  poller_->join(kInfinite);
  poller_.reset();
}

}  // namespace platform
