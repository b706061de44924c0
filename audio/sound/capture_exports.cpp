// The capture exports: each routes the client's capture id to a wave-in
// device of the table (ids 0 to 15), to the USB source (top byte 0x7F) or
// to a capture-board channel (any other id).
#include <array>
#include <atomic>
#include <new>

#include "board_capture.h"
#include "diagnostics/diag_bridge.h"
#include "platform/export.h"
#include "retired_capture_blocks.h"
#include "snd_capture_device.h"
#include "usb_capture.h"
#include "wrenna/wrenna_api.h"

namespace wrenna {
namespace {

constexpr uint32_t kWaveInIds = 16;

// Indexed by the wave-in id. Starting and stopping one id from two threads at
// once is the client's fault; the atomics keep other ids' calls sound.
std::array<std::atomic<TSoundDevice*>, kWaveInIds> devices{};

bool IsWaveIn(uint32_t id) { return id < kWaveInIds; }

}  // namespace
}  // namespace wrenna

using wrenna::devices;
using wrenna::IsUsbCaptureId;
using wrenna::IsWaveIn;
using wrenna::TSoundDevice;

KORVANE_EXPORT int32_t kpxInitSound(TCaptureParam* param) {
  if (param == nullptr) return -1;
  if (IsUsbCaptureId(param->Id)) return wrenna::UsbInitSound(*param);
  if (!IsWaveIn(param->Id)) return wrenna::BoardInitSound(*param);
  const int32_t id = static_cast<int32_t>(param->Id);
  if (devices[param->Id].load() != nullptr) return -1;
  DiagOutputLine1("Starting Standart Sound Capture Device(Id=%d)...", id);
  void* memory = ::operator new(sizeof(TSoundDevice), std::nothrow);
  if (memory == nullptr) {
    DiagOutputLine1("Sound Capture Device(Id=%d) not Started(ERROR:no memory)", id);
    return -1;
  }
  TSoundDevice* device = nullptr;
  try {
    device = new (memory) TSoundDevice(param->Id);
  } catch (const std::bad_alloc&) {
    // Its descriptors or data buffers.
    ::operator delete(memory);
  }
  if (device != nullptr) {
    device->changeParams(*param, -16);
    if (!device->start()) {
      delete device;
      device = nullptr;
    }
  }
  if (device == nullptr) {
    DiagOutputLine1("Sound Capture Device(Id=%d) not Started(ERROR:fail initialization)", id);
    return -1;
  }
  devices[param->Id].store(device);
  DiagOutputLine1("Sound Capture Device(Id=%d) SUCCESS Started", id);
  return 0;
}

KORVANE_EXPORT int32_t kpxDoneSound(TCaptureParam* param) {
  if (param == nullptr) return -1;
  if (IsUsbCaptureId(param->Id)) return wrenna::UsbDoneSound(*param);
  if (!IsWaveIn(param->Id)) return wrenna::BoardDoneSound(*param);
  const int32_t id = static_cast<int32_t>(param->Id);
  TSoundDevice* device = devices[param->Id].exchange(nullptr);
  if (device == nullptr) return -1;
  DiagOutputLine1("Stopping Sound Capture Device(Id=%d) ...", id);
  delete device;
  DiagOutputLine1("Sound Capture Device(Id=%d) Stopped", id);
  return 0;
}

KORVANE_EXPORT int32_t kpxRestartSound(TCaptureParam* param, TCaptureBuffer* buffer) {
  if (param == nullptr) return -1;
  // A block of a stopped device is taken back here; no device answers for
  // it, so the result stays the one of its id.
  wrenna::GiveBackRetiredBlock(buffer);
  if (IsUsbCaptureId(param->Id)) return wrenna::UsbRestartSound(*param, buffer);
  if (!IsWaveIn(param->Id)) return wrenna::BoardRestartSound(*param, buffer);
  TSoundDevice* device = devices[param->Id].load();
  if (device == nullptr) return -1;
  if (buffer == nullptr) return 0;
  return device->restart(buffer) ? 0 : -1;
}

KORVANE_EXPORT int32_t kpxChangeParamSound(TCaptureParam* param, int32_t, int32_t mode) {
  if (param == nullptr) return -1;
  if (IsUsbCaptureId(param->Id)) return wrenna::UsbChangeParamSound(*param);
  if (!IsWaveIn(param->Id)) return wrenna::BoardChangeParamSound(*param);
  TSoundDevice* device = devices[param->Id].load();
  if (device == nullptr) return -1;
  device->changeParams(*param, mode);
  return 0;
}
