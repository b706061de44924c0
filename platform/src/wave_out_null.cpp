// The null wave-out device: plays nothing, but takes as long as playing would.
// It has no input devices unless a test asks for some.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "wave_out_backend.h"

namespace platform::wave {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::atomic<uint32_t> nullInputCount{0};

class PacingSink : public WaveSink {
 public:
  explicit PacingSink(uint32_t bytesPerSecond) : bytesPerSecond_(bytesPerSecond) {}

  void write(std::span<const uint8_t> bytes) override {
    // Rounded up, so a block never ends before its duration has passed.
    auto duration = std::chrono::microseconds((bytes.size() * 1000000ULL + bytesPerSecond_ - 1) / bytesPerSecond_);
    // Chained to the previous write, so that waking late does not stretch the stream.
    auto now = SteadyClock::now();
    if (!running_ || end_ < now) end_ = now;
    running_ = true;
    end_ += duration;
    std::this_thread::sleep_until(end_);
  }

  void idle() override { running_ = false; }

 private:
  uint32_t bytesPerSecond_;
  bool running_ = false;
  SteadyClock::time_point end_;
};

class NullBackend : public WaveBackend {
 public:
  uint32_t deviceCount() override { return 1; }

  WAVEOUTCAPSA caps(uint32_t) override {
    WAVEOUTCAPSA caps{};
    caps.vDriverVersion = 0x0100;
    std::strncpy(caps.szPname, "Null sound output", sizeof(caps.szPname) - 1);
    caps.dwFormats = 0x000FFFFF;  // every classic rate, mono and stereo, 8 and 16 bits
    caps.wChannels = 2;
    caps.dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
    return caps;
  }

  bool plays(uint32_t, const WAVEFORMATEX& format) override {
    return format.nChannels <= 8 && format.nSamplesPerSec >= 1000 && format.nSamplesPerSec <= 384000;
  }

  std::unique_ptr<WaveSink> open(uint32_t, const WAVEFORMATEX& format) override {
    return std::make_unique<PacingSink>(format.nAvgBytesPerSec);
  }

  std::vector<WAVEINCAPSA> inputs() override {
    std::vector<WAVEINCAPSA> found(nullInputCount.load());
    for (size_t i = 0; i < found.size(); ++i) {
      WAVEINCAPSA& caps = found[i];
      caps.vDriverVersion = 0x0100;
      std::strncpy(caps.szPname, ("Null sound input " + std::to_string(i + 1)).c_str(), sizeof(caps.szPname) - 1);
      caps.dwFormats = 0x000FFFFF;
      caps.wChannels = 2;
    }
    return found;
  }

  std::unique_ptr<WaveSource> openInput(uint32_t input, const WAVEFORMATEX& format) override {
    return plays(input, format) ? MakeNullWaveSource(input, format) : nullptr;
  }
};

}  // namespace

std::unique_ptr<WaveBackend> MakeNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace platform::wave

namespace platform {

void SetNullWaveInDevices(uint32_t count) { wave::nullInputCount = count; }

}  // namespace platform
