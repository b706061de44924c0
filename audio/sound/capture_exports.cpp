// The capture exports: each routes the client's capture id to a wave-in
// device of the table (ids 0 to 15), to the USB source (top byte 0x7F) or
// to a capture-board channel (any other id).
#include "board_capture.h"
#include "capture_device_table.h"
#include "capture_steps.h"
#include "diagnostics/diag_bridge.h"
#include "platform/export.h"
#include "platform/never_destroyed.h"
#include "retired_capture_blocks.h"
#include "snd_capture_device.h"
#include "usb_capture.h"
#include "wrenna/wrenna_api.h"

namespace wrenna {
namespace {

constexpr uint32_t kWaveInIds = 16;

// Indexed by the wave-in id. Starting and stopping one id from two threads at
// once is the client's fault.
using Devices = CaptureDeviceTable<TSoundDevice, kWaveInIds>;

// Never destroyed: devices a client left running at its exit stay as they are.
Devices& TheDevices() {
  static platform::NeverDestroyed<Devices> devices;
  return *devices;
}

bool IsWaveIn(uint32_t id) { return id < kWaveInIds; }

}  // namespace
}  // namespace wrenna

using wrenna::IsUsbCaptureId;
using wrenna::IsWaveIn;
using wrenna::TheDevices;

KORVANE_EXPORT int32_t kpxInitSound(TCaptureParam* param) {
  if (param == nullptr) return -1;
  if (IsUsbCaptureId(param->Id)) return wrenna::UsbInitSound(*param);
  if (!IsWaveIn(param->Id)) return wrenna::BoardInitSound(*param);
  const int32_t id = static_cast<int32_t>(param->Id);
  if (TheDevices().at(param->Id)) return -1;
  DiagOutputLine1("Starting Standart Sound Capture Device(Id=%d)...", id);
  bool noMemory = false;
  auto device = wrenna::MakeCaptureDevice<wrenna::TSoundDevice>(noMemory, param->Id);
  if (noMemory) {
    DiagOutputLine1("Sound Capture Device(Id=%d) not Started(ERROR:no memory)", id);
    return -1;
  }
  if (device) {
    device->changeParams(*param, -16);
    if (!device->start() || !TheDevices().place(param->Id, device)) device.reset();
  }
  if (!device) {
    DiagOutputLine1("Sound Capture Device(Id=%d) not Started(ERROR:fail initialization)", id);
    return -1;
  }
  DiagOutputLine1("Sound Capture Device(Id=%d) SUCCESS Started", id);
  return 0;
}

KORVANE_EXPORT int32_t kpxDoneSound(TCaptureParam* param) {
  if (param == nullptr) return -1;
  if (IsUsbCaptureId(param->Id)) return wrenna::UsbDoneSound(*param);
  if (!IsWaveIn(param->Id)) return wrenna::BoardDoneSound(*param);
  const int32_t id = static_cast<int32_t>(param->Id);
  auto device = TheDevices().at(param->Id);
  if (!device) return -1;
  DiagOutputLine1("Stopping Sound Capture Device(Id=%d) ...", id);
  wrenna::CaptureStepReached(wrenna::CaptureStep::kStop);
  // Its blocks are retired before its entry goes: a block given back at any
  // moment finds the device or the retired blocks.
  device->stop();
  wrenna::CaptureStepReached(wrenna::CaptureStep::kStop);
  TheDevices().remove(device);
  wrenna::CaptureStepReached(wrenna::CaptureStep::kStop);
  // Destroyed here, or by the last client call still holding it.
  device.reset();
  DiagOutputLine1("Sound Capture Device(Id=%d) Stopped", id);
  return 0;
}

KORVANE_EXPORT int32_t kpxRestartSound(TCaptureParam* param, TCaptureBuffer* buffer) {
  if (param == nullptr) return -1;
  if (IsUsbCaptureId(param->Id)) {
    // A block of a stopped device is taken back here; no device answers for
    // it, so the result stays the one of its id.
    wrenna::GiveBackRetiredBlock(buffer);
    return wrenna::UsbRestartSound(*param, buffer);
  }
  if (!IsWaveIn(param->Id)) return wrenna::BoardRestartSound(*param, buffer);
  const auto device = TheDevices().at(param->Id);
  wrenna::CaptureStepReached(wrenna::CaptureStep::kGiveBack);
  if (device && (buffer == nullptr || device->restart(buffer))) return 0;
  // A block of a device stopped before: taken back, but no device answers for it.
  wrenna::GiveBackRetiredBlock(buffer);
  return -1;
}

KORVANE_EXPORT int32_t kpxChangeParamSound(TCaptureParam* param, int32_t, int32_t mode) {
  if (param == nullptr) return -1;
  if (IsUsbCaptureId(param->Id)) return wrenna::UsbChangeParamSound(*param);
  if (!IsWaveIn(param->Id)) return wrenna::BoardChangeParamSound(*param);
  const auto device = TheDevices().at(param->Id);
  if (!device) return -1;
  device->changeParams(*param, mode);
  return 0;
}
