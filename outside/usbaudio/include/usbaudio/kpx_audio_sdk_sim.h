// What our stand-in for kpxAudioSdkInput adds for the tests: the plugged
// devices, data blocks delivered on the SDK's thread, the result of the next
// call of an entry point, and the log of entry-point calls. Thread-safe;
// never to be called from inside a callback.
#pragma once

#include <cstdint>

#include "usbaudio/kpx_audio_sdk_api.h"

enum UsbSimEntry : int32_t {
  kUsbSimStartLib,
  kUsbSimStopLib,
  kUsbSimStartAudioDevice,
  kUsbSimStopAudioDevice,
  kUsbSimSetChannelParams,
  kUsbSimEntryCount,
};

// One entry-point call as the SDK received it; the fields the entry point
// does not take stay zero.
struct TUsbSimCall {
  int32_t Entry;  // UsbSimEntry
  int32_t Result;
  TUsbDeviceHandle Handle;  // the handle given or, for a device start, set
  int32_t Slot;
  int32_t Channel;
  TUsbChannelParams Params;
  TUsbDeviceDesc Desc;
};

extern "C" {
// Forgets the plugged devices, the planned results and the log.
void kpxSimReset();
// Replaces the plugged devices with copies of list (Count as given, null
// records kept null) and, while started, reports them with flag: 0 once the
// list callback returned, -1 when not started (reported at the next start).
int32_t kpxSimPlug(const TUsbSdkDeviceList* list, int32_t flag);
// Hands block to the data callback for slot, on the SDK's thread, whether or
// not a device runs there. The callback's result once it returned; -1 when
// the SDK is not started or stops first.
int32_t kpxSimDeliver(int32_t slot, const TUsbDataBlock* block);
// The next call of entry answers result and does nothing else.
void kpxSimFailNext(int32_t entry, int32_t result);
int32_t kpxSimCallCount();
// Copies call index (from 0) of the log into *call: 0, or -1 past the end.
int32_t kpxSimCall(int32_t index, TUsbSimCall* call);
// Devices started and not stopped.
int32_t kpxSimRunningDevices();
}

using KpxSimResetFn = void (*)();
using KpxSimPlugFn = int32_t (*)(const TUsbSdkDeviceList*, int32_t);
using KpxSimDeliverFn = int32_t (*)(int32_t, const TUsbDataBlock*);
using KpxSimFailNextFn = void (*)(int32_t, int32_t);
using KpxSimCallCountFn = int32_t (*)();
using KpxSimCallFn = int32_t (*)(int32_t, TUsbSimCall*);
using KpxSimRunningDevicesFn = int32_t (*)();
