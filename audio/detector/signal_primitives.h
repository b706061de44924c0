// Fixed-point signal routines of the voice detector: a scaled decimal
// logarithm, down-sampling, cascaded biquads, a copy, a least-squares
// periodicity estimate and DC offset removal. Plain functions that keep no
// state; whatever must carry over between blocks is passed in and out.
// Safe to call from any thread on distinct arrays.
#pragma once

#include <climits>
#include <cstdint>

namespace tellam {

// Status codes of the routines.
inline constexpr int32_t kSignalOk = 0;
inline constexpr int32_t kSignalLogOfZero = 7;       // warning: a zero input to the logarithm
inline constexpr int32_t kSignalLogOfNegative = 8;   // warning: a negative input to the logarithm
inline constexpr int32_t kSignalBadDcCoefficient = -5;
inline constexpr int32_t kSignalBadLength = -6;
inline constexpr int32_t kSignalBadPeriodRange = -7;
inline constexpr int32_t kSignalNullPointer = -8;
inline constexpr int32_t kSignalNoMemory = -9;
inline constexpr int32_t kSignalBadScaleExponent = -13;
inline constexpr int32_t kSignalNoStages = -25;
inline constexpr int32_t kSignalBadPhase = -30;
inline constexpr int32_t kSignalBadFactor = -31;
inline constexpr int32_t kSignalLengthUnsuited = -119;

inline constexpr int32_t kLogOfNonPositive = INT32_MIN;

// dst[i] = round(10 log10(src[i]) * 2^-scale), at most 2^31 - 1; a
// non-positive input gives INT32_MIN. 0, or 7 / 8 for the first
// non-positive input being zero / negative; -6, -8.
int32_t Log10Scaled(const int32_t* src, int32_t* dst, int32_t length, int32_t scale);

// Every factor-th sample from *phase on; *dstLength is the count taken and
// *phase moves to where the next block would go on. REQUIRES: dst holds
// (srcLength - *phase + factor - 1) / factor samples. 0, -6, -8, -30, -31.
int32_t SampleDown(const int16_t* src, int32_t srcLength, int16_t* dst, int32_t* dstLength, int32_t factor,
                   int32_t* phase);

// One biquad stage: b0, b1, b2, scale exponent e, a1, a2; the real
// coefficients are the taps times 2^-e.
inline constexpr int kBiquadTaps = 6;

// Filters length samples through stages biquads (taps: 6 a stage; delay:
// 2 a stage, in 2^-e units, carried over). src may be dst.
// 0, -6, -8, -9, -13, -25.
int32_t BiquadFilter(const int16_t* src, int16_t* dst, int32_t length, const int16_t* taps, int32_t stages,
                     int32_t* delay);

// 0, -6, -8.
int32_t CopySamples(const int16_t* src, int16_t* dst, int32_t length);

// The most periodic period between shortest and longest and its periodicity
// in Q15 (0 to 32767). 0; -7 for shortest below 6 or longest not above it;
// -119 for a length not above longest, above 1024 or above 16 x shortest; -8.
int32_t PeriodicityLspe(const int16_t* src, int32_t length, int16_t* periodicity, int32_t* period, int32_t longest,
                        int32_t shortest);

// First-order DC blocker in place: y[n] = (2^15 (x[n] - x[n-1]) + c y[n-1]) / 2^15,
// truncated and limited to 16 bits. *lastInput carries x[-1] in and the
// block's last input out; the caller keeps the last output.
// 0, -5 for a negative c, -6 (length 1 to 65535), -8.
int32_t RemoveDcOffset(int16_t* samples, int32_t length, int16_t* lastInput, int16_t lastOutput,
                       int16_t coefficient);

}  // namespace tellam
