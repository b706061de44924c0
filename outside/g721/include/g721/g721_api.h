// libg721.so: decodes G.711 (mu-law, A-law) and G.726 ADPCM at 16, 24, 32
// and 40 kbit/s to 16-bit linear PCM. The sound library and the export of
// sound tracks load it by file name. The G.726 decoders keep their adaptive
// state in the caller's record, so one stream can be decoded block by block.
// Thread-safe: the library keeps no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>

// The adaptive state of one G.726 stream. Codes are packed least significant
// bit first: the first code of a block sits in the low bits of its first byte.
struct G72xState {
  int32_t yl;     // slow step size
  int16_t yu;     // fast step size
  int16_t dms;    // short-term mean of the code magnitudes
  int16_t dml;    // long-term mean of the code magnitudes
  int16_t ap;     // speed control
  int16_t a[2];   // pole coefficients
  int16_t b[6];   // zero coefficients
  int16_t pk[2];  // signs of the last two partial reconstructions
  int16_t dq[6];  // last six differences, floating form
  int16_t sr[2];  // last two reconstructed samples, floating form
  uint8_t td;     // tone detected
};
static_assert(offsetof(G72xState, yu) == 4 && offsetof(G72xState, a) == 12 && offsetof(G72xState, pk) == 28 &&
              offsetof(G72xState, sr) == 44 && offsetof(G72xState, td) == 48 && sizeof(G72xState) == 52);

// The state every stream starts from.
constexpr G72xState kG72xInitialState = {34816, 544, 0, 0, 0, {0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0},
                                         {32, 32, 32, 32, 32, 32}, {32, 32}, 0};

constexpr int32_t G721_OK = 0;
// A null pointer, a negative count, more than G721_MAX_SOURCE_BYTES, or a
// state record no decoder could have left (it is not changed then).
constexpr int32_t G721_BAD_ARGUMENT = 11;

// Larger blocks are refused, so that every decoded byte count fits 32 bits.
constexpr int32_t G721_MAX_SOURCE_BYTES = INT32_MAX / 8;

// Bytes written for count source bytes at bitsPerCode bits per code (8 for
// G.711): one 16-bit sample per whole code; bits left over at the end of a
// block are dropped. 0 for any other code size.
constexpr int64_t G721DecodedBytes(int32_t bitsPerCode, int32_t count) {
  if (count < 0 || bitsPerCode < 2 || bitsPerCode > 8 || (bitsPerCode > 5 && bitsPerCode != 8)) return 0;
  return static_cast<int64_t>(count) * 8 / bitsPerCode * 2;
}

// Each decoder writes exactly G721DecodedBytes(bits, count) bytes to pcm and
// answers G721_OK, or G721_BAD_ARGUMENT without writing anything.
// REQUIRES: pcm holds G721DecodedBytes(bits, count) bytes.
extern "C" {
int32_t Decode721k32(int16_t* pcm, const uint8_t* codes, int32_t count, G72xState* state);  // 4 bits
int32_t Decode723k24(int16_t* pcm, const uint8_t* codes, int32_t count, G72xState* state);  // 3 bits
int32_t Decode723k40(int16_t* pcm, const uint8_t* codes, int32_t count, G72xState* state);  // 5 bits
int32_t Decode726k16(int16_t* pcm, const uint8_t* codes, int32_t count, G72xState* state);  // 2 bits
int32_t Decode711uLow(int16_t* pcm, const uint8_t* codes, int32_t count);                   // mu-law, 8 bits
int32_t Decode711aLow(int16_t* pcm, const uint8_t* codes, int32_t count);                   // A-law, 8 bits
}
