// The exports of the USB audio source; its capture work goes through the
// capture exports.
#include "platform/export.h"
#include "usb_capture.h"
#include "usb_device_list.h"
#include "wrenna/wrenna_api.h"

KORVANE_EXPORT int32_t StartUsbLibrary() { return wrenna::UsbStartLibrary(); }

KORVANE_EXPORT int32_t StopUsbLibrary() { return wrenna::UsbStopLibrary(); }

KORVANE_EXPORT TUsbAudioDevices* GetUsbSoundInfo() { return wrenna::CurrentUsbAudioDevices(); }
