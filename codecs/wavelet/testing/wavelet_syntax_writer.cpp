/*
 * Turns block coefficients into a bit stream, most significant bit first, and puts a header of
 * little-endian words in front of it. WriteFrameStream passes one BitWriter through the blocks, so
 * a block starts at whatever bit the last one ended. Within a block, each group of 16 coefficients
 * is described by a mask, and then only its nonzero values follow through WriteValue. Groups are
 * checked before their bits are written, but earlier groups stay in the writer, so a failure
 * discards the whole frame.
 */
#include "wavelet_syntax_writer.h"

#include <cstdlib>
#include <cstring>

namespace ondrel::testing {

// A zero byte is appended whenever the bit count reaches a multiple of 8, which leaves the tail
// zero-padded. On an empty writer, put(0b110, 3) gives the byte 0xC0.
void BitWriter::put(uint32_t value, int count) {
  for (int bit = count - 1; bit >= 0; --bit) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if ((value >> bit) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bitCount_ % 8));
    ++bitCount_;
  }
}

// Characters other than 0 and 1 are skipped, so spaces can separate the fields.
void BitWriter::putBits(const char* bits) {
  for (; *bits; ++bits) {
    if (*bits == '0' || *bits == '1') put(*bits == '1' ? 1 : 0, 1);
  }
}

namespace {

// A shape codes base + step * extra, where extra is read from extraBits; step 0 marks a single
// value. {3, 16, 2} covers 16, 18 and so on to 30.
struct Shape {
  int extraBits;
  int base;
  int step;
  uint32_t prefixBits;
  int prefixLength;
};

// Codes from ±2 on, in the order of their prefixes.
constexpr Shape kShapes[] = {
    {0, 2, 0, 0b10, 2},          {0, 3, 0, 0b110, 3},
    {0, 4, 0, 0b1110, 4},        {0, 5, 0, 0b11110, 5},
    {1, 6, 1, 0b111110, 6},      {1, 8, 1, 0b1111110, 7},
    {1, 10, 1, 0b11111110, 8},   {1, 12, 1, 0b111111110, 9},
    {1, 14, 1, 0b1111111110, 10}, {3, 16, 2, 0b11111111110, 11},
    {3, 32, 4, 0b111111111110, 12}, {3, 64, 4, 0b111111111111, 12},
};

// Returns null for magnitudes in a gap: 33 lies within 32 to 60 but is not a multiple of 4 above
// 32. Zero and one are not in the table either.
const Shape* ShapeOf(int magnitude) {
  for (const Shape& shape : kShapes) {
    const int last = shape.base + shape.step * ((1 << shape.extraBits) - 1);
    // The step is tested for zero before the remainder, which would otherwise divide by zero.
    if (magnitude >= shape.base && magnitude <= last && (shape.step == 0 || (magnitude - shape.base) % shape.step == 0)) {
      return &shape;
    }
  }
  return nullptr;
}

// Bit 15 of the mask stands for coefficient 0. Four flags tell which nibbles are nonzero, and only
// those follow: 0x0600, coefficients 5 and 6, becomes 0100 0110.
void WriteMask(BitWriter& writer, uint32_t mask) {
  uint32_t nibbles = 0;
  for (int n = 3; n >= 0; --n) {
    if ((mask >> (4 * n)) & 0xF) nibbles |= 1u << n;
  }
  writer.put(nibbles, 4);
  for (int n = 3; n >= 0; --n) {
    if (nibbles & (1u << n)) writer.put((mask >> (4 * n)) & 0xF, 4);
  }
}

// The DC goes out as 8 raw bits, hence its range check, and it never sets a mask bit.
bool WriteCoarse(BitWriter& writer, const std::array<int16_t, 16>& coarse) {
  if (coarse[0] < 0 || coarse[0] > 255) return false;
  uint32_t mask = 0;
  for (int i = 1; i < 16; ++i) {
    if (coarse[i] != 0) {
      if (!IsCodable(coarse[i])) return false;
      mask |= 1u << (15 - i);
    }
  }
  writer.put(0, 1);
  WriteMask(writer, mask);
  writer.put(static_cast<uint32_t>(coarse[0]), 8);
  for (int i = 1; i < 16; ++i) {
    if (coarse[i] != 0) WriteValue(writer, coarse[i]);
  }
  return true;
}

// An all-zero group costs a single 0 bit. Bands of 16, 64 and 256 coefficients give 1, 4 and 16
// groups.
bool WriteBand(BitWriter& writer, std::span<const int16_t> band) {
  for (size_t group = 0; group < band.size() / 16; ++group) {
    uint32_t mask = 0;
    for (int i = 0; i < 16; ++i) {
      const int value = band[group * 16 + i];
      if (value == 0) continue;
      if (!IsCodable(value)) return false;
      mask |= 1u << (15 - i);
    }
    writer.put(mask != 0 ? 1 : 0, 1);
    if (mask == 0) continue;
    WriteMask(writer, mask);
    for (int i = 0; i < 16; ++i) {
      if (band[group * 16 + i] != 0) WriteValue(writer, band[group * 16 + i]);
    }
  }
  return true;
}

// The order coarse, level 3, level 2, level 1 is part of the syntax. For chroma, nonzero values in
// level1[0] and level1[2] are dropped without an error.
bool WriteBlock(BitWriter& writer, const BlockCoefficients& block, bool chroma) {
  bool ok = WriteCoarse(writer, block.coarse);
  for (const auto& band : block.level3) ok = ok && WriteBand(writer, band);
  for (const auto& band : block.level2) ok = ok && WriteBand(writer, band);
  if (chroma) return ok && WriteBand(writer, block.level1[1]);
  for (const auto& band : block.level1) ok = ok && WriteBand(writer, band);
  return ok;
}

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// Zero is not codable; the masks express it.
bool IsCodable(int value) {
  const int magnitude = std::abs(value);
  return magnitude == 1 || ShapeOf(magnitude) != nullptr;
}

// The strict comparison keeps the smaller candidate on a tie, so 17 becomes 16; 100 becomes 92.
int NearestCodable(int value) {
  const int magnitude = std::abs(value);
  int best = 0;
  for (int candidate = 1; candidate <= 92; ++candidate) {
    if (IsCodable(candidate) && std::abs(candidate - magnitude) < std::abs(best - magnitude)) best = candidate;
  }
  return value < 0 ? -best : best;
}

// Magnitude 1 is 00 or 01, told apart from the other codes by its first bit. For -36 the output is
// 111111111110, sign 1, then (36 - 32) / 4 = 1 as 001.
void WriteValue(BitWriter& writer, int value) {
  const int magnitude = std::abs(value);
  const uint32_t sign = value < 0 ? 1 : 0;
  if (magnitude == 1) {
    writer.put(sign, 2);
    return;
  }
  const Shape* shape = ShapeOf(magnitude);
  writer.put(shape->prefixBits, shape->prefixLength);
  writer.put(sign, 1);
  if (shape->extraBits > 0) {
    writer.put(static_cast<uint32_t>(shape->step == 0 ? 0 : (magnitude - shape->base) / shape->step), shape->extraBits);
  }
}

std::vector<uint8_t> WriteFrameStream(std::span<const BlockCoefficients> luma, std::span<const BlockCoefficients> u,
                                      std::span<const BlockCoefficients> v) {
  const bool chroma = !u.empty();
  if (chroma && (u.size() != luma.size() || v.size() != luma.size())) return {};
  BitWriter writer;
  for (size_t block = 0; block < luma.size(); ++block) {
    if (!WriteBlock(writer, luma[block], false)) return {};
    if (chroma && (!WriteBlock(writer, u[block], true) || !WriteBlock(writer, v[block], true))) return {};
  }
  std::vector<uint8_t> bytes = writer.bytes();
  // Without blocks the stream is one zero byte, so an empty result means failure only.
  if (bytes.empty()) bytes.push_back(0);
  return bytes;
}

std::vector<uint8_t> BuildWavPayload(uint32_t colourFlag, uint32_t quality, uint32_t width, uint32_t height,
                                     std::span<const uint8_t> stream) {
  std::vector<uint8_t> payload;
  payload.reserve(24 + stream.size());
  PutWord(payload, colourFlag);
  PutWord(payload, quality);
  PutWord(payload, width);
  PutWord(payload, height);
  PutWord(payload, static_cast<uint32_t>(stream.size()));
  PutWord(payload, 0);
  payload.insert(payload.end(), stream.begin(), stream.end());
  return payload;
}

}  // namespace ondrel::testing
