/*
 * Decides hop by hop when speech and voiced sound begin and end. AnalyseHop updates the energy,
 * noise floor and thresholds, then the smoothed periodicity, and steps two state machines with the
 * comparisons; their start and end flags become the event bits it returns. The speech machine goes
 * by energy alone, the voiced one by energy and periodicity together. Speech events feed back into
 * the level tracking by setting the length of its minimum window. State carries over from hop to
 * hop, so frames must come in order.
 */
#include "voice_analysis.h"

#include <algorithm>
#include <bit>

#include "signal_primitives.h"

namespace tellam {
namespace {

constexpr int16_t kLowPassTaps[2 * kBiquadTaps] = {500, 1001, 500, 14, -22366, 7824,
                                                   500, 1001, 500, 14, -26406, 12198};
// A window closes when its counter exceeds this length, so it spans 17 hops in speech and 3 in a
// pause. During speech a loud passage thus takes longer to lift the floor.
constexpr int32_t kWindowLengthInSpeech = 16;
constexpr int32_t kWindowLengthInPause = 2;

int32_t Saturate(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// The running mean over the first n values; 64-bit because long initial spans pass 2^31.
int32_t RunningMean(int32_t mean, int32_t value, int32_t n) {
  return static_cast<int32_t>(((int64_t{n} - 1) * mean + value) / n);
}

// Idle and onset, alike in both machines: the flag must hold for the onset
// hops in a row before the start is raised.
void StepOnset(VoiceMachine& m, bool flag) {
  if (!flag) {
    m.state = VoiceMachine::kIdle;
    m.onsetCounter = 0;
  } else if (m.state == VoiceMachine::kIdle) {
    m.state = VoiceMachine::kOnset;
    // This hop counts as the first, and the start is tested only from the next one, so an
    // onsetHops of 1 or less still takes two hops.
    m.onsetCounter = 1;
  } else if (++m.onsetCounter >= m.onsetHops) {
    m.startEvent = 1;
    m.state = VoiceMachine::kActive;
  }
}

}  // namespace

// Rounds to the nearest hop: 300 ms at 16 ms a hop is (300 + 8) / 16 = 19. hopMs must not be 0; a
// negative ms can give a negative count.
int32_t MsToHops(int32_t ms, int32_t hopMs) { return static_cast<int32_t>((int64_t{ms} + hopMs / 2) / hopMs); }

VoiceAnalysis::VoiceAnalysis(const VOCE_DETECTOR_PARAMS& params, int32_t frameLength) {
  level_.initialHops = MsToHops(params.NoiseInitMs, params.HopMs);
  level_.noiseFloor = params.InitialLevel;
  level_.referenceMinimum = params.InitialLevel;
  level_.windowMinimum = params.InitialLevel;
  level_.frameLength = frameLength;
  // Two to this shift exceeds frameLength, which keeps the sum of shifted squares below 2^30: 512
  // samples give a shift of 10 and a sum of at most 2^29.
  level_.energyShift = std::bit_width(static_cast<uint32_t>(frameLength));

  const int32_t factor = params.DownSampleFactor;
  periodicity_.initialHops = MsToHops(params.PeriodicityInitMs, params.HopMs);
  // The highest pitch gives the shortest period, in down-sampled samples. Pitch times factor must
  // be nonzero and fit 32 bits.
  periodicity_.shortestPeriod = params.SampleRate / (params.MaxPitchHz * factor);
  periodicity_.longestPeriod = params.SampleRate / (params.MinPitchHz * factor);
  periodicity_.downSampleFactor = factor;
  periodicity_.downSamplePhase = params.DownSamplePhase;
  // Rounds up: 10 samples at factor 4 and phase 1 yield samples 1, 5 and 9, and (4 + 10 - 1 - 1) /
  // 4 = 3.
  periodicity_.downSampledLength = (factor + frameLength - params.DownSamplePhase - 1) / factor;
  periodicity_.lowPassed.assign(static_cast<size_t>(frameLength), 0);
  periodicity_.downSampled.assign(static_cast<size_t>(periodicity_.downSampledLength), 0);

  for (VoiceMachine* machine : {&speech_, &voiced_}) {
    machine->onsetHops = MsToHops(params.OnsetMs, params.HopMs);
    machine->hangoverHops = MsToHops(params.HangoverMs, params.HopMs);
    machine->periodicityHangoverHops = MsToHops(params.PeriodicityHangoverMs, params.HopMs);
    machine->spareHops = MsToHops(params.Spare2, params.HopMs);
  }
  // Half, rounded up: 3 hops become 2, so speech can start ahead of voicing.
  speech_.onsetHops = (speech_.onsetHops + 1) / 2;
}

void VoiceAnalysis::TrackLevel(const int16_t* frame, const VOCE_DETECTOR_PARAMS& params) {
  int64_t sum = 0;
  for (int32_t i = 0; i < level_.frameLength; ++i) sum += (int32_t{frame[i]} * frame[i]) >> level_.energyShift;
  const int32_t squares = Saturate(sum);
  level_.energy = params.InitialLevel;
  // The sum is 0 for silence and also when the shift removes every square, as with samples up to
  // 31 at a shift of 10. Zero has no logarithm, so InitialLevel stands.
  if (squares > 0) Log10Scaled(&squares, &level_.energy, 1, -15);

  if (hop_ <= level_.initialHops) {
    level_.noiseFloor = RunningMean(level_.noiseFloor, level_.energy, hop_);
  } else {
    if (++level_.windowCounter > level_.windowLength) {
      // The closed window's minimum leaves out the current hop, which opens the next window.
      level_.referenceMinimum = level_.windowMinimum;
      level_.windowCounter = 0;
      level_.windowMinimum = level_.energy;
    } else {
      level_.windowMinimum = std::min(level_.windowMinimum, level_.energy);
    }
    const int64_t minimum = level_.referenceMinimum;
    // speechThreshold is still the previous hop's here. Rates count in 1/32768: 32768 takes the
    // floor to the minimum at once, 0 keeps it.
    const int64_t rate = minimum > level_.speechThreshold ? params.NoiseRateHigh : params.NoiseRateLow;
    level_.noiseFloor = Saturate(((32768 - rate) * level_.noiseFloor + rate * minimum + 2) >> 15);
  }
  level_.speechThreshold = Saturate(int64_t{level_.noiseFloor} + params.SpeechMargin);
  level_.voicedThreshold = Saturate(int64_t{level_.noiseFloor} + params.VoicedMargin);
}

void VoiceAnalysis::TrackPeriodicity(const int16_t* frame, const VOCE_DETECTOR_PARAMS& params) {
  PeriodicityTracker& p = periodicity_;
  BiquadFilter(frame, p.lowPassed.data(), level_.frameLength, kLowPassTaps, 2, p.delay);
  // A copy, so each frame is sampled from the configured phase whatever SampleDown writes back.
  int32_t phase = p.downSamplePhase;
  int32_t taken = 0;
  SampleDown(p.lowPassed.data(), level_.frameLength, p.downSampled.data(), &taken, p.downSampleFactor, &phase);
  p.periodicity = 0;
  PeriodicityLspe(p.downSampled.data(), p.downSampledLength, &p.periodicity, &p.period, p.longestPeriod,
                  p.shortestPeriod);
  if (hop_ <= p.initialHops) {
    p.smoothed = RunningMean(p.smoothed, p.periodicity, hop_);
  } else {
    const int64_t step = params.PeriodicitySmoothing;
    p.smoothed = Saturate((p.periodicity * step + (32768 - step) * p.smoothed + 2) >> 15);
  }
}

void VoiceAnalysis::StepSpeech(bool speech) {
  VoiceMachine& m = speech_;
  switch (m.state) {
    case VoiceMachine::kIdle:
    case VoiceMachine::kOnset:
      StepOnset(m, speech);
      break;
    case VoiceMachine::kActive:
      if (!speech) {
        m.hangoverCounter = 1;
        m.state = VoiceMachine::kHangover;
      }
      break;
    default:
      m.hangoverCounter = speech ? 0 : m.hangoverCounter + 1;
      // The test for > 0 matters when hangoverHops is 0 or less: a speech hop has just reset the
      // counter, and 0 would otherwise pass and end the speech.
      if (m.hangoverCounter >= m.hangoverHops && m.hangoverCounter > 0) {
        m.endEvent = 1;
        m.hangoverCounter = 0;
        m.onsetCounter = 0;
        m.state = VoiceMachine::kIdle;
      } else if (m.hangoverCounter == 0) {
        m.state = VoiceMachine::kActive;
      }
  }
}

void VoiceAnalysis::StepVoiced(bool energy, bool periodic) {
  VoiceMachine& m = voiced_;
  m.energyFlag = energy;
  m.periodicityFlag = periodic;
  switch (m.state) {
    case VoiceMachine::kIdle:
    case VoiceMachine::kOnset:
      StepOnset(m, energy && periodic);
      break;
    case VoiceMachine::kActive:
      if (!energy) {
        m.hangoverCounter = 1;
        m.state = VoiceMachine::kHangover;
      }
      if (!periodic) {
        m.periodicityCounter = 1;
        m.state = VoiceMachine::kHangover;
      }
      break;
    default:
      m.hangoverCounter = energy ? 0 : m.hangoverCounter + 1;
      m.periodicityCounter = periodic ? 0 : m.periodicityCounter + 1;
      // Either counter reaching its limit ends voicing, but only a hop that clears both returns to
      // active.
      if ((m.hangoverCounter > 0 && m.hangoverCounter >= m.hangoverHops) ||
          (m.periodicityCounter > 0 && m.periodicityCounter >= m.periodicityHangoverHops)) {
        m.endEvent = 1;
        m.hangoverCounter = 0;
        m.periodicityCounter = 0;
        m.state = VoiceMachine::kIdle;
      } else if (m.hangoverCounter == 0 && m.periodicityCounter == 0) {
        m.state = VoiceMachine::kActive;
      }
  }
}

int32_t VoiceAnalysis::AnalyseHop(const int16_t* frame, const VOCE_DETECTOR_PARAMS& params) {
  // Stops at the top; a hop_ that wrapped to negative would bring the initial averaging back.
  if (hop_ < INT32_MAX) ++hop_;
  TrackLevel(frame, params);
  TrackPeriodicity(frame, params);

  const bool odd = (params.SpeechThresholdMode & 1) != 0;
  const bool speech = level_.energy > (odd ? params.SpeechThresholdMode : level_.speechThreshold);
  const bool voicedEnergy = level_.energy > level_.voicedThreshold;
  const bool periodic = periodicity_.smoothed > params.VoicedPeriodicity;
  speech_.energyFlag = speech;
  StepSpeech(speech);
  StepVoiced(voicedEnergy, periodic);

  int32_t events = 0;
  if (speech_.startEvent) {
    events |= kVoiceSpeechStart;
    level_.windowLength = kWindowLengthInSpeech;
  } else if (speech_.endEvent) {
    events |= kVoiceSpeechEnd;
    // Applies from the next hop and leaves the window counter alone: with 9 hops counted, the
    // change to 2 closes the window on that hop.
    level_.windowLength = kWindowLengthInPause;
  }
  if (voiced_.startEvent) {
    events |= kVoiceVoicedStart;
  } else if (voiced_.endEvent) {
    events |= kVoiceVoicedEnd;
  }
  // The flags last one hop; left set, they would raise the same event again on the next.
  speech_.startEvent = speech_.endEvent = 0;
  voiced_.startEvent = voiced_.endEvent = 0;
  return events;
}

}  // namespace tellam
