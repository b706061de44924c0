// The wave-in calls: the input devices of the chosen backend, argument
// checks and handles.
#include "platform/wave_in.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "wave_handles.h"
#include "wave_in_device.h"
#include "wave_out_backend.h"

namespace platform {
namespace {

using wave::WaveInDevice;
using WaveInHandles = wave::WaveHandles<HWAVEIN, WaveInDevice>;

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

  *handle = WaveInHandles::The().add([&](HWAVEIN opened) {
    return std::make_shared<WaveInDevice>(opened, wave::WaveInCallback{kind, callback}, std::move(source));
  });
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN handle) { return WaveInHandles::The().close(handle); }

MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  return WaveInHandles::The().withHeader(handle, header, size, [](WaveInDevice& device, WAVEHDR& h) { return device.prepare(h); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  return WaveInHandles::The().withHeader(handle, header, size, [](WaveInDevice& device, WAVEHDR& h) { return device.unprepare(h); });
}

MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, uint32_t size) {
  return WaveInHandles::The().withHeader(handle, header, size, [](WaveInDevice& device, WAVEHDR& h) { return device.add(h); });
}

MMRESULT waveInStart(HWAVEIN handle) {
  return WaveInHandles::The().with(handle, [](WaveInDevice& device) { return device.start(); });
}

MMRESULT waveInStop(HWAVEIN handle) {
  return WaveInHandles::The().with(handle, [](WaveInDevice& device) { return device.stop(); });
}

MMRESULT waveInReset(HWAVEIN handle) {
  return WaveInHandles::The().with(handle, [](WaveInDevice& device) { return device.reset(); });
}

}  // namespace platform
