// Test-only writer of the wavelet frame syntax: turns per-block coefficients
// into a bit stream the decoder reads, and wraps a stream into a frame
// payload. Stateless functions; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ondrel::testing {

// Coefficients of one block in stream order: coarse[0] is the DC (0 to 255),
// coarse[i] for i >= 1 goes to record value (i % 4) * 4 + i / 4; band
// coefficient n goes to position scan[n] of its band. Bands are H, V, D.
// Chroma blocks write only level1[1] (V) of their level-1 bands.
struct BlockCoefficients {
  std::array<int16_t, 16> coarse{};
  std::array<std::array<int16_t, 16>, 3> level3{};
  std::array<std::array<int16_t, 64>, 3> level2{};
  std::array<std::array<int16_t, 256>, 3> level1{};
};

class BitWriter {
 public:
  // REQUIRES: count <= 32; value fits in count bits.
  void put(uint32_t value, int count);
  void putBits(const char* bits);  // "0110": for hand-made streams
  size_t bitCount() const { return bitCount_; }
  // The bytes written so far, the last one padded with zeros.
  std::vector<uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

// True when the variable-length code has the value (1 to 92 in magnitude,
// with the gaps of the coarse shapes).
bool IsCodable(int value);
// The codable value nearest to value, or 0 (ties toward the smaller magnitude).
int NearestCodable(int value);
// REQUIRES: IsCodable(value).
void WriteValue(BitWriter& writer, int value);

// Coefficients that cannot be coded are an error: the result is empty.
std::vector<uint8_t> WriteFrameStream(std::span<const BlockCoefficients> luma,
                                      std::span<const BlockCoefficients> u, std::span<const BlockCoefficients> v);

// A whole payload: the five header words, the skipped word, then the stream.
std::vector<uint8_t> BuildWavPayload(uint32_t colourFlag, uint32_t quality, uint32_t width, uint32_t height,
                                     std::span<const uint8_t> stream);

}  // namespace ondrel::testing
