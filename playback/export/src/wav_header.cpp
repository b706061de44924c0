/*
 * Builds the fixed-size RIFF header of a PCM WAV file in memory, its fields appended in file order
 * by a small little-endian writer.
 */
#include "export/wav_header.h"

#include <cstring>

namespace brisca {
namespace {

class LittleEndian {
 public:
  explicit LittleEndian(uint8_t* at) : at_(at) {}
  // The array of 5 admits only four-character literals; their closing null is not copied.
  LittleEndian& Text(const char (&text)[5]) {
    std::memcpy(at_, text, 4);
    at_ += 4;
    return *this;
  }
  LittleEndian& U16(uint32_t value) { return Bytes(value, 2); }
  LittleEndian& U32(uint32_t value) { return Bytes(value, 4); }

 private:
  LittleEndian& Bytes(uint32_t value, int count) {
    // Lowest byte first: U16(0x1234) stores 0x34, then 0x12.
    for (int i = 0; i < count; ++i) *at_++ = static_cast<uint8_t>(value >> (8 * i));
    return *this;
  }
  uint8_t* at_;
};

}  // namespace

std::array<uint8_t, kWavHeaderBytes> WavHeader(const platform::WAVEFORMATEX* format, uint32_t dataBytes) {
  // Without a format these fields stay 0.
  uint32_t channels = 0, rate = 0, bits = 0;
  if (format != nullptr) {
    channels = format->nChannels;
    rate = format->nSamplesPerSec;
    bits = format->wBitsPerSample;
  }
  // Mono 16-bit gives 2, so a rate of 8000 means 16000 bytes per second.
  const uint32_t blockAlign = bits / 8 * channels;
  std::array<uint8_t, kWavHeaderBytes> header{};
  LittleEndian(header.data())
      .Text("RIFF")
      .U32(kWavHeaderBytes - 8 + dataBytes)
      .Text("WAVE")
      .Text("fmt ")
      .U32(16)
      .U16(1)  // PCM
      .U16(channels)
      .U32(rate)
      .U32(rate * blockAlign)
      .U16(blockAlign)
      .U16(bits)
      .Text("data")
      .U32(dataBytes);
  return header;
}

}  // namespace brisca
