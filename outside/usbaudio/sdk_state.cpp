#include "sdk_state.h"

#include "platform/never_destroyed.h"

namespace usbaudio {

SdkState& State() {
  // Its thread may still call back while the process ends.
  static platform::NeverDestroyed<SdkState> state;
  return *state;
}

std::mutex& CallbackMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<int32_t> TakePlanned(SdkState& state, UsbSimEntry entry) {
  std::optional<int32_t> planned = state.planned[entry];
  state.planned[entry].reset();
  return planned;
}

int32_t Logged(SdkState& state, TUsbSimCall call) {
  state.log.push_back(call);
  return call.Result;
}

bool ReportPlugged(int32_t flag) {
  SdkState& state = State();
  std::shared_ptr<SdkThread> thread;
  std::shared_ptr<PluggedDevices> plugged;
  UsbListCallback callback;
  {
    std::lock_guard lock(state.mutex);
    thread = state.thread;
    plugged = state.plugged;
    callback = state.listCallback;
  }
  if (!thread || !plugged) return false;
  return thread->run([&] { callback(flag, 0, 0, &plugged->list); });
}

namespace {

// Unloaded, or the process ends: the thread ends and what the state holds is freed.
__attribute__((destructor)) void OnUnload() {
  SdkState& state = State();
  std::shared_ptr<SdkThread> thread;
  {
    std::lock_guard lock(state.mutex);
    thread = std::move(state.thread);
    state.plugged.reset();
    state.running.clear();
    std::vector<TUsbSimCall>().swap(state.log);
  }
  if (thread) thread->stop();
}

}  // namespace
}  // namespace usbaudio
