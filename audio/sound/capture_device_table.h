// A table of running capture devices that the client's calls find by entry
// or by a match. A call holds the device it found for as long as it uses
// it: a stop from another thread clears the device's entry once the device
// has stopped, and the device is destroyed once the last call holding it
// is done.
// Thread-safe: the table's lock is taken briefly, never across a call into
// a device.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace wrenna {

template <class Device, size_t kEntries>
class CaptureDeviceTable {
 public:
  using Held = std::shared_ptr<Device>;

  Held at(size_t entry) const {
    std::lock_guard lock(mutex_);
    return entries_[entry];
  }
  // The device of the first entry that matches; null when none.
  template <class Match>
  Held findFirst(Match match) const {
    std::lock_guard lock(mutex_);
    for (const Held& device : entries_)
      if (device && match(*device)) return device;
    return nullptr;
  }
  bool anyFree() const {
    std::lock_guard lock(mutex_);
    for (const Held& device : entries_)
      if (!device) return true;
    return false;
  }
  // False, storing nothing, when the entry holds a device.
  bool place(size_t entry, Held device) {
    std::lock_guard lock(mutex_);
    if (entries_[entry]) return false;
    entries_[entry] = std::move(device);
    return true;
  }
  // Into the first free entry; false, storing nothing, when none is free.
  bool placeInFree(Held device) {
    std::lock_guard lock(mutex_);
    for (Held& entry : entries_)
      if (!entry) {
        entry = std::move(device);
        return true;
      }
    return false;
  }
  // Clears the entry that holds the device, if any.
  void remove(const Held& device) {
    std::lock_guard lock(mutex_);
    for (Held& entry : entries_)
      if (entry == device) {
        entry.reset();
        return;
      }
  }

 private:
  mutable std::mutex mutex_;
  std::array<Held, kEntries> entries_;
};

// A device made for a table; null when it cannot be had. noMemory tells a
// failure to get the device object itself from one to get what its
// constructor allocates.
template <class Device, class... Args>
std::shared_ptr<Device> MakeCaptureDevice(bool& noMemory, Args&&... args) {
  void* memory = ::operator new(sizeof(Device), std::nothrow);
  noMemory = memory == nullptr;
  if (noMemory) return nullptr;
  Device* device = nullptr;
  try {
    device = new (memory) Device(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    ::operator delete(memory);
    return nullptr;
  }
  try {
    return std::shared_ptr<Device>(device);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the device was destroyed with the shared count that could not be had
  }
}

}  // namespace wrenna
