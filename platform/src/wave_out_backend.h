// What the wave-out calls need of a backend: its devices, whether a device
// plays a format, and a sink that plays PCM bytes on it; and what the wave-in
// calls need: its input devices.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/wave_in.h"
#include "platform/wave_out.h"

namespace platform::wave {

// Plays PCM bytes of one open device. Used by the device's thread only.
class WaveSink {
 public:
  virtual ~WaveSink() = default;
  // Returns when the bytes have been played (or handed to the sound card).
  virtual void write(std::span<const uint8_t> bytes) = 0;
  // The device was paused or emptied: what comes next starts afresh.
  virtual void idle() = 0;
};

// Records PCM bytes of one open input device. Used by the device's thread only.
class WaveSource {
 public:
  virtual ~WaveSource() = default;
  // Fills bytes with what comes next; returns early, with the count of bytes
  // filled, once cancel is true.
  virtual size_t read(std::span<uint8_t> bytes, const std::atomic<bool>& cancel) = 0;
  // Recording (re)started at startMs of the process clock: what comes next
  // is recorded from then on.
  virtual void restart(uint64_t startMs) = 0;
};

class WaveBackend {
 public:
  virtual ~WaveBackend() = default;
  virtual uint32_t deviceCount() = 0;
  // REQUIRES: device < deviceCount().
  virtual WAVEOUTCAPSA caps(uint32_t device) = 0;
  // REQUIRES: device < deviceCount(); format is well-formed PCM.
  virtual bool plays(uint32_t device, const WAVEFORMATEX& format) = 0;
  // nullptr when the device cannot be opened.
  virtual std::unique_ptr<WaveSink> open(uint32_t device, const WAVEFORMATEX& format) = 0;
  // The caps of each input device, in device-number order.
  virtual std::vector<WAVEINCAPSA> inputs() = 0;
  // REQUIRES: input < inputs().size(); format is well-formed PCM.
  // nullptr when the input cannot record the format.
  virtual std::unique_ptr<WaveSource> openInput(uint32_t input, const WAVEFORMATEX& format) = 0;
};

// The backend of the process, chosen at the first call.
WaveBackend& ChosenBackend();

std::unique_ptr<WaveBackend> MakeNullBackend();
std::unique_ptr<WaveSource> MakeNullWaveSource(uint32_t device, const WAVEFORMATEX& format);
// nullptr when PortAudio finds no output device.
std::unique_ptr<WaveBackend> MakePortAudioBackend();

// PCM whose block size and byte rate agree with its channels, bits and rate.
bool IsWellFormedPcm(const WAVEFORMATEX& format);

}  // namespace platform::wave
