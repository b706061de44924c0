// The 44-byte header of a PCM WAV file: RIFF, "fmt " and "data" chunks.
// Built fresh for every file from its format and the sound bytes that
// follow it, so the sizes always describe that file. Pure functions.
#pragma once

#include <array>
#include <cstdint>

#include "platform/wave_out.h"

namespace brisca {

constexpr uint32_t kWavHeaderBytes = 44;
// The most sound bytes a header can describe: RIFF size = 36 + data size.
constexpr uint64_t kWavMaxDataBytes = UINT32_MAX - (kWavHeaderBytes - 8);

// The header for dataBytes of sound in format (channels, rate and bits are
// taken; byte rate and block align follow from them). Without a format the
// fields of the format are 0. REQUIRES: dataBytes <= kWavMaxDataBytes.
std::array<uint8_t, kWavHeaderBytes> WavHeader(const platform::WAVEFORMATEX* format, uint32_t dataBytes);

}  // namespace brisca
