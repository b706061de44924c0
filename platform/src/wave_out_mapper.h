// The format mapper behind WAVE_MAPPED: G.711 blocks (mu-law, A-law) are
// played as the 16-bit PCM they expand to.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/wave_out.h"

namespace platform::wave {

// One code byte to its linear sample; null where nothing is expanded.
using SampleExpander = int16_t (*)(uint8_t code);

// How a device plays what its caller writes.
struct MappedFormat {
  WAVEFORMATEX played;     // what the backend plays
  SampleExpander expander; // null: the caller's bytes are played as they are
};

// The format mapper's answer for format: G.711 at 8 bits per sample whose
// block size and byte rate agree with its channels and rate becomes 16-bit
// PCM of the same channels and rate; any other format is played as it is.
MappedFormat MapFormat(const WAVEFORMATEX& format);

// pcm = the 16-bit little-endian samples of codes, one per code byte.
void ExpandCodes(SampleExpander expander, std::span<const uint8_t> codes, std::vector<uint8_t>& pcm);

}  // namespace platform::wave
