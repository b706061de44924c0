// G.726 decoding in the fixed-point arithmetic of the ITU-T recommendation:
// inverse adaptive quantizer, quantizer scale factor adaptation, adaptation
// speed control, tone and transition detector, and the two-pole six-zero
// adaptive predictor with its coefficients in 16-bit two's complement.
#include "g726_decoder.h"

#include <algorithm>
#include <cstdlib>

namespace g721 {
namespace {

// Tables by code magnitude (codes with the top bit set are negative and
// count down from the largest magnitude).
constexpr int16_t kLog16[] = {116, 365};
constexpr int16_t kWeight16[] = {-22, 439};
constexpr int8_t kSpeed16[] = {0, 7};

constexpr int16_t kLog24[] = {-2048, 135, 273, 373};
constexpr int16_t kWeight24[] = {-4, 30, 137, 582};
constexpr int8_t kSpeed24[] = {0, 1, 2, 7};

constexpr int16_t kLog32[] = {-2048, 4, 135, 213, 273, 323, 373, 425};
constexpr int16_t kWeight32[] = {-12, 18, 41, 64, 112, 198, 355, 1122};
constexpr int8_t kSpeed32[] = {0, 0, 0, 1, 1, 1, 3, 7};

constexpr int16_t kLog40[] = {-2048, -66, 28, 104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566};
constexpr int16_t kWeight40[] = {14, 14, 24, 39, 40, 41, 58, 100, 141, 179, 219, 280, 358, 440, 529, 696};
constexpr int8_t kSpeed40[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6};

// Limits the scale factors and speed control never leave once started from
// the initial state.
constexpr int kSlowStepMax = 5120 << 6;
constexpr int kFastStepMin = 544;
constexpr int kFastStepMax = 5120;
constexpr int kSpeedMax = 1023;

int BitLength(int magnitude) {
  int length = 0;
  while (magnitude > 0) {
    ++length;
    magnitude >>= 1;
  }
  return length;
}

// The 11-bit floating form of the delay lines: sign, 4-bit exponent, 6-bit
// mantissa with its top bit set (32 for zero).
int16_t ToFloat(int sign, int magnitude) {
  const int exponent = BitLength(magnitude);
  const int mantissa = magnitude == 0 ? 32 : (magnitude << 6) >> exponent;
  return static_cast<int16_t>((sign << 10) | (exponent << 6) | mantissa);
}

// A coefficient (16-bit, 2^-14 units) times a floating-form value, giving
// twice the product in 16-bit two's complement.
int Multiply(int16_t coefficient, int16_t value) {
  const int scaled = coefficient >> 2;
  const int magnitude = scaled < 0 ? (-scaled) & 8191 : scaled;
  const int exponent = BitLength(magnitude);
  const int mantissa = magnitude == 0 ? 32 : (magnitude << 6) >> exponent;
  const int productExponent = exponent + ((value >> 6) & 15);
  const int productMantissa = (mantissa * (value & 63) + 48) >> 4;
  const int productMagnitude = productExponent >= 19 ? (productMantissa << (productExponent - 19)) & 32767
                                                     : productMantissa >> (19 - productExponent);
  const bool negative = (scaled < 0) != (((value >> 10) & 1) != 0);
  return negative ? -productMagnitude : productMagnitude;
}

int16_t Wrap16(int value) { return static_cast<int16_t>(value); }

}  // namespace

const G726Rate kG726At16 = {2, kLog16, kWeight16, kSpeed16, 8};
const G726Rate kG726At24 = {3, kLog24, kWeight24, kSpeed24, 8};
const G726Rate kG726At32 = {4, kLog32, kWeight32, kSpeed32, 8};
const G726Rate kG726At40 = {5, kLog40, kWeight40, kSpeed40, 9};

bool StateIsSound(const G72xState& state) {
  return state.yl >= 0 && state.yl <= kSlowStepMax && state.yu >= kFastStepMin && state.yu <= kFastStepMax &&
         state.ap >= 0 && state.ap <= kSpeedMax && state.td <= 1 && state.pk[0] >= 0 && state.pk[0] <= 1 &&
         state.pk[1] >= 0 && state.pk[1] <= 1;
}

int16_t DecodeG726Code(const G726Rate& rate, unsigned code, G72xState& s) {
  const int half = 1 << (rate.bits - 1);
  const int sign = (code & half) != 0 ? 1 : 0;
  const int index = sign != 0 ? (2 * half - 1 - static_cast<int>(code)) : static_cast<int>(code);

  // Step size: the fast and slow factors mixed by the speed control.
  const int mix = s.ap >= 256 ? 64 : s.ap >> 2;
  const int slow = s.yl >> 6;
  const int spread = s.yu - slow;
  const int blend = (std::abs(spread) * mix) >> 6;
  const int step = slow + (spread < 0 ? -blend : blend);

  // Signal estimate from the six zeros and the two poles.
  int zeros = 0;
  for (int i = 0; i < 6; ++i) zeros += Multiply(s.b[i], s.dq[i]);
  zeros = Wrap16(zeros);
  const int estimateWide = Wrap16(zeros + Multiply(s.a[0], s.sr[0]) + Multiply(s.a[1], s.sr[1]));
  const int zeroEstimate = zeros >> 1;
  const int estimate = estimateWide >> 1;

  // Quantized difference from the log domain.
  const int logDifference = rate.logDifference[index] + (step >> 2);
  int magnitude = 0;
  if (logDifference >= 0) {
    const int exponent = (logDifference >> 7) & 15;
    magnitude = ((128 + (logDifference & 127)) << 7) >> (14 - exponent);
  }
  const int difference = sign != 0 ? -magnitude : magnitude;
  const int reconstructed = Wrap16(estimate + difference);
  const int partial = difference + zeroEstimate;
  const int partialSign = partial < 0 ? 1 : 0;

  // Transition from a tone: a large difference right after one resets the predictor.
  const int slowInteger = s.yl >> 15;
  const int slowFraction = (s.yl >> 10) & 31;
  const int threshold = slowInteger > 9 ? 31 << 10 : (32 + slowFraction) << slowInteger;
  const bool transition = s.td != 0 && magnitude > ((threshold + (threshold >> 1)) >> 1);

  // Scale factors.
  const int fast = std::clamp(step + ((rate.stepWeight[index] * 32 - step) >> 5), kFastStepMin, kFastStepMax);
  s.yl = s.yl + fast + ((-s.yl) >> 6);
  s.yu = static_cast<int16_t>(fast);

  // Pole coefficients, then the zeros.
  const int signs1 = partialSign ^ s.pk[0];
  const int signs2 = partialSign ^ s.pk[1];
  int pole2 = s.a[1] - (s.a[1] >> 7);
  int pole1 = s.a[0] - (s.a[0] >> 8);
  if (partial != 0) {
    const int damped = 4 * std::clamp<int>(s.a[0], -8191, 8191);
    pole2 += ((signs2 != 0 ? -16384 : 16384) + (signs1 != 0 ? damped : -damped)) >> 7;
    pole1 += signs1 != 0 ? -192 : 192;
  }
  pole2 = std::clamp(pole2, -12288, 12288);
  const int pole1Limit = 15360 - pole2;
  pole1 = std::clamp(pole1, -pole1Limit, pole1Limit);
  const int toneNext = pole2 < -11776 ? 1 : 0;

  if (transition) {
    s.a[0] = s.a[1] = 0;
    std::fill(std::begin(s.b), std::end(s.b), int16_t{0});
  } else {
    s.a[0] = static_cast<int16_t>(pole1);
    s.a[1] = static_cast<int16_t>(pole2);
    for (int i = 0; i < 6; ++i) {
      int zero = s.b[i] - (s.b[i] >> rate.zeroLeakShift);
      if (magnitude != 0) zero += (sign == ((s.dq[i] >> 10) & 1)) ? 128 : -128;
      s.b[i] = Wrap16(zero);
    }
  }

  // Delay lines.
  for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
  s.dq[0] = ToFloat(sign, magnitude);
  s.sr[1] = s.sr[0];
  s.sr[0] = ToFloat(reconstructed < 0 ? 1 : 0, reconstructed < 0 ? (-reconstructed) & 32767 : reconstructed);
  s.pk[1] = s.pk[0];
  s.pk[0] = static_cast<int16_t>(partialSign);
  s.td = transition ? 0 : static_cast<uint8_t>(toneNext);

  // Speed control: fast adaptation for changing signals, slow for steady ones.
  const int speedInput = rate.speedInput[index];
  s.dms = static_cast<int16_t>(s.dms + (((speedInput << 9) - s.dms) >> 5));
  s.dml = static_cast<int16_t>(s.dml + (((speedInput << 11) - s.dml) >> 7));
  const bool changing =
      step < 1536 || toneNext != 0 || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3);
  s.ap = transition ? int16_t{256} : static_cast<int16_t>(s.ap + (((changing ? 512 : 0) - s.ap) >> 4));

  return static_cast<int16_t>(std::clamp(reconstructed * 4, -32768, 32767));
}

void DecodeG726Block(const G726Rate& rate, std::span<const uint8_t> codes, int16_t* pcm, G72xState& state) {
  const unsigned mask = (1u << rate.bits) - 1;
  unsigned pending = 0;
  int pendingBits = 0;
  for (const uint8_t byte : codes) {
    pending |= static_cast<unsigned>(byte) << pendingBits;
    pendingBits += 8;
    while (pendingBits >= rate.bits) {
      *pcm++ = DecodeG726Code(rate, pending & mask, state);
      pending >>= rate.bits;
      pendingBits -= rate.bits;
    }
  }
}

}  // namespace g721
