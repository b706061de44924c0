// The wave-in calls: the input devices of the chosen backend, argument
// checks and handles.
#include "platform/wave_in.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "wave_in_device.h"
#include "wave_out_backend.h"

namespace platform {
namespace {

using wave::WaveInDevice;

struct Handles {
  std::mutex mutex;
  uintptr_t last = 0;
  std::map<HWAVEIN, std::shared_ptr<WaveInDevice>> open;
};

Handles& TheHandles() {
  // Never destroyed: devices may still record while the process exits.
  static Handles* handles = new Handles;
  return *handles;
}

std::shared_ptr<WaveInDevice> Find(HWAVEIN handle) {
  Handles& handles = TheHandles();
  std::lock_guard lock(handles.mutex);
  auto found = handles.open.find(handle);
  return found == handles.open.end() ? nullptr : found->second;
}

template <typename Call>
MMRESULT WithDevice(HWAVEIN handle, Call call) {
  std::shared_ptr<WaveInDevice> device = Find(handle);
  return device ? call(*device) : MMSYSERR_INVALHANDLE;
}

template <typename Call>
MMRESULT WithHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size, Call call) {
  if (!header || size != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return WithDevice(handle, [&](WaveInDevice& device) { return call(device, *header); });
}

}  // namespace

uint32_t waveInGetNumDevs() { return static_cast<uint32_t>(wave::ChosenBackend().inputs().size()); }

MMRESULT waveInGetDevCapsA(uintptr_t device, WAVEINCAPSA* caps, uint32_t size) {
  if (!caps) return MMSYSERR_INVALPARAM;
  const std::vector<WAVEINCAPSA> inputs = wave::ChosenBackend().inputs();
  if (device >= inputs.size()) return MMSYSERR_BADDEVICEID;
  std::memcpy(caps, &inputs[device], std::min<size_t>(size, sizeof(WAVEINCAPSA)));
  return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(HWAVEIN* handle, uint32_t device, const WAVEFORMATEX* format, uintptr_t callback,
                    uintptr_t, uint32_t flags) {
  if (!format || (!handle && !(flags & WAVE_FORMAT_QUERY))) return MMSYSERR_INVALPARAM;
  if (flags & ~(CALLBACK_TYPEMASK | WAVE_FORMAT_QUERY)) return MMSYSERR_INVALFLAG;
  const uint32_t kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW && kind != CALLBACK_EVENT) return MMSYSERR_INVALFLAG;
  if (kind == CALLBACK_WINDOW && !IsWindow(reinterpret_cast<HWND>(callback))) return MMSYSERR_INVALPARAM;
  if (kind == CALLBACK_EVENT && !callback) return MMSYSERR_INVALPARAM;
  const uint32_t number = device == WAVE_MAPPER ? 0 : device;
  wave::WaveBackend& backend = wave::ChosenBackend();
  if (number >= backend.inputs().size()) return MMSYSERR_BADDEVICEID;
  if (!wave::IsWellFormedPcm(*format)) return WAVERR_BADFORMAT;
  std::unique_ptr<wave::WaveSource> source = backend.openInput(number, *format);
  if (!source) return WAVERR_BADFORMAT;
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;

  Handles& handles = TheHandles();
  std::lock_guard lock(handles.mutex);
  HWAVEIN opened = reinterpret_cast<HWAVEIN>(++handles.last);
  handles.open[opened] = std::make_shared<WaveInDevice>(opened, wave::WaveInCallback{kind, callback}, std::move(source));
  *handle = opened;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN handle) {
  std::shared_ptr<WaveInDevice> device = Find(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  MMRESULT result = device->close();
  if (result == MMSYSERR_NOERROR) {
    Handles& handles = TheHandles();
    std::lock_guard lock(handles.mutex);
    handles.open.erase(handle);
  }
  return result;
}

MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  return WithHeader(handle, header, size, [](WaveInDevice& device, WAVEHDR& h) { return device.prepare(h); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  return WithHeader(handle, header, size, [](WaveInDevice& device, WAVEHDR& h) { return device.unprepare(h); });
}

MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  return WithHeader(handle, header, size, [](WaveInDevice& device, WAVEHDR& h) { return device.add(h); });
}

MMRESULT waveInStart(HWAVEIN handle) {
  return WithDevice(handle, [](WaveInDevice& device) { return device.start(); });
}

MMRESULT waveInStop(HWAVEIN handle) {
  return WithDevice(handle, [](WaveInDevice& device) { return device.stop(); });
}

MMRESULT waveInReset(HWAVEIN handle) {
  return WithDevice(handle, [](WaveInDevice& device) { return device.reset(); });
}

}  // namespace platform
