/*
 * Keeps the running USB devices in a table of kUsbSlotCount slots, found by the key in DeviceName
 * for the client's calls and by slot number for the SDK's data blocks. A device enters the table
 * before the SDK starts it and leaves it before UsbDoneSound stops it. Work on a device runs on a
 * shared pointer copied out under the table lock, so the lock is free again before device or SDK
 * code runs.
 */
#include "usb_capture.h"

#include <array>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "diagnostics/diag_bridge.h"
#include "platform/never_destroyed.h"
#include "usb_audio_device.h"
#include "usb_device_list.h"
#include "usb_sdk_binding.h"

namespace wrenna {
namespace {

using Device = std::shared_ptr<TUsbAudioDevice>;

// A data callback holds its device while it works, so that a stop racing it
// frees the device only afterwards.
// Never destroyed: the unload code stops the devices after static objects are gone.
std::mutex usbTableMutex;
platform::NeverDestroyed<std::array<Device, kUsbSlotCount>> usbSlots;
std::array<Device, kUsbSlotCount>& usbTable = *usbSlots;

// Returns a shared copy, so the device outlives the lock even if another thread clears its slot.
// An empty key matches nothing.
Device Find(const std::string& key) {
  if (key.empty()) return nullptr;
  std::lock_guard lock(usbTableMutex);
  for (const Device& device : usbTable)
    if (device && device->key() == key) return device;
  return nullptr;
}

Device Found(const TCaptureParam& param, const char* missingLine) {
  Device device = Find(UsbDeviceKey(param.DeviceName));
  if (!device) DiagOutputLine((missingLine + DeviceNameText(param.DeviceName)).c_str());
  return device;
}

// Compares the pointer and not the key: a device started since then under the same key keeps its
// slot.
void Clear(const Device& device) {
  std::lock_guard lock(usbTableMutex);
  for (Device& entry : usbTable)
    if (entry == device) entry.reset();
}

int32_t DataReported(const TUsbDataBlock* block, int32_t slot) {
  DIAG_ASSERT_MSG(slot >= 0 && slot < kUsbSlotCount, "uUsbAudio: slot out of range");
  if (block == nullptr || slot < 0 || slot >= kUsbSlotCount) return 0;
  Device device;
  {
    // The lock covers the copy only; a block being delivered does not hold up the table.
    std::lock_guard lock(usbTableMutex);
    device = usbTable[slot];
  }
  if (device) device->deliver(*block);
  return 0;
}

// REQUIRES: the SDK lock held (through the entries).
void StopAll(const UsbSdkEntries& sdk, const char* failureLine) {
  // Stops run on a copy because the SDK may wait for a callback meanwhile, and DataReported needs
  // the table lock to finish.
  std::array<Device, kUsbSlotCount> running;
  {
    std::lock_guard lock(usbTableMutex);
    running = usbTable;
  }
  for (const Device& device : running)
    if (device) device->stop(sdk, failureLine);
}

}  // namespace

int32_t UsbInitSound(const TCaptureParam& param) {
  const std::string key = UsbDeviceKey(param.DeviceName);
  if (key.empty()) return -1;
  DIAG_ASSERT_MSG(param.Channels >= 1 && param.Channels <= kUsbMaxChannels, "uUsbAudio: channel count");
  if (param.Channels < 1 || param.Channels > kUsbMaxChannels) return -1;

  std::unique_lock lock(usbTableMutex);
  int32_t slot = -1;
  // The scan goes on past a free slot, as the key may sit further on: with slot 0 free and the key
  // in slot 2, the answer is -1.
  for (int32_t i = 0; i < kUsbSlotCount; ++i) {
    if (usbTable[i] && usbTable[i]->key() == key) {
      lock.unlock();
      DiagOutputLine(("Wrenna.kpxInitUsbSoundEx:: device already started : " + key).c_str());
      return -1;
    }
    if (!usbTable[i] && slot < 0) slot = i;
  }
  if (slot < 0) {
    lock.unlock();
    DiagOutputLine("Wrenna.kpxInitUsbSoundEx:: too many opened devices");
    return -1;
  }
  Device device;
  try {
    device = Device(new TUsbAudioDevice(param, key, slot));
  } catch (const std::bad_alloc&) {
    lock.unlock();
    DiagOutputLine("Wrenna.kpxInitUsbSoundEx:: no memmory for TUsbAudioDevice");
    return -1;
  }
  // Entered before the start, so that blocks arriving during it find their device and a second
  // call with the key is refused.
  usbTable[slot] = device;
  lock.unlock();

  bool started = false;
  // Without a loaded SDK the lambda does not run, started stays false and the slot is freed again.
  WithUsbSdk([&](const UsbSdkEntries& sdk) { started = device->start(sdk); });
  if (!started) Clear(device);
  return started ? 0 : -1;
}

int32_t UsbDoneSound(const TCaptureParam& param) {
  Device device = Found(param, "Wrenna.kpxDoneUsbSoundEx:: no started device ");
  if (!device) return -1;
  // Cleared first, so that later blocks are dropped while the stop runs. The answer is 0 even when
  // the SDK is not loaded.
  Clear(device);
  WithUsbSdk([&](const UsbSdkEntries& sdk) {
    device->stop(sdk, "Wrenna.TUsbAudioDevice.Stop:: kpxAudioSdkInput.fkpxStopAudioDevice error = %d ");
  });
  return 0;
}

int32_t UsbRestartSound(const TCaptureParam& param, TCaptureBuffer* buffer) {
  Device device = Found(param, "Wrenna.kpxRestartUsbSoundEx:: no started device ");
  if (!device) return -1;
  if (buffer == nullptr) return 0;
  return device->restart(buffer) ? 0 : -1;
}

int32_t UsbChangeParamSound(const TCaptureParam& param) {
  Device device = Found(param, "Wrenna.kpxChangeParamUsbSoundEx:: no started device ");
  if (!device) return -1;
  return device->changeLevels(param.ChannelLevels);
}

int32_t UsbStartLibrary() { return LoadUsbSdk(UsbListReported, DataReported); }

int32_t UsbStopLibrary() {
  return UnloadUsbSdk([](const UsbSdkEntries& sdk) {
    StopAll(sdk, "Wrenna.TUsbAudioDevice.Stop:: kpxAudioSdkInput.fkpxStopAudioDevice error = %d ");
  });
}

void ShutdownUsbCapture() {
  UnloadUsbSdk([](const UsbSdkEntries& sdk) {
    StopAll(sdk, "Wrenna.TUsbAudioDevice.Destroy:: kpxAudioSdkInput.fkpxStopAudioDevice error = %d ");
  });
  {
    // Emptied after the SDK call, since StopAll takes the devices from this table.
    std::lock_guard lock(usbTableMutex);
    usbTable = {};
  }
  ForgetUsbAudioDevices();
}

}  // namespace wrenna
