// The PortAudio wave-out backend: its output devices, in PortAudio's order,
// each played through a blocking stream; and its input devices, listed.
#include <portaudio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"
#include "wave_out_backend.h"

namespace platform::wave {
namespace {

PaSampleFormat SampleFormat(uint16_t bits) {
  switch (bits) {
    case 8: return paUInt8;
    case 16: return paInt16;
    case 24: return paInt24;
    case 32: return paInt32;
    default: return 0;
  }
}

PaStreamParameters StreamParameters(PaDeviceIndex device, const WAVEFORMATEX& format) {
  PaStreamParameters parameters{};
  parameters.device = device;
  parameters.channelCount = format.nChannels;
  parameters.sampleFormat = SampleFormat(format.wBitsPerSample);
  parameters.suggestedLatency = Pa_GetDeviceInfo(device)->defaultHighOutputLatency;
  return parameters;
}

class StreamSink : public WaveSink {
 public:
  StreamSink(PaStream* stream, uint16_t blockAlign) : stream_(stream), blockAlign_(blockAlign) {}
  ~StreamSink() override {
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
  }

  void write(std::span<const uint8_t> bytes) override {
    // An underrun is heard as a gap and needs nothing more.
    Pa_WriteStream(stream_, bytes.data(), bytes.size() / blockAlign_);
  }
  void idle() override {}

 private:
  PaStream* stream_;
  uint16_t blockAlign_;
};

class StreamSource : public WaveSource {
 public:
  StreamSource(PaStream* stream, uint16_t blockAlign) : stream_(stream), blockAlign_(blockAlign) {}
  ~StreamSource() override {
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
  }

  size_t read(std::span<uint8_t> bytes, const std::atomic<bool>& cancel) override {
    // In pieces of about 20 ms, so that a stop takes effect soon.
    size_t piece = std::max<size_t>(blockAlign_, 1) * 256;
    size_t done = 0;
    while (done + blockAlign_ <= bytes.size() && !cancel.load()) {
      size_t frames = std::min(piece, bytes.size() - done) / blockAlign_;
      // An overflow loses sound the card had, and needs nothing more.
      Pa_ReadStream(stream_, bytes.data() + done, frames);
      done += frames * blockAlign_;
    }
    return done;
  }
  void restart(uint64_t) override {}

 private:
  PaStream* stream_;
  uint16_t blockAlign_;
};

class PortAudioBackend : public WaveBackend {
 public:
  explicit PortAudioBackend(std::vector<PaDeviceIndex> devices) : devices_(std::move(devices)) {}

  uint32_t deviceCount() override { return static_cast<uint32_t>(devices_.size()); }

  WAVEOUTCAPSA caps(uint32_t device) override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(devices_[device]);
    WAVEOUTCAPSA caps{};
    caps.vDriverVersion = 0x0100;
    std::strncpy(caps.szPname, info->name ? info->name : "", sizeof(caps.szPname) - 1);
    caps.dwFormats = 0x000FFFFF;
    caps.wChannels = static_cast<uint16_t>(std::min(info->maxOutputChannels, 0xFFFF));
    return caps;
  }

  bool plays(uint32_t device, const WAVEFORMATEX& format) override {
    if (SampleFormat(format.wBitsPerSample) == 0) return false;
    PaStreamParameters parameters = StreamParameters(devices_[device], format);
    return Pa_IsFormatSupported(nullptr, &parameters, format.nSamplesPerSec) == paFormatIsSupported;
  }

  std::unique_ptr<WaveSink> open(uint32_t device, const WAVEFORMATEX& format) override {
    PaStreamParameters parameters = StreamParameters(devices_[device], format);
    PaStream* stream = nullptr;
    PaError error = Pa_OpenStream(&stream, nullptr, &parameters, format.nSamplesPerSec, paFramesPerBufferUnspecified,
                                  paNoFlag, nullptr, nullptr);
    if (error == paNoError) error = Pa_StartStream(stream);
    if (error != paNoError) {
      if (stream) Pa_CloseStream(stream);
      PlatformLog(std::string("wave-out: PortAudio cannot open the device: ") + Pa_GetErrorText(error));
      return nullptr;
    }
    return std::make_unique<StreamSink>(stream, format.nBlockAlign);
  }

  std::vector<WAVEINCAPSA> inputs() override {
    std::vector<WAVEINCAPSA> found;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (!info || info->maxInputChannels <= 0) continue;
      WAVEINCAPSA caps{};
      caps.vDriverVersion = 0x0100;
      std::strncpy(caps.szPname, info->name ? info->name : "", sizeof(caps.szPname) - 1);
      caps.dwFormats = 0x000FFFFF;
      caps.wChannels = static_cast<uint16_t>(std::min(info->maxInputChannels, 0xFFFF));
      found.push_back(caps);
    }
    return found;
  }

  std::unique_ptr<WaveSource> openInput(uint32_t input, const WAVEFORMATEX& format) override {
    PaDeviceIndex device = InputIndex(input);
    if (device == paNoDevice || SampleFormat(format.wBitsPerSample) == 0) return nullptr;
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = format.nChannels;
    parameters.sampleFormat = SampleFormat(format.wBitsPerSample);
    parameters.suggestedLatency = Pa_GetDeviceInfo(device)->defaultHighInputLatency;
    PaStream* stream = nullptr;
    PaError error = Pa_OpenStream(&stream, &parameters, nullptr, format.nSamplesPerSec, paFramesPerBufferUnspecified,
                                  paNoFlag, nullptr, nullptr);
    if (error == paNoError) error = Pa_StartStream(stream);
    if (error != paNoError) {
      if (stream) Pa_CloseStream(stream);
      PlatformLog(std::string("wave-in: PortAudio cannot open the device: ") + Pa_GetErrorText(error));
      return nullptr;
    }
    return std::make_unique<StreamSource>(stream, format.nBlockAlign);
  }

 private:
  // PortAudio's index of the input-th input device.
  static PaDeviceIndex InputIndex(uint32_t input) {
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info && info->maxInputChannels > 0 && input-- == 0) return i;
    }
    return paNoDevice;
  }

  std::vector<PaDeviceIndex> devices_;
};

}  // namespace

std::unique_ptr<WaveBackend> MakePortAudioBackend() {
  // PortAudio stays initialised for the whole run: devices may be open until the process ends.
  if (Pa_Initialize() != paNoError) return nullptr;
  std::vector<PaDeviceIndex> devices;
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxOutputChannels > 0) devices.push_back(i);
  }
  if (devices.empty()) {
    Pa_Terminate();
    return nullptr;
  }
  return std::make_unique<PortAudioBackend>(std::move(devices));
}

}  // namespace platform::wave
