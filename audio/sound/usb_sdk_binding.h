// The outside SDK kpxAudioSdkInput, loaded by StartUsbLibrary and freed by
// StopUsbLibrary. Its entry points are called only under the SDK lock, so
// the library cannot be freed during a call.
//
// REQUIRES: the callbacks given to the SDK never call the functions here
// (the SDK may wait for a callback while an entry point runs).
#pragma once

#include <functional>

#include "usbaudio/kpx_audio_sdk_api.h"

namespace wrenna {

struct UsbSdkEntries {
  KpxStartLibFn startLib;
  KpxStopLibFn stopLib;
  KpxStartAudioDeviceFn startAudioDevice;
  KpxStopAudioDeviceFn stopAudioDevice;
  KpxSetAudioDeviceChannelParamsFn setChannelParams;
};

// Loads the SDK, binds its five entry points and starts it: 0; -1 when it
// is loaded already, missing, lacks an entry point or refuses to start.
int32_t LoadUsbSdk(UsbListCallback list, UsbDataCallback data);
// beforeStop (the devices' stop), then kpxStopLib, under the SDK lock. The
// library is freed when the SDK stopped; one that refused keeps running and
// stays loaded. The SDK's result; -1 when not loaded.
int32_t UnloadUsbSdk(const std::function<void(const UsbSdkEntries&)>& beforeStop);
// Runs use under the SDK lock while the SDK is loaded: true; false when not.
bool WithUsbSdk(const std::function<void(const UsbSdkEntries&)>& use);

}  // namespace wrenna
