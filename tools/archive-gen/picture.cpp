#include "picture.h"

#include <algorithm>

namespace archive_gen {
namespace {

constexpr int kColumns = 20;
constexpr int kRows = 4;
constexpr int kBits = kColumns * kRows;  // sync 8, camera 16, time 48, crc 8
constexpr uint8_t kSync = 0xB2;
constexpr uint8_t kHigh = 235;
constexpr uint8_t kLow = 16;

uint8_t Crc8(uint64_t value) {
  uint8_t crc = 0;
  for (int i = 0; i < 8; ++i) {
    crc ^= static_cast<uint8_t>(value >> (8 * i));
    for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

std::vector<bool> StampBits(const Stamp& stamp) {
  const uint64_t payload = (static_cast<uint64_t>(stamp.camera & 0xFFFF) << 48) |
                           (static_cast<uint64_t>(stamp.ms) & 0xFFFF'FFFF'FFFFull);
  std::vector<bool> bits;
  for (int i = 7; i >= 0; --i) bits.push_back((kSync >> i) & 1);
  for (int i = 63; i >= 0; --i) bits.push_back((payload >> i) & 1);
  const uint8_t crc = Crc8(payload);
  for (int i = 7; i >= 0; --i) bits.push_back((crc >> i) & 1);
  return bits;
}

// A value in [-amplitude, amplitude] of its own for each sample and frame.
int Noise(int x, int y, int frameNumber, uint32_t seed, int amplitude) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^
               static_cast<uint32_t>(frameNumber) * 0xC2B2AE3Du ^ seed;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<int>(h % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
}

}  // namespace

int StampCellSize(int width, int height) { return std::min(width / (kColumns + 2), height / (kRows + 2)); }

Picture DrawPicture(int width, int height, bool colour, const Stamp& stamp, int frameNumber, uint32_t seed,
                    int noise) {
  Picture p;
  p.width = width;
  p.height = height;
  p.colour = colour;
  const int step = colour ? 2 : 1;
  p.bytes.assign(static_cast<size_t>(width) * height * step, 128);
  auto luma = [&](int x, int y) -> uint8_t& {
    return p.bytes[static_cast<size_t>(y) * width * step + static_cast<size_t>(x) * step + (colour ? 1 : 0)];
  };
  // A diagonal ramp and a square that moves one step a frame.
  const int square = std::max(8, height / 4);
  const int sx = static_cast<int>((frameNumber * 3 + seed) % static_cast<uint32_t>(std::max(1, width - square)));
  const int sy = height - square;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t v = static_cast<uint8_t>(60 + ((x + y + frameNumber * 2 + static_cast<int>(seed)) & 63));
      if (x >= sx && x < sx + square && y >= sy) v = 200;
      if (noise > 0) v = static_cast<uint8_t>(std::clamp(v + Noise(x, y, frameNumber, seed, noise), 0, 255));
      luma(x, y) = v;
    }
  }
  if (colour) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; x += 2) {
        const size_t at = static_cast<size_t>(y) * width * 2 + static_cast<size_t>(x) * 2;
        p.bytes[at] = static_cast<uint8_t>(96 + (x * 64 / width));
        p.bytes[at + 2] = static_cast<uint8_t>(96 + (y * 64 / height));
      }
    }
  }
  const int cell = StampCellSize(width, height);
  const auto bits = StampBits(stamp);
  for (int b = 0; b < kBits; ++b) {
    const int cx = (1 + b % kColumns) * cell;
    const int cy = (1 + b / kColumns) * cell;
    for (int y = cy; y < cy + cell; ++y) {
      for (int x = cx; x < cx + cell; ++x) luma(x, y) = bits[b] ? kHigh : kLow;
    }
  }
  return p;
}

std::optional<Stamp> ReadStamp(const uint8_t* luma, int width, int height, ptrdiff_t rowStride, int pixelStep) {
  const int cell = StampCellSize(width, height);
  if (luma == nullptr || cell < 2) return std::nullopt;
  const int inner = std::max(1, cell / 2);
  const int margin = (cell - inner) / 2;
  uint64_t payload = 0;
  uint8_t sync = 0, crc = 0;
  for (int b = 0; b < kBits; ++b) {
    const int cx = (1 + b % kColumns) * cell + margin;
    const int cy = (1 + b / kColumns) * cell + margin;
    int sum = 0;
    for (int y = cy; y < cy + inner; ++y) {
      for (int x = cx; x < cx + inner; ++x) sum += luma[y * rowStride + static_cast<ptrdiff_t>(x) * pixelStep];
    }
    const bool bit = sum / (inner * inner) >= 128;
    if (b < 8) {
      sync = static_cast<uint8_t>((sync << 1) | bit);
    } else if (b < 72) {
      payload = (payload << 1) | bit;
    } else {
      crc = static_cast<uint8_t>((crc << 1) | bit);
    }
  }
  if (sync != kSync || crc != Crc8(payload)) return std::nullopt;
  return Stamp{static_cast<int>(payload >> 48), static_cast<int64_t>(payload & 0xFFFF'FFFF'FFFFull)};
}

std::optional<Stamp> ReadPictureStamp(const Picture& picture) {
  if (picture.bytes.size() < static_cast<size_t>(picture.width) * picture.height * (picture.colour ? 2 : 1)) {
    return std::nullopt;
  }
  const int step = picture.colour ? 2 : 1;
  return ReadStamp(picture.bytes.data() + (picture.colour ? 1 : 0), picture.width, picture.height,
                   static_cast<ptrdiff_t>(picture.width) * step, step);
}

}  // namespace archive_gen
