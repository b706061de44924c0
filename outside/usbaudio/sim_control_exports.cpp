// The test controls of the stand-in SDK.
#include <algorithm>

#include "platform/export.h"
#include "sdk_state.h"

using namespace usbaudio;

KORVANE_EXPORT void kpxSimReset() {
  SdkState& state = State();
  std::lock_guard lock(state.mutex);
  // A new object instead of clearing the old one, since a report under way still reads its own
  // share. The SDK's thread and the running devices are left as they are.
  state.plugged.reset(new PluggedDevices);
  state.planned = {};
  state.log.clear();
}

KORVANE_EXPORT int32_t kpxSimPlug(const TUsbSdkDeviceList* list, int32_t flag) {
  std::shared_ptr<PluggedDevices> plugged(new PluggedDevices);
  if (list != nullptr) {
    plugged->list.Count = list->Count;
    // Count itself is kept as given: with 100, the callback sees Count 100 but only 64 records are
    // copied.
    const uint32_t records = std::min(list->Count, kUsbSdkListCapacity);
    for (uint32_t i = 0; i < records; ++i) {
      if (list->Records[i] == nullptr) continue;
      plugged->records[i] = *list->Records[i];
      // Points into the same heap object, which is shared and not copied, so the pointer lives as
      // long as the list.
      plugged->list.Records[i] = &plugged->records[i];
    }
  }
  {
    SdkState& state = State();
    std::lock_guard lock(state.mutex);
    // The lock ends with this block because ReportPlugged takes it again.
    state.plugged = std::move(plugged);
  }
  return ReportPlugged(flag) ? 0 : -1;
}

KORVANE_EXPORT int32_t kpxSimDeliver(int32_t slot, const TUsbDataBlock* block) {
  if (block == nullptr) return -1;
  SdkState& state = State();
  std::shared_ptr<SdkThread> thread;
  UsbDataCallback callback;
  {
    std::lock_guard lock(state.mutex);
    thread = state.thread;
    callback = state.dataCallback;
  }
  if (!thread) return -1;
  // Copies the block but not the packet bytes; the caller's buffers stay valid because run() below
  // waits.
  const TUsbDataBlock copy = *block;
  int32_t result = -1;
  const bool ran = thread->run([&] {
    // Makes kpxStopAudioDevice wait until this callback has returned.
    std::lock_guard delivering(CallbackMutex());
    result = callback(&copy, slot);
  });
  return ran ? result : -1;
}

KORVANE_EXPORT void kpxSimFailNext(int32_t entry, int32_t result) {
  if (entry < 0 || entry >= kUsbSimEntryCount) return;
  SdkState& state = State();
  std::lock_guard lock(state.mutex);
  // Holds one result per entry point: a second plan before the call replaces the first.
  state.planned[entry] = result;
}

KORVANE_EXPORT int32_t kpxSimCallCount() {
  SdkState& state = State();
  std::lock_guard lock(state.mutex);
  return static_cast<int32_t>(state.log.size());
}

KORVANE_EXPORT int32_t kpxSimCall(int32_t index, TUsbSimCall* call) {
  SdkState& state = State();
  std::lock_guard lock(state.mutex);
  // With 3 calls logged, index 2 is the last valid one and 3 answers -1.
  if (call == nullptr || index < 0 || static_cast<size_t>(index) >= state.log.size()) return -1;
  *call = state.log[index];
  return 0;
}

KORVANE_EXPORT int32_t kpxSimRunningDevices() {
  SdkState& state = State();
  std::lock_guard lock(state.mutex);
  return static_cast<int32_t>(state.running.size());
}
