// The null input devices: record a test's generator (or silence), paced by the
// process clock so that a test clock decides which blocks are complete.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "wave_out_backend.h"

namespace platform::wave {
namespace {

std::mutex generatorMutex;
NullWaveInGenerator& TheGenerator() {
  static NullWaveInGenerator* generator = new NullWaveInGenerator;
  return *generator;
}

class PacedSource : public WaveSource {
 public:
  PacedSource(uint32_t device, const WAVEFORMATEX& format)
      : device_(device), bytesPerSecond_(format.nAvgBytesPerSec), silence_(format.wBitsPerSample == 8 ? 0x80 : 0) {}

  size_t read(std::span<uint8_t> bytes, const std::atomic<bool>& cancel) override {
    // Chained to the start, so that a late wake does not stretch the stream.
    uint64_t bytesSinceStart = offset_ - startBytes_ + bytes.size();
    uint64_t endMs = startMs_ + (bytesSinceStart * 1000 + bytesPerSecond_ - 1) / bytesPerSecond_;
    while (MonotonicMs() < endMs) {
      if (cancel.load()) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    NullWaveInGenerator generator;
    {
      std::lock_guard lock(generatorMutex);
      generator = TheGenerator();
    }
    if (generator)
      generator(device_, offset_, bytes);
    else
      std::fill(bytes.begin(), bytes.end(), silence_);
    offset_ += bytes.size();
    return bytes.size();
  }

  void restart(uint64_t startMs) override {
    startMs_ = startMs;
    startBytes_ = offset_;
  }

 private:
  const uint32_t device_;
  const uint64_t bytesPerSecond_;
  const uint8_t silence_;
  uint64_t offset_ = 0;
  uint64_t startMs_ = 0;
  uint64_t startBytes_ = 0;
};

}  // namespace

std::unique_ptr<WaveSource> MakeNullWaveSource(uint32_t device, const WAVEFORMATEX& format) {
  return std::make_unique<PacedSource>(device, format);
}

}  // namespace platform::wave

namespace platform {

void SetNullWaveInGenerator(NullWaveInGenerator generator) {
  std::lock_guard lock(wave::generatorMutex);
  wave::TheGenerator() = std::move(generator);
}

}  // namespace platform
