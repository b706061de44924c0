// The five entry points of the stand-in SDK. Every call is logged; a planned
// result replaces the call's work.
#include <cstring>

#include "platform/export.h"
#include "sdk_state.h"

using namespace usbaudio;

namespace {

// Result starts at 0, so a call that is logged without setting it answers success.
TUsbSimCall NewCall(UsbSimEntry entry) {
  TUsbSimCall call{};
  call.Entry = entry;
  return call;
}

}  // namespace

KORVANE_EXPORT int32_t kpxStartLib(UsbListCallback list, UsbDataCallback data) {
  SdkState& state = State();
  {
    std::lock_guard lock(state.mutex);
    TUsbSimCall call = NewCall(kUsbSimStartLib);
    // A planned result comes before the argument checks and is used up here, even if the call
    // would have failed anyway.
    if (auto planned = TakePlanned(state, kUsbSimStartLib)) {
      call.Result = *planned;
      return Logged(state, call);
    }
    if (state.thread || list == nullptr || data == nullptr) {
      call.Result = -1;
      return Logged(state, call);
    }
    state.listCallback = list;
    state.dataCallback = data;
    state.thread.reset(new SdkThread);
    // Logged before the first report, so the start is already in the log when the list callback
    // runs.
    Logged(state, call);
  }
  // Outside the lock, because ReportPlugged takes state.mutex itself and the mutex isn't
  // recursive. It waits for the list callback, so the first report is over when the start returns.
  ReportPlugged(0);
  return 0;
}

KORVANE_EXPORT int32_t kpxStopLib() {
  SdkState& state = State();
  std::shared_ptr<SdkThread> thread;
  {
    std::lock_guard lock(state.mutex);
    TUsbSimCall call = NewCall(kUsbSimStopLib);
    if (auto planned = TakePlanned(state, kUsbSimStopLib)) {
      call.Result = *planned;
      return Logged(state, call);
    }
    if (!state.thread) {
      call.Result = -1;
      return Logged(state, call);
    }
    // Taking the thread out under the lock makes a second stop answer -1, so only one caller
    // reaches stop() below.
    thread = std::move(state.thread);
    state.running.clear();
    Logged(state, call);
  }
  // Joins without state.mutex, so other entry points aren't held up while a running callback
  // finishes.
  thread->stop();
  return 0;
}

KORVANE_EXPORT int32_t kpxStartAudioDevice(TUsbDeviceDesc* desc, int32_t slot, TUsbDeviceHandle* handle) {
  SdkState& state = State();
  std::lock_guard lock(state.mutex);
  TUsbSimCall call = NewCall(kUsbSimStartAudioDevice);
  call.Slot = slot;
  // Copied before any check, so refused and planned calls also show their record in the log.
  if (desc != nullptr) call.Desc = *desc;
  if (auto planned = TakePlanned(state, kUsbSimStartAudioDevice)) {
    call.Result = *planned;
    return Logged(state, call);
  }
  if (!state.thread || desc == nullptr || handle == nullptr || slot < 0 || slot >= kUsbSlotCount) {
    call.Result = -1;
    return Logged(state, call);
  }
  // Handles count up from 100 and are not reused, even after the library is stopped and started
  // again. *handle is left alone on failure.
  call.Handle = *handle = state.nextHandle++;
  state.running.emplace(call.Handle, slot);
  return Logged(state, call);
}

KORVANE_EXPORT int32_t kpxStopAudioDevice(TUsbDeviceHandle handle) {
  SdkState& state = State();
  // A block being delivered to the device ends first.
  std::lock_guard delivering(CallbackMutex());
  // Taken second, so that waiting for a callback to end doesn't block the other entry points.
  std::lock_guard lock(state.mutex);
  TUsbSimCall call = NewCall(kUsbSimStopAudioDevice);
  call.Handle = handle;
  if (auto planned = TakePlanned(state, kUsbSimStopAudioDevice)) {
    call.Result = *planned;
    return Logged(state, call);
  }
  // erase answers 0 for an unknown handle, so stopping the same device twice gives 0, then -1.
  call.Result = state.running.erase(handle) == 1 ? 0 : -1;
  return Logged(state, call);
}

KORVANE_EXPORT int32_t kpxSetAudioDeviceChannelParams(TUsbDeviceHandle handle, int32_t channel,
                                                      TUsbChannelParams* params) {
  SdkState& state = State();
  std::lock_guard lock(state.mutex);
  TUsbSimCall call = NewCall(kUsbSimSetChannelParams);
  call.Handle = handle;
  call.Channel = channel;
  if (params != nullptr) call.Params = *params;
  if (auto planned = TakePlanned(state, kUsbSimSetChannelParams)) {
    call.Result = *planned;
    return Logged(state, call);
  }
  // Level must fit 4 bits (0 to 15) and channel must be 0 to 15; level 16 or channel 16 gives -1.
  const bool sound = params != nullptr && params->Size == kUsbChannelParamsSize && params->Level <= 15 &&
                     channel >= 0 && channel < static_cast<int32_t>(kUsbMaxPackets);
  call.Result = sound && state.running.contains(handle) ? 0 : -1;
  return Logged(state, call);
}
