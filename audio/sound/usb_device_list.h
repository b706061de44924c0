// The USB device lists handed to the client, and the library's current one:
// replaced at each list the SDK reports, read by GetUsbSoundInfo. A client
// keeps an old list as long as it holds a reference. Thread-safe.
#pragma once

#include "wrenna/wrenna_api.h"

namespace wrenna {

// The audio devices (kind 2) of the SDK's list, in order, at most 30: a new
// list with one reference. Null records and a Count beyond what the SDK's
// list holds are reported and skipped. Null when out of memory.
TUsbAudioDevices* MakeUsbAudioDevices(const TUsbSdkDeviceList& reported);

// The SDK's list callback: replaces the current list. Answers 0.
int32_t UsbListReported(int32_t flag, int32_t, int32_t, const TUsbSdkDeviceList* list);
// The current list with one more reference, or null.
TUsbAudioDevices* CurrentUsbAudioDevices();
// Drops the library's reference to the current list.
void ForgetUsbAudioDevices();

}  // namespace wrenna
