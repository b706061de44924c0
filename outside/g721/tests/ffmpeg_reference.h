// FFmpeg's G.711 and G.726 codecs as the reference the decoders are held to.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace g721_tests {

// Decodes one packet with the named libavcodec decoder (8 kHz mono), whose
// codes are bitsPerCode wide; the samples of every frame it gives.
std::vector<int16_t> FfmpegDecode(const std::string& decoder, int bitsPerCode, std::span<const uint8_t> packet);

// Encodes pcm with FFmpeg's G.726 encoder packing the codes least significant
// bit first; the tail that does not fill a whole frame is left out.
std::vector<uint8_t> FfmpegEncodeG726le(int bitsPerCode, std::span<const int16_t> pcm);

// 8 kHz test sound: two tones, a sweep and a little noise, within 16 bits.
std::vector<int16_t> TestSignal(int samples);

// Signal-to-noise ratio of actual against reference, in dB.
double SnrDb(std::span<const int16_t> reference, std::span<const int16_t> actual);

}  // namespace g721_tests
