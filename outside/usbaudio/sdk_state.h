// What the stand-in SDK keeps between calls: its thread and callbacks while
// started, the plugged devices, the running devices, the planned results and
// the call log. One per loaded library.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sdk_thread.h"
#include "usbaudio/kpx_audio_sdk_api.h"
#include "usbaudio/kpx_audio_sdk_sim.h"

namespace usbaudio {

// The plugged devices: the list as given, pointing into records.
struct PluggedDevices {
  TUsbSdkDeviceList list{};
  std::array<TUsbDeviceDesc, kUsbSdkListCapacity> records{};
};

struct SdkState {
  std::mutex mutex;                   // all below
  std::shared_ptr<SdkThread> thread;  // while started
  UsbListCallback listCallback = nullptr;
  UsbDataCallback dataCallback = nullptr;
  std::shared_ptr<PluggedDevices> plugged{new PluggedDevices};
  std::map<TUsbDeviceHandle, int32_t> running;  // handle -> slot
  TUsbDeviceHandle nextHandle = 100;
  std::array<std::optional<int32_t>, kUsbSimEntryCount> planned;
  std::vector<TUsbSimCall> log;
};

SdkState& State();
// Held while a data callback runs, so that a device stop waits for it.
std::mutex& CallbackMutex();

// REQUIRES: state.mutex held.
std::optional<int32_t> TakePlanned(SdkState& state, UsbSimEntry entry);
// REQUIRES: state.mutex held. Returns call.Result.
int32_t Logged(SdkState& state, TUsbSimCall call);

// Reports the plugged devices on the SDK's thread and waits for the callback;
// false when the SDK is not started.
// REQUIRES: state.mutex not held.
bool ReportPlugged(int32_t flag);

}  // namespace usbaudio
