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

// kvCreateDtcObject(type, out): 0 with a new object of count 1 in *out;
// -4 with *out null when out of memory; -2 for a null out or an unknown
// type (*out unchanged).
using KvCreateDtcObjectFn = int32_t (*)(int32_t type, void** out);
