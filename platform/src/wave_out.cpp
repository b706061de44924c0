// The wave-out calls: argument checks, device numbers and handles.
#include "platform/wave_out.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "wave_handles.h"
#include "wave_out_device.h"
#include "wave_out_mapper.h"

namespace platform {
namespace {

using wave::WaveOutDevice;
using WaveOutHandles = wave::WaveHandles<HWAVEOUT, WaveOutDevice>;

struct Record {
  std::mutex mutex;
  bool on = false;
  std::map<uint32_t, std::vector<uint8_t>> played;
};

Record& TheRecord() {
  static Record* record = new Record;
  return *record;
}

// The device number a caller means, or false when there is none.
bool ResolveDevice(uint32_t device, uint32_t& number) {
  uint32_t count = wave::ChosenBackend().deviceCount();
  number = device == WAVE_MAPPER ? 0 : device;
  return number < count;
}

}  // namespace

namespace wave {

void RecordPlayed(uint32_t device, std::span<const uint8_t> bytes) {
  Record& record = TheRecord();
  std::lock_guard lock(record.mutex);
  if (!record.on) return;
  std::vector<uint8_t>& played = record.played[device];
  played.insert(played.end(), bytes.begin(), bytes.end());
}

}  // namespace wave

void SetNullWaveOutRecording(bool on) {
  Record& record = TheRecord();
  std::lock_guard lock(record.mutex);
  record.on = on;
  record.played.clear();
}

std::vector<uint8_t> NullWaveOutPlayed(uint32_t device) {
  Record& record = TheRecord();
  std::lock_guard lock(record.mutex);
  auto found = record.played.find(device);
  return found == record.played.end() ? std::vector<uint8_t>{} : found->second;
}

uint32_t waveOutGetNumDevs() { return wave::ChosenBackend().deviceCount(); }

MMRESULT waveOutGetDevCapsA(uintptr_t device, WAVEOUTCAPSA* caps, uint32_t size) {
  if (!caps) return MMSYSERR_INVALPARAM;
  uint32_t number = 0;
  if (device > WAVE_MAPPER || !ResolveDevice(static_cast<uint32_t>(device), number)) return MMSYSERR_BADDEVICEID;
  WAVEOUTCAPSA found = wave::ChosenBackend().caps(number);
  std::memcpy(caps, &found, std::min<size_t>(size, sizeof(found)));
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* handle, uint32_t device, const WAVEFORMATEX* format, uintptr_t callback,
                     uintptr_t /*instance*/, uint32_t flags) {
  bool query = flags & WAVE_FORMAT_QUERY;
  if (!format || (!handle && !query)) return MMSYSERR_INVALPARAM;
  uint32_t kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
  auto window = reinterpret_cast<HWND>(callback);
  if (kind == CALLBACK_WINDOW && !IsWindow(window)) return MMSYSERR_INVALPARAM;
  uint32_t number = 0;
  if (!ResolveDevice(device, number)) return MMSYSERR_BADDEVICEID;
  // The backend plays PCM only; the mapper turns G.711 into it.
  const wave::MappedFormat mapped =
      (flags & WAVE_MAPPED) ? wave::MapFormat(*format) : wave::MappedFormat{*format, nullptr};
  wave::WaveBackend& backend = wave::ChosenBackend();
  if (!wave::IsWellFormedPcm(mapped.played) || !backend.plays(number, mapped.played)) return WAVERR_BADFORMAT;
  if (query) return MMSYSERR_NOERROR;
  std::unique_ptr<wave::WaveSink> sink = backend.open(number, mapped.played);
  if (!sink) return MMSYSERR_ALLOCATED;

  *handle = WaveOutHandles::The().add([&](HWAVEOUT opened) {
    return std::make_shared<WaveOutDevice>(opened, number, kind == CALLBACK_WINDOW ? window : nullptr, *format,
                                           mapped.expander, std::move(sink));
  });
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT handle) { return WaveOutHandles::The().close(handle); }

MMRESULT waveOutPause(HWAVEOUT handle) {
  return WaveOutHandles::The().with(handle, [](WaveOutDevice& device) { return device.pause(); });
}

MMRESULT waveOutRestart(HWAVEOUT handle) {
  return WaveOutHandles::The().with(handle, [](WaveOutDevice& device) { return device.restart(); });
}

MMRESULT waveOutReset(HWAVEOUT handle) {
  return WaveOutHandles::The().with(handle, [](WaveOutDevice& device) { return device.reset(); });
}

MMRESULT waveOutSetVolume(HWAVEOUT handle, uint32_t volume) {
  return WaveOutHandles::The().with(handle, [volume](WaveOutDevice& device) { return device.setVolume(volume); });
}

MMRESULT waveOutGetVolume(HWAVEOUT handle, uint32_t* volume) {
  if (!volume) return MMSYSERR_INVALPARAM;
  return WaveOutHandles::The().with(handle, [volume](WaveOutDevice& device) { return device.getVolume(*volume); });
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) {
  if (header && !header->lpData) return MMSYSERR_INVALPARAM;
  return WaveOutHandles::The().withHeader(handle, header, size, [](WaveOutDevice& device, WAVEHDR& h) { return device.prepare(h); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) {
  return WaveOutHandles::The().withHeader(handle, header, size, [](WaveOutDevice& device, WAVEHDR& h) { return device.unprepare(h); });
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, uint32_t size) {
  return WaveOutHandles::The().withHeader(handle, header, size, [](WaveOutDevice& device, WAVEHDR& h) { return device.write(h); });
}

}  // namespace platform
