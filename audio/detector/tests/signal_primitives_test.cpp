// The fixed-point signal routines against double-precision models of the
// same operations, their block-to-block carry, and their refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "signal_primitives.h"

namespace tellam {
namespace {

using Samples = std::vector<int16_t>;

Samples Noise(size_t count, int amplitude, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-amplitude, amplitude);
  Samples samples(count);
  for (int16_t& s : samples) s = static_cast<int16_t>(value(random));
  return samples;
}

Samples Sine(size_t count, double period, double amplitude) {
  Samples samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * i / period)));
  }
  return samples;
}

TEST(Log10Scaled, KnownValuesAndWarnings) {
  const std::vector<int32_t> in = {1, 10, 0, -3, 100};
  std::vector<int32_t> out(in.size());
  EXPECT_EQ(kSignalLogOfZero, Log10Scaled(in.data(), out.data(), 5, -15));
  EXPECT_EQ((std::vector<int32_t>{0, 327680, INT32_MIN, INT32_MIN, 655360}), out);
  const int32_t negativeFirst[] = {5, -1, 0};
  int32_t dst[3];
  EXPECT_EQ(kSignalLogOfNegative, Log10Scaled(negativeFirst, dst, 3, -15));
}

TEST(Log10Scaled, WithinRoundingOfTheDoubleModel) {
  std::vector<int32_t> in;
  for (double x = 1; x < INT32_MAX; x *= 1.37) in.push_back(static_cast<int32_t>(x));
  in.push_back(INT32_MAX);
  std::vector<int32_t> out(in.size());
  ASSERT_EQ(kSignalOk, Log10Scaled(in.data(), out.data(), static_cast<int32_t>(in.size()), -15));
  for (size_t i = 0; i < in.size(); ++i) {
    const double model = std::log(static_cast<double>(in[i])) / std::log(10.0) * 10 * 32768;
    EXPECT_NEAR(model, out[i], 0.5 + 1e-6) << in[i];
  }
}

TEST(SampleDown, PhaseCarriesAcrossBlocks) {
  const Samples source = Noise(512, 1000, 1);
  for (int32_t start : {0, 3}) {
    Samples dst(64);
    int32_t taken = 0;
    int32_t phase = start;
    ASSERT_EQ(kSignalOk, SampleDown(source.data(), 512, dst.data(), &taken, 8, &phase));
    EXPECT_EQ(64, taken);
    EXPECT_EQ(start, phase);
    for (int32_t i = 0; i < taken; ++i) EXPECT_EQ(source[start + 8 * i], dst[i]);
  }
  // Blocks of 37 samples give what one pass gives.
  Samples joined;
  int32_t phase = 2;
  for (size_t at = 0; at < source.size(); at += 37) {
    const auto length = static_cast<int32_t>(std::min<size_t>(37, source.size() - at));
    Samples part(8);
    int32_t taken = 0;
    ASSERT_EQ(kSignalOk, SampleDown(source.data() + at, length, part.data(), &taken, 7, &phase));
    joined.insert(joined.end(), part.begin(), part.begin() + taken);
  }
  Samples whole;
  for (size_t i = 2; i < source.size(); i += 7) whole.push_back(source[i]);
  EXPECT_EQ(whole, joined);
}

// The cascade in double precision, delay line carried in real units.
Samples BiquadModel(const Samples& in, const std::vector<int16_t>& taps) {
  const size_t stages = taps.size() / kBiquadTaps;
  std::vector<double> d(2 * stages, 0.0);
  Samples out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    double x = in[i];
    for (size_t s = 0; s < stages; ++s) {
      const int16_t* t = &taps[kBiquadTaps * s];
      const double scale = std::ldexp(1.0, -t[3]);
      const double y = t[0] * scale * x + d[2 * s];
      d[2 * s] = t[1] * scale * x + d[2 * s + 1] - t[4] * scale * y;
      d[2 * s + 1] = t[2] * scale * x - t[5] * scale * y;
      x = y;
    }
    out[i] = static_cast<int16_t>(std::clamp(std::round(x), -32768.0, 32767.0));
  }
  return out;
}

TEST(BiquadFilter, BlockwiseCascadeFollowsTheDoubleModel) {
  const std::vector<int16_t> taps = {500, 1001, 500, 14, -22366, 7824, 500, 1001, 500, 14, -26406, 12198};
  Samples source = Noise(4096, 12000, 2);
  const Samples sine = Sine(4096, 100, 8000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<int16_t>(source[i] / 2 + sine[i]);
  const Samples model = BiquadModel(source, taps);

  // In place, 256 samples a block, the delay line going through its integer form.
  Samples filtered = source;
  int32_t delay[4] = {};
  for (size_t at = 0; at < filtered.size(); at += 256) {
    ASSERT_EQ(kSignalOk, BiquadFilter(filtered.data() + at, filtered.data() + at, 256, taps.data(), 2, delay));
  }
  // Single precision and the delay's rounding to 2^-14 move a sample by a few units.
  for (size_t i = 0; i < model.size(); ++i) ASSERT_NEAR(model[i], filtered[i], 3) << i;
}

TEST(BiquadFilter, OutputIsLimitedToSixteenBits) {
  const std::vector<int16_t> gain = {16384, 0, 0, 12, 0, 0};  // 4 x
  const Samples in = {10000, -10000, 100};
  Samples out(3);
  int32_t delay[2] = {};
  ASSERT_EQ(kSignalOk, BiquadFilter(in.data(), out.data(), 3, gain.data(), 1, delay));
  EXPECT_EQ((Samples{32767, -32768, 400}), out);
}

struct LspeModel {
  int32_t period = 0;
  double periodicity = 0;
};

LspeModel PeriodicityModel(const Samples& x, int32_t shortest, int32_t longest) {
  double energy = 0;
  for (int16_t s : x) energy += static_cast<double>(s) * s;
  LspeModel best;
  for (int32_t p = shortest; p <= longest; ++p) {
    double folded = 0;
    double own = 0;
    for (int32_t phase = 0; phase < p; ++phase) {
      double sum = 0;
      double squares = 0;
      int count = 0;
      for (size_t i = phase; i < x.size(); i += p, ++count) {
        sum += x[i];
        squares += static_cast<double>(x[i]) * x[i];
      }
      folded += sum * sum / count;
      own += squares / count;
    }
    const double ratio = std::min((folded - own) / (energy - own), 32767.0 / 32768);
    if (ratio > best.periodicity) best = {p, ratio};
  }
  return best;
}

TEST(PeriodicityLspe, FindsThePeriodOfTheDoubleModel) {
  struct Case {
    double period;
    double amplitude;
    int noise;
  };
  for (const Case c : {Case{12, 20000, 0}, Case{12, 3000, 500}, Case{15.5, 9000, 2000}, Case{19, 30000, 100},
                       Case{10, 200, 40}}) {
    Samples x = Sine(64, c.period, c.amplitude);
    const Samples noise = Noise(64, c.noise, 3);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>(x[i] + noise[i]);
    int16_t periodicity = -1;
    int32_t period = -1;
    ASSERT_EQ(kSignalOk, PeriodicityLspe(x.data(), 64, &periodicity, &period, 20, 10));
    const LspeModel model = PeriodicityModel(x, 10, 20);
    EXPECT_EQ(model.period, period) << c.period;
    // Truncating shifts lose well under 1 % of full scale.
    EXPECT_NEAR(model.periodicity * 32768, periodicity, 200) << c.period;
  }
}

TEST(PeriodicityLspe, ExactPeriodIsNearlyFullyPeriodic) {
  const Samples x = Sine(64, 12, 16000);
  int16_t periodicity = 0;
  int32_t period = 0;
  ASSERT_EQ(kSignalOk, PeriodicityLspe(x.data(), 64, &periodicity, &period, 20, 10));
  EXPECT_EQ(12, period);
  EXPECT_GT(periodicity, 32000);
}

TEST(PeriodicityLspe, LoudSignalsAreScaledNotOverflowed) {
  Samples x(1024);
  for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 40) % 2 ? 32767 : -32768;  // period 80
  int16_t periodicity = 0;
  int32_t period = 0;
  ASSERT_EQ(kSignalOk, PeriodicityLspe(x.data(), 1024, &periodicity, &period, 90, 70));
  EXPECT_EQ(80, period);
  EXPECT_GT(periodicity, 32000);
}

// The DC blocker in double precision, truncating toward zero as the filter does.
Samples DcModel(const Samples& x, double lastInput, double lastOutput, int coefficient) {
  Samples y(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double value = std::trunc(((x[i] - lastInput) * 32768 + coefficient * lastOutput) / 32768);
    lastOutput = std::clamp(value, -32768.0, 32767.0);
    lastInput = x[i];
    y[i] = static_cast<int16_t>(lastOutput);
  }
  return y;
}

TEST(RemoveDcOffset, FullScaleStepsMatchTheDoubleModel) {
  // Jumps of 65535 times 2^15 pass the 32-bit range.
  Samples x(600);
  for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 3) % 2 ? 32767 : -32768;
  const Samples noise = Noise(600, 30000, 4);
  x.insert(x.end(), noise.begin(), noise.end());
  const Samples model = DcModel(x, 0, 0, 32735);

  Samples y = x;
  int16_t lastInput = 0;
  int16_t lastOutput = 0;
  for (size_t at = 0; at < y.size(); at += 200) {  // in blocks, carrying both ends
    ASSERT_EQ(kSignalOk, RemoveDcOffset(y.data() + at, 200, &lastInput, lastOutput, 32735));
    EXPECT_EQ(x[at + 199], lastInput);
    lastOutput = y[at + 199];
  }
  EXPECT_EQ(model, y);
}

TEST(RemoveDcOffset, ConstantBlockBecomesSilence) {
  Samples y(300, 1234);
  int16_t lastInput = 1234;
  ASSERT_EQ(kSignalOk, RemoveDcOffset(y.data(), 300, &lastInput, 0, 32735));
  EXPECT_EQ(Samples(300, 0), y);
}

TEST(SignalPrimitives, RefusedArguments) {
  Samples a(70000, 1);
  Samples b(70000);
  int32_t delay[4] = {};
  int32_t wide[2] = {1, 2};
  int16_t value = 0;
  int32_t count = 0;
  int32_t phase = 0;
  const std::vector<int16_t> taps = {1, 1, 1, 0, 0, 0};
  const std::vector<int16_t> negativeExponent = {1, 1, 1, -1, 0, 0};
  struct Case {
    const char* name;
    int32_t result;
    int32_t expected;
  };
  const Case cases[] = {
      {"log_null", Log10Scaled(nullptr, wide, 2, -15), kSignalNullPointer},
      {"log_length_0", Log10Scaled(wide, wide, 0, -15), kSignalBadLength},
      {"down_factor_0", SampleDown(a.data(), 8, b.data(), &count, 0, &phase), kSignalBadFactor},
      {"down_phase_past", (phase = 8, SampleDown(a.data(), 8, b.data(), &count, 8, &phase)), kSignalBadPhase},
      {"down_phase_negative", (phase = -1, SampleDown(a.data(), 8, b.data(), &count, 8, &phase)), kSignalBadPhase},
      {"down_null", SampleDown(a.data(), 8, nullptr, &count, 2, &phase), kSignalNullPointer},
      {"biquad_no_stages_first", BiquadFilter(nullptr, nullptr, 0, nullptr, 0, nullptr), kSignalNoStages},
      {"biquad_null", BiquadFilter(a.data(), b.data(), 4, nullptr, 1, delay), kSignalNullPointer},
      {"biquad_length_0", BiquadFilter(a.data(), b.data(), 0, taps.data(), 1, delay), kSignalBadLength},
      {"biquad_negative_exponent", BiquadFilter(a.data(), b.data(), 4, negativeExponent.data(), 1, delay),
       kSignalBadScaleExponent},
      {"copy_null", CopySamples(nullptr, b.data(), 4), kSignalNullPointer},
      {"copy_length_0", CopySamples(a.data(), b.data(), 0), kSignalBadLength},
      {"lspe_shortest_5", PeriodicityLspe(a.data(), 64, &value, &count, 20, 5), kSignalBadPeriodRange},
      {"lspe_longest_not_above", PeriodicityLspe(a.data(), 64, &value, &count, 10, 10), kSignalBadPeriodRange},
      {"lspe_length_200", PeriodicityLspe(a.data(), 200, &value, &count, 20, 10), kSignalLengthUnsuited},
      {"lspe_length_at_longest", PeriodicityLspe(a.data(), 20, &value, &count, 20, 10), kSignalLengthUnsuited},
      {"lspe_length_1025", PeriodicityLspe(a.data(), 1025, &value, &count, 90, 70), kSignalLengthUnsuited},
      {"lspe_null", PeriodicityLspe(a.data(), 64, nullptr, &count, 20, 10), kSignalNullPointer},
      {"dc_negative_coefficient", RemoveDcOffset(a.data(), 4, &value, 0, -1), kSignalBadDcCoefficient},
      {"dc_length_65536", RemoveDcOffset(a.data(), 65536, &value, 0, 32735), kSignalBadLength},
      {"dc_length_0", RemoveDcOffset(a.data(), 0, &value, 0, 32735), kSignalBadLength},
      {"dc_null", RemoveDcOffset(a.data(), 4, nullptr, 0, 32735), kSignalNullPointer},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.result) << c.name;
  EXPECT_EQ(Samples(70000, 1), a);  // refused calls leave their input alone
}

}  // namespace
}  // namespace tellam
