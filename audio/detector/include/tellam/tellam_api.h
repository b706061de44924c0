// Records, interfaces and the export of libTellam.so, the converter library.
// Clients load it by file name ("Tellam.dll") and bind kvCreateDtcObject,
// which makes reference-counted converter objects.
//
// Reference counts change atomically; a converter object must not be used
// by two threads at a time. The library keeps no global state.
#pragma once

#include <cstdint>

#include "fennick/fennick_api.h"  // IDataBuffer

// Object types of kvCreateDtcObject.
inline constexpr int32_t DTC_VOICE_DETECTOR = 1;
inline constexpr int32_t DTC_IMA_ADPCM = 2;

// Result codes.
inline constexpr int32_t kTellamOk = 0;
inline constexpr int32_t kTellamWrongState = -1;   // not initialised, or initialised twice
inline constexpr int32_t kTellamBadArgument = -2;  // bad argument or bad block header
inline constexpr int32_t kTellamTooSmall = -4;     // buffer or block too small; no memory

// The 16 bytes in front of every ADPCM block, little-endian. The 4-bit
// codes follow, two a byte, the earlier sample in the low nibble.
#pragma pack(push, 1)
struct ADPCM_BLOCK_HEADER {
  uint32_t version;        // 1
  uint32_t bitsPerSample;  // PCM bits, 8 or 16; a decoder reads the low byte only
  uint32_t sizes;          // bits 0-23: code bytes; bits 24-31: raw trailing samples
  int16_t predictor;       // sample value the decoder starts from
  uint8_t stepIndex;       // 0 to 88
  uint8_t reserved;        // 0
};
#pragma pack(pop)
static_assert(sizeof(ADPCM_BLOCK_HEADER) == 16);

inline constexpr uint32_t kAdpcmBlockVersion = 1;
inline constexpr uint32_t kAdpcmCodeBytesMask = 0x00FFFFFFu;
inline constexpr int kAdpcmRawSamplesShift = 24;

// The IMA ADPCM block converter: 8-bit or 16-bit mono PCM to blocks and
// back. 8-bit PCM is one unsigned byte b a sample, standing for the 16-bit
// value 32767 - 256 * b (byte 128 is -1, byte 0 is +32767).
//
// One predictor and step index serve both directions: a decode loads them
// from the block's header, an encode goes on from whatever they hold, so
// every block can be decoded by itself. The table holds exactly these eight
// methods, in this order; Release deletes the object at a count of 0.
class IImaAdpcmConvert {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  // 0; -2 for bits other than 8 and 16; -1 when already initialised.
  virtual int32_t fInitialize(int32_t bits, int32_t unused) = 0;
  // The whole 4-byte groups of pcm's valid bytes into one block: 0, -1, -2, -4.
  // The block's valid size is 0 on failure.
  virtual int32_t fEncode(IDataBuffer* pcm, IDataBuffer* block) = 0;
  // The block's valid bytes into pcm: 0, -1, -2, -4. pcm's valid size is
  // the decoded byte count, 0 on failure.
  virtual int32_t fDecode(IDataBuffer* block, IDataBuffer* pcm) = 0;
  // As fDecode, for a block given by pointer and length.
  virtual int32_t fDecodeData(const uint8_t* block, int32_t blockBytes, IDataBuffer* pcm) = 0;
  // The block into capacity bytes at pcm: 0, -1, -2, -4.
  virtual int32_t fDecodeRaw(const uint8_t* block, int32_t blockBytes, uint8_t* pcm, int32_t capacity) = 0;
  // 0; allows a new fInitialize. The predictor and step index stay.
  virtual int32_t fDeinitialize() = 0;

 protected:
  ~IImaAdpcmConvert() = default;
};

// The voice detector's parameters, exchanged as raw bytes (26 signed 32-bit
// little-endian values). Levels are decibels in Q15 (32768 = 1 dB), ratios
// Q15 (32768 = 1.0); ms spans become hops as (ms + HopMs / 2) / HopMs.
struct VOCE_DETECTOR_PARAMS {
  int32_t SampleRate = 16000;
  int32_t SampleBits = 16;             // 8 or 16
  int32_t DcFilterCoef = 32735;        // Q15 pole of the DC removal
  int32_t FrameMs = 32;
  int32_t HopMs = 16;
  int32_t Spare1 = 400;
  int32_t FrameSamples = 512;          // written by fStart
  int32_t HopSamples = 256;            // written by fStart
  int32_t NoiseInitMs = 250;           // the noise floor starts as a plain mean
  int32_t NoiseRateLow = 163;          // Q15 step while the reference minimum is at or below the speech threshold
  int32_t NoiseRateHigh = 32;          // Q15 step while it is above
  int32_t SpeechMargin = 98304;        // speech threshold above the noise floor
  int32_t InitialLevel = 0;            // starting floor; the energy of a silent frame
  int32_t PeriodicityInitMs = 250;     // the periodicity starts as a plain mean
  int32_t PeriodicitySmoothing = 4915; // Q15
  int32_t MinPitchHz = 100;
  int32_t MaxPitchHz = 200;
  int32_t VoicedPeriodicity = 10485;   // Q15 smoothed periodicity of a periodic frame
  int32_t DownSampleFactor = 8;        // written by fStart: SampleRate / 2000
  int32_t DownSamplePhase = 0;
  int32_t VoicedMargin = 98304;        // voiced threshold above the noise floor
  int32_t OnsetMs = 50;                // voiced onset; half of it, rounded up, for speech
  int32_t HangoverMs = 300;
  int32_t PeriodicityHangoverMs = 500; // span without periodicity that ends voiced speech
  int32_t Spare2 = 225;
  int32_t SpeechThresholdMode = 0;     // odd: the value itself is the speech threshold
};
static_assert(sizeof(VOCE_DETECTOR_PARAMS) == 104);

// Event bits of the voice detector, or-ed into the caller's event word.
inline constexpr int32_t kVoiceSpeechEnd = 1;
inline constexpr int32_t kVoiceSpeechStart = 2;
inline constexpr int32_t kVoiceVoicedEnd = 4;
inline constexpr int32_t kVoiceVoicedStart = 8;

inline constexpr int32_t kTellamBadSampleBits = -5;  // SampleBits neither 8 nor 16
inline constexpr int32_t kVoiceMaxHopsPerCall = 256;

// The voice detector: speech and voiced speech in mono PCM, cut into
// half-overlapping frames. 8-bit PCM byte b stands for (127 - b) * 32.
// The table holds exactly these eleven methods, in this order; Release
// deletes the object at a count of 0. One thread at a time.
class IVoceDetector {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  // Copies min(104, size) bytes of the parameters: 0; -2 for a null pointer or size below 4.
  virtual int32_t fGetParams(void* buffer, uint32_t size, uint32_t* written) = 0;
  // Takes min(104, size rounded down to 4) bytes, at any time: 0; -2 as above.
  virtual int32_t fSetParams(const void* buffer, uint32_t size, uint32_t* taken) = 0;
  // 0; -1 when started; -2 for parameters that give no usable frame, hop,
  // down-sampling or pitch range; -4 no memory.
  virtual int32_t fStart() = 0;
  // fProcessData over the buffer's valid bytes; -2 for a null argument.
  virtual int32_t fProcess(IDataBuffer* samples, int32_t* events) = 0;
  // Takes the samples, analyses every completed hop and ors the events
  // into *events. A call short of a frame or hop keeps its samples for the
  // next. 0; -1 not started; -2 a null pointer, a negative size, or more
  // than 256 hops in one call (nothing taken); -5 bad SampleBits.
  virtual int32_t fProcessData(const uint8_t* samples, int32_t bytes, int32_t* events) = 0;
  // 0; back to not started.
  virtual int32_t fStop() = 0;
  // Per-hop values of the last fProcessData, 4 bytes a hop, at most size:
  // 0; -2 for a null pointer or size below 4.
  virtual int32_t fGetEnergy(void* buffer, uint32_t size, uint32_t* written) = 0;
  virtual int32_t fGetNoiseLevel(void* buffer, uint32_t size, uint32_t* written) = 0;
  virtual int32_t fGetThreshold(void* buffer, uint32_t size, uint32_t* written) = 0;

 protected:
  ~IVoceDetector() = default;
};

// kvCreateDtcObject(type, out): 0 with a new object of count 1 in *out;
// -4 with *out null when out of memory; -2 for a null out or an unknown
// type (*out unchanged).
using KvCreateDtcObjectFn = int32_t (*)(int32_t type, void** out);
