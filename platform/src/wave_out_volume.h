// The volume of a wave-out device applied to the PCM it plays, as
// waveOutSetVolume sets it: the low word for the left channel (and for a
// mono stream), the high word for the right; 0xFFFF plays a channel as it
// is, 0 silences it.
// Thread-safety: a pure function.
#pragma once

#include <cstdint>
#include <span>

namespace platform::wave {

constexpr uint32_t kFullVolume = 0xFFFFFFFF;

// Scales the samples of pcm (channels interleaved, bits 8, 16, 24 or 32 as
// PCM has them) in place. Channels past the second take the mean of both
// words. A trailing part of a sample frame is left as it is.
void ApplyVolume(uint32_t volume, uint16_t channels, uint16_t bits, std::span<uint8_t> pcm);

}  // namespace platform::wave
