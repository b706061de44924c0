// The open handles of one kind of wave device (in or out): numbered from 1,
// never reused while the process runs, each mapped to its device object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/wave_out.h"

namespace platform::wave {

template <typename Handle, typename Device>
class WaveHandles {
 public:
  // Never destroyed: devices may still play or record while the process exits.
  static WaveHandles& The() {
    static WaveHandles* handles = new WaveHandles;
    return *handles;
  }

  // Enters the device that make builds for its new handle; returns the handle.
  template <typename Make>
  Handle add(Make make) {
    std::lock_guard lock(mutex_);
    auto opened = reinterpret_cast<Handle>(++last_);
    open_[opened] = make(opened);
    return opened;
  }

  std::shared_ptr<Device> find(Handle handle) {
    std::lock_guard lock(mutex_);
    auto found = open_.find(handle);
    return found == open_.end() ? nullptr : found->second;
  }

  // Closes the device; its handle stays valid when the device refuses.
  MMRESULT close(Handle handle) {
    std::shared_ptr<Device> device = find(handle);
    if (!device) return MMSYSERR_INVALHANDLE;
    MMRESULT result = device->close();
    if (result == MMSYSERR_NOERROR) {
      std::lock_guard lock(mutex_);
      open_.erase(handle);
    }
    return result;
  }

  template <typename Call>
  MMRESULT with(Handle handle, Call call) {
    std::shared_ptr<Device> device = find(handle);
    return device ? call(*device) : MMSYSERR_INVALHANDLE;
  }

  // The handle is checked before the header, as the system does.
  template <typename Call>
  MMRESULT withHeader(Handle handle, WAVEHDR* header, uint32_t size, Call call) {
    std::shared_ptr<Device> device = find(handle);
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!header || size != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    return call(*device, *header);
  }

 private:
  WaveHandles() = default;
  std::mutex mutex_;
  uintptr_t last_ = 0;
  std::map<Handle, std::shared_ptr<Device>> open_;
};

}  // namespace platform::wave
