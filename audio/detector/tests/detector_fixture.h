// Test helpers of the voice detector: generated signals, a
// detector owned by a smart pointer, and a driver that feeds a signal and
// keeps what every hop reported.
#pragma once

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "converter_fixture.h"  // Bytes, Pcm16, VectorBuffer
#include "tellam/tellam_api.h"
#include "voice_detector.h"

namespace tellam_tests {

using Samples = std::vector<int16_t>;

inline constexpr int32_t kFrame = 512;  // at the defaults
inline constexpr int32_t kHop = 256;

struct ReleaseDetector {
  void operator()(IVoceDetector* detector) const { detector->Release(); }
};
using Detector = std::unique_ptr<IVoceDetector, ReleaseDetector>;

inline Detector MakeDetector() { return Detector(new tellam::CVoceDetector()); }

inline Samples Silence(size_t count) { return Samples(count, 0); }

inline Samples Tone(size_t count, double hz, double amplitude, int rate = 16000) {
  Samples samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
  }
  return samples;
}

inline Samples WhiteNoise(size_t count, int amplitude, unsigned seed = 5) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-amplitude, amplitude);
  Samples samples(count);
  for (int16_t& s : samples) s = static_cast<int16_t>(value(random));
  return samples;
}

inline Samples Join(std::initializer_list<Samples> parts) {
  Samples joined;
  for (const Samples& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

struct HopReport {
  int32_t events = 0;
  int32_t energy = 0;
  int32_t noiseFloor = 0;
  int32_t threshold = 0;
};

inline std::vector<int32_t> PerHop(IVoceDetector& detector,
                                   int32_t (IVoceDetector::*get)(void*, uint32_t, uint32_t*)) {
  std::vector<int32_t> values(kVoiceMaxHopsPerCall);
  uint32_t written = 0;
  (detector.*get)(values.data(), static_cast<uint32_t>(4 * values.size()), &written);
  values.resize(written / 4);
  return values;
}

// Feeds bytes, the first call first bytes long and the others chunk bytes,
// and answers one report a hop; the events of a call that analyses several
// hops go to its last hop. Stops at the first refused call.
inline std::vector<HopReport> Feed(IVoceDetector& detector, const Bytes& bytes, size_t first, size_t chunk) {
  std::vector<HopReport> hops;
  for (size_t at = 0, length = first; at < bytes.size(); at += length, length = chunk) {
    length = std::min(length, bytes.size() - at);
    int32_t events = 0;
    if (detector.fProcessData(bytes.data() + at, static_cast<int32_t>(length), &events) != kTellamOk) break;
    const auto energy = PerHop(detector, &IVoceDetector::fGetEnergy);
    const auto noise = PerHop(detector, &IVoceDetector::fGetNoiseLevel);
    const auto threshold = PerHop(detector, &IVoceDetector::fGetThreshold);
    for (size_t h = 0; h < energy.size(); ++h) {
      hops.push_back({h + 1 == energy.size() ? events : 0, energy[h], noise[h], threshold[h]});
    }
  }
  return hops;
}

// One frame, then one call a hop: every hop reports its own events.
inline std::vector<HopReport> FeedHopByHop(IVoceDetector& detector, const Samples& samples) {
  return Feed(detector, Pcm16(samples), 2 * kFrame, 2 * kHop);
}

}  // namespace tellam_tests
