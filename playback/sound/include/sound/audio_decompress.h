// G.711 and G.72x coded sound to 16-bit PCM for the export of sound tracks,
// through g721's functions bound at library start. Formats are told apart
// by their tag: 7 (mu-law) and 6 (A-law) one byte a sample; 64, 20 and 69
// (G.72x ADPCM) by bits per code, 2 to 5.
// Thread-safe: the state lives in the caller's record.
#pragma once

#include <cstdint>

#include "g721/g721_api.h"
#include "platform/wave_out.h"

namespace brisca {

// Decompress results besides the decoder's own.
constexpr int32_t kDecompressDone = 0;
constexpr int32_t kDecompressTargetTooSmall = 7;
constexpr int32_t kDecompressNoDecoder = 32;
constexpr int32_t kDecompressException = -1;
// A null pointer, a count below 0 or above G721_MAX_SOURCE_BYTES, or a rate
// whose PCM byte rate does not fit 32 bits: nothing is decoded or changed.
constexpr int32_t kDecompressBadArgument = G721_BAD_ARGUMENT;

// Sets state to the state every G.72x stream starts from. 0, or
// kDecompressBadArgument for a null record.
int32_t InitG72xState(G72xState* state);

// The PCM bytes count source bytes decode to: 2n for G.711; for G.72x 8n,
// (8n div 3) x 2, 4n or (8n div 5) x 2 at 2, 3, 4 or 5 bits. 0 when the
// format is not one of these, when g721 is not loaded, for a null format
// and for a count below 0 or above INT64_MAX / 8.
int64_t DecompressedSize(const platform::WAVEFORMATEX* format, int64_t count);

// Decodes count source bytes into target (capacity bytes) and turns format
// into 16-bit PCM (block align 2, byte rate = rate x 2). G.72x carries its
// adaptive state in state from block to block; G.711 needs none (state may
// be null). Returns kDecompressDone; 0 with format and target untouched
// for a format that is not decoded here; kDecompressNoDecoder when g721 or
// its function for the format is not bound; kDecompressBadArgument;
// kDecompressTargetTooSmall below DecompressedSize; kDecompressException
// when the decoder throws (logged); otherwise the decoder's non-zero result.
// Only kDecompressDone changes the format.
int32_t Decompress(platform::WAVEFORMATEX* format, const uint8_t* source, int64_t count, G72xState* state, int64_t capacity,
                   int16_t* target);

}  // namespace brisca
