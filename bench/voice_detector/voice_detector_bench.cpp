// Samples per second the voice detector analyses on one core at its
// defaults (16 kHz, 16-bit), over a minute of tone bursts between noise,
// fed in calls of 64 hops. The best of three runs counts.
//
// usage: bench_voice_detector
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "voice_detector.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 16000;
constexpr int kSeconds = 60;
constexpr int kCallBytes = 2 * 256 * 64;

std::vector<uint8_t> Signal() {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> noise(-300, 300);
  std::vector<uint8_t> bytes;
  bytes.reserve(2 * kRate * kSeconds);
  for (int i = 0; i < kRate * kSeconds; ++i) {
    const bool burst = (i / (kRate / 2)) % 3 == 1;  // half a second of tone in every one and a half
    const double tone = burst ? 9000 * std::sin(2 * 3.141592653589793 * 140 * i / kRate) : 0;
    const auto sample = static_cast<int16_t>(tone + noise(random));
    bytes.push_back(static_cast<uint8_t>(sample));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
  }
  return bytes;
}

// Seconds to analyse the whole signal; counts the events raised.
double Run(const std::vector<uint8_t>& bytes, int& events) {
  auto* detector = new tellam::CVoceDetector();
  detector->fStart();
  events = 0;
  const auto start = Clock::now();
  for (size_t at = 0; at < bytes.size(); at += kCallBytes) {
    const auto length = static_cast<int32_t>(std::min<size_t>(kCallBytes, bytes.size() - at));
    int32_t word = 0;
    detector->fProcessData(bytes.data() + at, length, &word);
    events += word != 0;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  detector->fStop();
  detector->Release();
  return seconds;
}

}  // namespace

int main() {
  const std::vector<uint8_t> bytes = Signal();
  double best = 1e9;
  int events = 0;
  for (int run = 0; run < 3; ++run) best = std::min(best, Run(bytes, events));
  const double samples = static_cast<double>(bytes.size() / 2);
  std::printf("voice detector %d Hz 16-bit, %.0f samples, %d calls with events: %.3f s, %.0f samples/s\n", kRate,
              samples, events, best, samples / best);
  return 0;
}
