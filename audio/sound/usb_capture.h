// USB audio capture: the table of running USB devices, the capture exports'
// work for USB ids (a device is found by the key in DeviceName, not by the
// id), the SDK's data callback, and the SDK's start and stop.
// Thread-safe: the table has its own lock, taken briefly and never across a
// call into the SDK.
#pragma once

#include "wrenna/wrenna_api.h"

namespace wrenna {

constexpr bool IsUsbCaptureId(uint32_t id) { return (id >> 24) == 0x7F; }

// 0; -1 for a device already started, a full table, no memory, a DeviceName
// without a key, a channel count outside 1 to 16, or an SDK refusal.
int32_t UsbInitSound(const TCaptureParam& param);
// 0; -1 when no device with the key runs.
int32_t UsbDoneSound(const TCaptureParam& param);
int32_t UsbRestartSound(const TCaptureParam& param, TCaptureBuffer* buffer);
// Applies the changed channel levels: 0; -1 no such device or an SDK call failed.
int32_t UsbChangeParamSound(const TCaptureParam& param);

int32_t UsbStartLibrary();
int32_t UsbStopLibrary();
// The whole USB side undone at once: the SDK stopped and freed, the devices
// destroyed, the current list released.
void ShutdownUsbCapture();

}  // namespace wrenna
