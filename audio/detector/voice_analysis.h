// The voice detector's per-hop analysis: frame energy against an adaptive
// noise floor, periodicity of a low-passed, down-sampled copy, and the
// speech and voiced state machines that turn them into event bits.
// REQUIRES: external synchronization.
#pragma once

#include <cstdint>
#include <vector>

#include "tellam/tellam_api.h"

namespace tellam {

// ms to hops, rounded; REQUIRES: hopMs > 0.
int32_t MsToHops(int32_t ms, int32_t hopMs);

struct LevelTracker {
  int32_t initialHops = 0;
  int32_t energy = 0;
  int32_t noiseFloor = 0;
  int32_t speechThreshold = 0;
  int32_t voicedThreshold = 0;
  int32_t frameLength = 0;
  int32_t energyShift = 0;
  int32_t referenceMinimum = 0;
  int32_t windowMinimum = 0;
  int32_t windowCounter = 0;
  int32_t windowLength = 2;
};

struct PeriodicityTracker {
  int32_t initialHops = 0;
  int32_t shortestPeriod = 0;
  int32_t longestPeriod = 0;
  int32_t downSampledLength = 0;
  // Fixed at start, as the buffers are sized from them.
  int32_t downSampleFactor = 1;
  int32_t downSamplePhase = 0;
  int32_t period = 0;
  int16_t periodicity = 0;
  int32_t smoothed = 0;
  std::vector<int16_t> lowPassed;
  std::vector<int16_t> downSampled;
  int32_t delay[4] = {};
};

struct VoiceMachine {
  enum State : int32_t { kIdle = 0, kOnset = 1, kActive = 2, kHangover = 3 };
  int32_t onsetHops = 0;
  int32_t hangoverHops = 0;
  int32_t periodicityHangoverHops = 0;
  int32_t spareHops = 0;
  int32_t onsetCounter = 0;
  int32_t hangoverCounter = 0;
  int32_t periodicityCounter = 0;
  int32_t startEvent = 0;
  int32_t endEvent = 0;
  int32_t energyFlag = 0;
  int32_t periodicityFlag = 0;
  int32_t state = kIdle;
};

class VoiceAnalysis {
 public:
  // REQUIRES: parameters checked by the detector (frame, hop, factor and
  // pitch range usable); frameLength is the frame in samples.
  VoiceAnalysis(const VOCE_DETECTOR_PARAMS& params, int32_t frameLength);

  // Analyses one DC-free frame of frameLength samples; answers the events.
  // Thresholds, margins, rates and the mode are read from params each hop.
  int32_t AnalyseHop(const int16_t* frame, const VOCE_DETECTOR_PARAMS& params);

  const LevelTracker& level() const { return level_; }
  const PeriodicityTracker& periodicity() const { return periodicity_; }

 private:
  void TrackLevel(const int16_t* frame, const VOCE_DETECTOR_PARAMS& params);
  void TrackPeriodicity(const int16_t* frame, const VOCE_DETECTOR_PARAMS& params);
  void StepSpeech(bool speech);
  void StepVoiced(bool energy, bool periodic);

  int32_t hop_ = 0;
  LevelTracker level_;
  PeriodicityTracker periodicity_;
  VoiceMachine speech_;
  VoiceMachine voiced_;
};

}  // namespace tellam
