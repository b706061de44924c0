#include "usb_sdk_binding.h"

#include <mutex>

#include "diagnostics/diag_bridge.h"
#include "platform/loader.h"

namespace wrenna {
namespace {

std::mutex sdkMutex;  // the handle and the entries
platform::ModuleHandle sdk = nullptr;
UsbSdkEntries entries{};

}  // namespace

int32_t LoadUsbSdk(UsbListCallback list, UsbDataCallback data) {
  std::lock_guard lock(sdkMutex);
  // Loading it again would start a second SDK over the running one.
  if (sdk != nullptr) return -1;
  platform::ModuleHandle module = platform::LoadLibrary("kpxAudioSdkInput.dll");
  if (module == nullptr) return -1;
  const UsbSdkEntries found{
      platform::GetProc<KpxStartLibFn>(module, "kpxStartLib"), platform::GetProc<KpxStopLibFn>(module, "kpxStopLib"),
      platform::GetProc<KpxStartAudioDeviceFn>(module, "kpxStartAudioDevice"),
      platform::GetProc<KpxStopAudioDeviceFn>(module, "kpxStopAudioDevice"),
      platform::GetProc<KpxSetAudioDeviceChannelParamsFn>(module, "kpxSetAudioDeviceChannelParams")};
  if (!found.startLib || !found.stopLib || !found.startAudioDevice || !found.stopAudioDevice ||
      !found.setChannelParams) {
    platform::FreeLibrary(module);
    return -1;
  }
  // From here on the SDK may call our code at any time, so the library stays
  // loaded until the process ends; its unload never has to reach the SDK.
  if (!platform::PinModuleOf(reinterpret_cast<const void*>(&LoadUsbSdk))) {
    platform::FreeLibrary(module);
    return -1;
  }
  const int32_t result = found.startLib(list, data);
  if (result != 0) {
    DiagOutputLine1("Wrenna.StartUsbLib:: kpxAudioSdkInput.kpxStartLib error = %d", result);
    platform::FreeLibrary(module);
    return -1;
  }
  sdk = module;
  entries = found;
  return 0;
}

int32_t UnloadUsbSdk(const std::function<void(const UsbSdkEntries&)>& beforeStop) {
  std::lock_guard lock(sdkMutex);
  if (sdk == nullptr) return -1;
  beforeStop(entries);
  const int32_t result = entries.stopLib();
  if (result != 0) {
    DiagOutputLine1("Wrenna.StartUsbLib:: kpxAudioSdkInput.kpxStopLib error = %d", result);
    // Its callbacks may still come: freeing it now would leave them nowhere.
    return result;
  }
  platform::FreeLibrary(sdk);
  sdk = nullptr;
  entries = {};
  return result;
}

bool WithUsbSdk(const std::function<void(const UsbSdkEntries&)>& use) {
  std::lock_guard lock(sdkMutex);
  if (sdk == nullptr) return false;
  use(entries);
  return true;
}

}  // namespace wrenna
