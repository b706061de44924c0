// The voice detector through its interface: silence, a tone's start and
// end, what voices it, how calls are cut into hops, and what it refuses.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "detector_fixture.h"

namespace tellam_tests {
namespace {

constexpr int kSilentHops = 16;
// A frame is 512 samples and a hop 256, so a frame holds the newest hop and the one before it. The
// 24 tone hops are therefore heard in 25 frames, hops 17 to 41, and hop 42 is the first all-silent
// one after the tone.
constexpr int kToneHops = 24;

// Result and count are both dropped: if the read failed, the caller would get the struct's own
// default values without notice.
VOCE_DETECTOR_PARAMS ParamsOf(IVoceDetector& detector) {
  VOCE_DETECTOR_PARAMS params;
  uint32_t written = 0;
  detector.fGetParams(&params, sizeof(params), &written);
  return params;
}

// Writes the whole block back, so callers read it with ParamsOf, change a field and pass it here.
// The result is dropped, so a failed write shows only in a test's later expectations.
void SetParams(IVoceDetector& detector, const VOCE_DETECTOR_PARAMS& params) {
  uint32_t taken = 0;
  detector.fSetParams(&params, sizeof(params), &taken);
}

// Uses EXPECT because ASSERT returns without a value and would not compile in a function that
// returns one.
Detector Started() {
  Detector detector = MakeDetector();
  EXPECT_EQ(kTellamOk, detector->fStart());
  return detector;
}

// 16 silent hops, the signal for 24 hops (hop 17 is the first to hear it), then silence.
Samples SilenceThen(const Samples& signal, int silentHopsAfter = 60) {
  // The first frame needs kFrame samples and each later hop kHop more: 512 + 15 * 256 = 4352
  // samples make the 16 silent hops.
  return Join({Silence(kFrame + (kSilentHops - 1) * kHop), signal, Silence(silentHopsAfter * kHop)});
}

// Hops are numbered from 1 here, so 0 can mean that none has the bit, and hop n is hops[n - 1].
int FirstHopWith(const std::vector<HopReport>& hops, int32_t bit) {
  for (size_t i = 0; i < hops.size(); ++i) {
    if (hops[i].events & bit) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Zero samples have no logarithm, so the energy falls back to InitialLevel, and the floor averaged
// from it must stay there exactly, for negative levels too.
TEST(VoiceDetector, SilenceKeepsTheInitialLevelAndRaisesNothing) {
  for (int32_t initialLevel : {0, -250000, 400000}) {
    Detector detector = MakeDetector();
    VOCE_DETECTOR_PARAMS params = ParamsOf(*detector);
    params.InitialLevel = initialLevel;
    SetParams(*detector, params);
    ASSERT_EQ(kTellamOk, detector->fStart());
    const auto hops = FeedHopByHop(*detector, Silence(kFrame + 99 * kHop));
    ASSERT_EQ(100u, hops.size());
    for (const HopReport& hop : hops) {
      EXPECT_EQ(0, hop.events);
      EXPECT_EQ(initialLevel, hop.energy);
      EXPECT_EQ(initialLevel, hop.noiseFloor);
      // 98304 is 3 * 32768, a margin of 3 dB. The energy stays below the threshold by that much,
      // which is why no event may come.
      EXPECT_EQ(initialLevel + 98304, hop.threshold);
    }
  }
}

TEST(VoiceDetector, ToneStartsAndEndsSpeech) {
  // 125 Hz: whole periods a hop, so the tone stops at a zero crossing.
  Detector detector = Started();
  const auto hops = FeedHopByHop(*detector, SilenceThen(Tone(kToneHops * kHop, 125, 16000)));
  // The speech onset needs two hops in a row above the threshold: hop 17 opens it and hop 18
  // raises the start.
  EXPECT_EQ(kSilentHops + 2, FirstHopWith(hops, kVoiceSpeechStart));

  const int end = FirstHopWith(hops, kVoiceSpeechEnd);
  // Hop 41 still holds the last tone samples, so the end must come later. The check also stops the
  // test before end - 20 could become a negative index when no end was found.
  ASSERT_GT(end, kSilentHops + kToneHops + 1);
  // The end comes with the 19th hop in a row at or below the speech threshold.
  for (int hop = end - 18; hop <= end; ++hop) EXPECT_LE(hops[hop - 1].energy, hops[hop - 1].threshold) << hop;
  // hops[end - 20] is hop end - 19, the last one above the threshold. Were it quiet too, the
  // hangover would have run out a hop sooner.
  EXPECT_GT(hops[end - 20].energy, hops[end - 20].threshold);

  const int voicedEnd = FirstHopWith(hops, kVoiceVoicedEnd);
  EXPECT_GT(voicedEnd, kSilentHops + kToneHops);
  // The voiced machine can also end on lost periodicity, with a separate hangover for it, so it
  // may finish before speech does.
  EXPECT_LE(voicedEnd, end);
  int32_t all = 0;
  for (const HopReport& hop : hops) all |= hop.events;
  // Equality checks both ways: all four events came, and no other bit was set.
  EXPECT_EQ(kVoiceSpeechStart | kVoiceSpeechEnd | kVoiceVoicedStart | kVoiceVoicedEnd, all);
}

TEST(VoiceDetector, OnlyPitchInRangeIsVoiced) {
  struct Case {
    const char* name;
    Samples signal;
    bool voiced;
  };
  const Case cases[] = {
      {"tone_125_hz", Tone(kToneHops * kHop, 125, 16000), true},
      {"tone_180_hz", Tone(kToneHops * kHop, 180, 8000), true},
      {"tone_60_hz", Tone(kToneHops * kHop, 60, 16000), false},
      {"white_noise", WhiteNoise(kToneHops * kHop, 16000), false},
  };
  // Speech depends on energy alone, so all four signals must raise a speech start at hop 18; the
  // voiced start is what tells them apart.
  for (const Case& c : cases) {
    Detector detector = Started();
    // No silence follows, so the run stops with the signal, at hop 40.
    const auto hops = FeedHopByHop(*detector, SilenceThen(c.signal, 0));
    EXPECT_EQ(kSilentHops + 2, FirstHopWith(hops, kVoiceSpeechStart)) << c.name;
    const int voicedStart = FirstHopWith(hops, kVoiceVoicedStart);
    if (c.voiced) {
      // Three periodic hops in a row, and the smoothed periodicity needs a hop or more to pass 0.32.
      EXPECT_GE(voicedStart, kSilentHops + 3) << c.name;
      // The upper bound, hop 22, leaves the smoothing a few hops to build up but fails if it lags
      // further.
      EXPECT_LE(voicedStart, kSilentHops + 6) << c.name;
    } else {
      EXPECT_EQ(0, voicedStart) << c.name;
    }
  }
}

TEST(VoiceDetector, HowCallsAreCutDoesNotChangeTheAnalysis) {
  // Tone and noise are both present, so the cuts fall in periodic and in aperiodic stretches.
  const Samples signal = SilenceThen(Join({Tone(10 * kHop, 150, 12000), WhiteNoise(7 * kHop, 9000)}), 30);
  const Bytes bytes = Pcm16(signal);
  const auto perHop = FeedHopByHop(*Started(), signal);
  // The signal has 16384 samples, and (16384 - 512) / 256 + 1 = 63 hops, which is 16 + 17 + 30.
  ASSERT_EQ((signal.size() - kFrame) / kHop + 1, perHop.size());
  // Sizes are in bytes, two to a sample: a first call of 300 bytes brings 150 samples, and calls
  // of 98 bytes bring 49 each.
  struct Cut {
    size_t first;
    size_t chunk;
  };
  // Whole signal at once; a first call short of a frame; odd-sized calls; calls short of a hop.
  for (const Cut cut : {Cut{bytes.size(), bytes.size()}, Cut{300, 200}, Cut{1202, 1002}, Cut{1024, 98}}) {
    const auto hops = Feed(*Started(), bytes, cut.first, cut.chunk);
    ASSERT_EQ(perHop.size(), hops.size()) << cut.chunk;
    // A call returns one event mask for all the hops it completes, so where an event shows up
    // depends on the cut. Only the union over the whole signal can be compared.
    int32_t allHere = 0;
    int32_t allPerHop = 0;
    for (size_t i = 0; i < hops.size(); ++i) {
      EXPECT_EQ(perHop[i].energy, hops[i].energy) << cut.chunk << " hop " << i + 1;
      EXPECT_EQ(perHop[i].noiseFloor, hops[i].noiseFloor) << cut.chunk << " hop " << i + 1;
      EXPECT_EQ(perHop[i].threshold, hops[i].threshold) << cut.chunk << " hop " << i + 1;
      allHere |= hops[i].events;
      allPerHop |= perHop[i].events;
    }
    EXPECT_EQ(allPerHop, allHere) << cut.chunk;
  }
}

// The getters report the hops completed by the latest fProcessData call, four bytes a hop, and not
// those of earlier calls.
TEST(VoiceDetector, HopsOfACall) {
  Detector detector = Started();
  const Bytes eleven = Pcm16(WhiteNoise(kFrame + 10 * kHop, 3000));
  int32_t events = 0;
  ASSERT_EQ(kTellamOk, detector->fProcessData(eleven.data(), static_cast<int32_t>(eleven.size()), &events));
  int32_t values[300] = {};
  uint32_t written = 0;
  EXPECT_EQ(kTellamOk, detector->fGetEnergy(values, sizeof(values), &written));
  EXPECT_EQ(44u, written);
  // A short buffer is filled to its last byte, even through the middle of a value: 10 bytes are
  // two and a half values.
  EXPECT_EQ(kTellamOk, detector->fGetThreshold(values, 10, &written));
  EXPECT_EQ(10u, written);

  detector = Started();
  // 768 samples are one frame and one hop, enough for two hops, here fed as 600, 100 and 68.
  const Bytes samples = Pcm16(WhiteNoise(768, 3000));
  ASSERT_EQ(kTellamOk, detector->fProcessData(samples.data(), 2 * 600, &events));
  EXPECT_EQ(kTellamOk, detector->fGetNoiseLevel(values, sizeof(values), &written));
  EXPECT_EQ(4u, written);
  ASSERT_EQ(kTellamOk, detector->fProcessData(samples.data() + 2 * 600, 2 * 100, &events));  // 68 short
  EXPECT_EQ(kTellamOk, detector->fGetEnergy(values, sizeof(values), &written));
  // This call completed no hop, so the count is 0; the value from the call before must not be
  // reported again.
  EXPECT_EQ(0u, written);
  ASSERT_EQ(kTellamOk, detector->fProcessData(samples.data() + 2 * 700, 2 * 68, &events));
  EXPECT_EQ(kTellamOk, detector->fGetEnergy(values, sizeof(values), &written));
  // The last 68 samples complete the second hop, which shows that the 188 samples past the first
  // frame were kept across two calls.
  EXPECT_EQ(4u, written);
}

TEST(VoiceDetector, CallsOfMoreThan256HopsAreRefusedWhole) {
  // One frame plus 255 hops gives 256 hops, the most one call may bring; tooMany holds one hop
  // more.
  const Bytes most = Pcm16(WhiteNoise(kFrame + 255 * kHop, 3000));
  const Bytes tooMany = Pcm16(WhiteNoise(kFrame + 256 * kHop, 3000));
  int32_t events = 0;
  uint32_t written = 0;
  std::vector<int32_t> energy(400);

  Detector detector = Started();
  ASSERT_EQ(kTellamOk, detector->fProcessData(most.data(), static_cast<int32_t>(most.size()), &events));
  EXPECT_EQ(kTellamOk, detector->fGetEnergy(energy.data(), 4 * 400, &written));
  EXPECT_EQ(4u * 256, written);
  // Primed, 100 samples waiting: 256 more hops fit, one more does not.
  ASSERT_EQ(kTellamOk, detector->fProcessData(most.data(), 200, &events));
  // 257 * 256 - 100 samples join the 100 waiting and would complete 257 hops, one over the limit.
  EXPECT_EQ(kTellamBadArgument, detector->fProcessData(tooMany.data(), 2 * (256 * kHop + kHop - 100), &events));
  // 256 * 256 - 100 samples and the 100 waiting make exactly 256 hops. This also fails if the
  // refused call above dropped the waiting samples.
  EXPECT_EQ(kTellamOk, detector->fProcessData(tooMany.data(), 2 * (256 * kHop - 100), &events));
  EXPECT_EQ(kTellamOk, detector->fGetEnergy(energy.data(), 4 * 400, &written));
  EXPECT_EQ(4u * 256, written);

  // A refused call takes nothing: the analysis goes on as if it never came.
  Detector refused = Started();
  EXPECT_EQ(kTellamBadArgument, refused->fProcessData(tooMany.data(), static_cast<int32_t>(tooMany.size()), &events));
  const auto afterRefusal = Feed(*refused, most, most.size(), most.size());
  // A detector that never saw a refused call gives the energies to compare with.
  const auto fresh = Feed(*Started(), most, most.size(), most.size());
  ASSERT_EQ(256u, afterRefusal.size());
  for (size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(fresh[i].energy, afterRefusal[i].energy) << i;
}

TEST(VoiceDetector, EightBitSamplesAreScaledAndInverted) {
  Bytes eightBit(kFrame + 40 * kHop);
  Samples sixteenBit(eightBit.size());
  for (size_t i = 0; i < eightBit.size(); ++i) {
    // The sine spans 28 to 228 and the step adds at most 21 by the end of the 10752 samples, so
    // the sum stays within 249 and the cast cannot wrap.
    eightBit[i] = static_cast<uint8_t>(128 + std::lround(100 * std::sin(i * 0.05)) + (i / 3000) * 7);
    // The conversion expected of the detector: 0 becomes 4064, 127 becomes 0, 128 becomes -32 and
    // 255 becomes -4096.
    sixteenBit[i] = static_cast<int16_t>((127 - eightBit[i]) * 32);
  }
  Detector eight = MakeDetector();
  VOCE_DETECTOR_PARAMS params = ParamsOf(*eight);
  params.SampleBits = 8;
  SetParams(*eight, params);
  ASSERT_EQ(kTellamOk, eight->fStart());
  // Feed counts bytes, and a sample is one byte here, so kFrame and kHop need no doubling.
  const auto fromBytes = Feed(*eight, eightBit, kFrame, kHop);
  const auto fromSamples = FeedHopByHop(*Started(), sixteenBit);
  ASSERT_EQ(41u, fromBytes.size());
  ASSERT_EQ(fromSamples.size(), fromBytes.size());
  for (size_t i = 0; i < fromBytes.size(); ++i) EXPECT_EQ(fromSamples[i].energy, fromBytes[i].energy) << i;
}

TEST(VoiceDetector, ParameterBlockCopies) {
  Detector detector = MakeDetector();
  uint8_t block[200];
  // The fill marks bytes the detector has not written, so a copy running past the parameters shows
  // at block[104].
  std::memset(block, 0xEE, sizeof(block));
  uint32_t count = 0;
  EXPECT_EQ(kTellamOk, detector->fGetParams(block, sizeof(block), &count));
  EXPECT_EQ(104u, count);
  EXPECT_EQ(0xEE, block[104]);
  const VOCE_DETECTOR_PARAMS defaults;
  EXPECT_EQ(0, std::memcmp(block, &defaults, 104));

  const int32_t values[2] = {8000, 8};
  // Six bytes hold one whole value and half of the second. Only whole values are taken, so
  // SampleRate changes and SampleBits keeps its 16.
  EXPECT_EQ(kTellamOk, detector->fSetParams(values, 6, &count));
  EXPECT_EQ(4u, count);
  EXPECT_EQ(8000, ParamsOf(*detector).SampleRate);
  EXPECT_EQ(16, ParamsOf(*detector).SampleBits);

  ASSERT_EQ(kTellamOk, detector->fStart());
  // After fStart the block also holds the sizes worked out from it: at the 8000 Hz set above, 32
  // ms are 256 samples and the hop is half of that.
  const VOCE_DETECTOR_PARAMS started = ParamsOf(*detector);
  EXPECT_EQ(256, started.FrameSamples);
  EXPECT_EQ(128, started.HopSamples);
  EXPECT_EQ(4, started.DownSampleFactor);

  struct Case {
    const char* name;
    int32_t result;
  };
  // The calls run while the list is built, in the order written; the loop below only compares
  // results. Sizes under four bytes cannot hold one value and are refused, not answered with a
  // count of 0.
  const Case refused[] = {
      {"get_null_buffer", detector->fGetParams(nullptr, 104, &count)},
      {"get_null_count", detector->fGetParams(block, 104, nullptr)},
      {"get_size_3", detector->fGetParams(block, 3, &count)},
      {"set_size_3", detector->fSetParams(block, 3, &count)},
      {"set_null_buffer", detector->fSetParams(nullptr, 104, &count)},
      {"energy_size_3", detector->fGetEnergy(block, 3, &count)},
      {"noise_null", detector->fGetNoiseLevel(nullptr, 8, &count)},
      {"threshold_null_count", detector->fGetThreshold(block, 8, nullptr)},
  };
  for (const Case& c : refused) EXPECT_EQ(kTellamBadArgument, c.result) << c.name;
}

TEST(VoiceDetector, CallOrder) {
  const Bytes frame = Pcm16(Silence(kFrame));
  // Feeds exactly one frame, enough to complete a hop if the detector is running.
  const auto process = [&frame](IVoceDetector& d) {
    int32_t events = 0;
    return d.fProcessData(frame.data(), static_cast<int32_t>(frame.size()), &events);
  };
  struct Case {
    const char* name;
    std::function<int32_t(IVoceDetector&)> call;
    int32_t expected;
  };
  const Case cases[] = {
      {"process_before_start", process, kTellamWrongState},
      {"start_twice", [](IVoceDetector& d) { d.fStart(); return d.fStart(); }, kTellamWrongState},
      {"start_after_stop", [](IVoceDetector& d) { d.fStart(); d.fStop(); return d.fStart(); }, kTellamOk},
      {"process_after_stop", [&](IVoceDetector& d) { d.fStart(); d.fStop(); return process(d); }, kTellamWrongState},
      {"process_null_samples",
       [](IVoceDetector& d) { d.fStart(); int32_t e = 0; return d.fProcessData(nullptr, 4, &e); }, kTellamBadArgument},
      {"process_null_events",
       [&](IVoceDetector& d) { d.fStart(); return d.fProcessData(frame.data(), 4, nullptr); }, kTellamBadArgument},
      {"process_negative_size",
       [&](IVoceDetector& d) { d.fStart(); int32_t e = 0; return d.fProcessData(frame.data(), -2, &e); },
       kTellamBadArgument},
      {"process_buffer_null", [](IVoceDetector& d) { d.fStart(); int32_t e = 0; return d.fProcess(nullptr, &e); },
       kTellamBadArgument},
      {"process_buffer",
       [&](IVoceDetector& d) { d.fStart(); VectorBuffer b(frame); int32_t e = 0; return d.fProcess(&b, &e); },
       kTellamOk},
      {"sample_bits_12",
       [&](IVoceDetector& d) {
         VOCE_DETECTOR_PARAMS p = ParamsOf(d);
         p.SampleBits = 12;
         SetParams(d, p);
         // The result is dropped because the expected code must come from process: an unsupported
         // sample width is reported there, and not as a wrong state.
         d.fStart();
         return process(d);
       },
       kTellamBadSampleBits},
  };
  for (const Case& c : cases) {
    // A new detector for each case keeps the state left by one call order out of the next.
    Detector detector = MakeDetector();
    EXPECT_EQ(c.expected, c.call(*detector)) << c.name;
  }
}

TEST(VoiceDetector, UnusableParametersAreRefusedAtStart) {
  struct Case {
    const char* name;
    // Each change is applied to the default parameters, so the outcome rests on the fields the
    // case sets.
    std::function<void(VOCE_DETECTOR_PARAMS&)> change;
    int32_t expected;
  };
  // Several cases sit on either side of a limit: 2000 Hz for 7 ms is 14 samples and refused, for 8
  // ms it is 16 and accepted; phase 7 fits a factor of 8, phase 8 does not. 16000 Hz for 5000 ms
  // is 80000 samples, past 65535.
  const Case cases[] = {
      {"sample_rate_0", [](auto& p) { p.SampleRate = 0; }, kTellamBadArgument},
      {"sample_rate_1999", [](auto& p) { p.SampleRate = 1999; }, kTellamBadArgument},
      {"sample_rate_negative", [](auto& p) { p.SampleRate = -16000; }, kTellamBadArgument},
      {"hop_ms_0", [](auto& p) { p.HopMs = 0; }, kTellamBadArgument},
      {"hop_ms_negative", [](auto& p) { p.HopMs = -16; }, kTellamBadArgument},
      {"frame_ms_0", [](auto& p) { p.FrameMs = 0; }, kTellamBadArgument},
      {"frame_below_16", [](auto& p) { p.SampleRate = 2000; p.FrameMs = 7; }, kTellamBadArgument},
      {"frame_past_65535", [](auto& p) { p.FrameMs = 5000; }, kTellamBadArgument},
      {"frame_overflowing", [](auto& p) { p.SampleRate = INT32_MAX; p.FrameMs = INT32_MAX; }, kTellamBadArgument},
      {"min_pitch_0", [](auto& p) { p.MinPitchHz = 0; }, kTellamBadArgument},
      {"max_pitch_0", [](auto& p) { p.MaxPitchHz = 0; }, kTellamBadArgument},
      {"max_pitch_overflowing", [](auto& p) { p.MaxPitchHz = INT32_MAX; }, kTellamBadArgument},
      {"phase_at_factor", [](auto& p) { p.DownSamplePhase = 8; }, kTellamBadArgument},
      {"phase_negative", [](auto& p) { p.DownSamplePhase = -1; }, kTellamBadArgument},
      {"smallest_frame", [](auto& p) { p.SampleRate = 2000; p.FrameMs = 8; }, kTellamOk},
      {"phase_last", [](auto& p) { p.DownSamplePhase = 7; }, kTellamOk},
      {"spans_negative", [](auto& p) { p.OnsetMs = p.HangoverMs = p.NoiseInitMs = -500; }, kTellamOk},
  };
  // With the smallest frame, 16 samples, these 2000 samples give (2000 - 16) / 8 + 1 = 249 hops,
  // just inside the limit for one call.
  const Bytes signal = Pcm16(Join({Silence(1000), Tone(1000, 150, 9000)}));  // within 256 hops of 8
  for (const Case& c : cases) {
    Detector detector = MakeDetector();
    VOCE_DETECTOR_PARAMS params = ParamsOf(*detector);
    c.change(params);
    SetParams(*detector, params);
    EXPECT_EQ(c.expected, detector->fStart()) << c.name;
    int32_t events = 0;
    const int32_t processed = detector->fProcessData(signal.data(), static_cast<int32_t>(signal.size()), &events);
    // A refused fStart leaves the detector unstarted, so feeding it must report a wrong state.
    EXPECT_EQ(c.expected == kTellamOk ? kTellamOk : kTellamWrongState, processed) << c.name;
  }
}

TEST(VoiceDetector, OddThresholdModeIsTheThresholdItself) {
  Detector detector = MakeDetector();
  VOCE_DETECTOR_PARAMS params = ParamsOf(*detector);
  // 90 * 32768 is even; the added 1 makes the mode odd, and only an odd mode is used as the
  // threshold value.
  params.SpeechThresholdMode = 90 * 32768 + 1;  // above any 16-bit frame's energy
  SetParams(*detector, params);
  ASSERT_EQ(kTellamOk, detector->fStart());
  const auto hops = FeedHopByHop(*detector, SilenceThen(Tone(kToneHops * kHop, 125, 16000)));
  EXPECT_EQ(0, FirstHopWith(hops, kVoiceSpeechStart));
  EXPECT_NE(0, FirstHopWith(hops, kVoiceVoicedStart));  // the voiced machine keeps its own threshold
}

// The floor moves toward the reference minimum by NoiseRateHigh while that
// minimum is above the speech threshold, by NoiseRateLow while it is not.
// With the one rate 0 and the other 1.0, the floor either stays or takes the
// minimum at once: a tone 20 dB louder than the floor's, then one 20 dB
// quieter, shows which rate each way took. The reference minimum starts at
// the initial level: put where its rate leaves the floor at the tone's mean.
TEST(VoiceDetector, TheNoiseFloorRisesAndFallsAtItsOwnTwoRates) {
  constexpr int32_t kDecibel = 32768;
  struct Case {
    int32_t rateHigh, rateLow, initialLevel;
    bool rises, falls;
  };
  // In the first case the initial minimum of 120 dB lies above the threshold, so the zero high
  // rate holds the floor until a window closes on the tone's own minimum. In the second the
  // initial minimum of 0 lies below it, so the zero low rate holds the floor.
  const Case cases[] = {{0, 32768, 120 * kDecibel, false, true}, {32768, 0, 0, true, false}};
  // A minimum window lasts at most 17 hops, so 60 hops are enough for one that still holds the old
  // level to close and for a later one to bring in the new level.
  constexpr int kLoudHops = 20, kLouderHops = 60, kQuietHops = 60;
  // 125 Hz: every frame holds whole periods, so a steady tone has a steady energy.
  const Samples signal = Join({Tone(kFrame + (kLoudHops - 1) * kHop, 125, 3000), Tone(kLouderHops * kHop, 125, 30000),
                               Tone(kQuietHops * kHop, 125, 300)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rateHigh);
    Detector detector = MakeDetector();
    VOCE_DETECTOR_PARAMS params = ParamsOf(*detector);
    params.NoiseRateHigh = c.rateHigh;
    params.NoiseRateLow = c.rateLow;
    params.InitialLevel = c.initialLevel;
    SetParams(*detector, params);
    ASSERT_EQ(kTellamOk, detector->fStart());
    const auto hops = FeedHopByHop(*detector, signal);
    ASSERT_EQ(size_t(kLoudHops + kLouderHops + kQuietHops), hops.size());
    const HopReport& loud = hops[kLoudHops - 1];
    const HopReport& louder = hops[kLoudHops + kLouderHops - 1];
    const HopReport& quiet = hops.back();
    // Unless the floor starts at the loud tone's level, the moves checked below would not show
    // which rate was used.
    ASSERT_NEAR(loud.noiseFloor, loud.energy, kDecibel);
    ASSERT_GT(louder.energy, loud.energy + 15 * kDecibel);
    ASSERT_LT(quiet.energy, loud.energy - 15 * kDecibel);
    if (c.rises) {
      EXPECT_NEAR(louder.noiseFloor, louder.energy, kDecibel);
    } else {
      // Exact equality holds because a rate of 0 gives (32768 * floor + 2) >> 15, which is the
      // floor itself.
      EXPECT_EQ(louder.noiseFloor, loud.noiseFloor);
    }
    if (c.falls) {
      EXPECT_NEAR(quiet.noiseFloor, quiet.energy, kDecibel);
    } else {
      EXPECT_EQ(quiet.noiseFloor, louder.noiseFloor);
    }
  }
}

}  // namespace
}  // namespace tellam_tests
