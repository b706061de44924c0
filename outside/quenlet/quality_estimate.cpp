#include "quality_estimate.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace quenlet {
namespace {

// The example luminance table of the JPEG standard, natural order.
constexpr uint16_t kStandardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// The usual scaling: percentages below 50 grow as 5000/q, above as 200-2q.
constexpr uint32_t ScaledEntry(uint16_t base, int quality, uint32_t ceiling) {
  const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  const long value = (base * scale + 50) / 100;
  return static_cast<uint32_t>(std::clamp<long>(value, 1, ceiling));
}

using Table = std::array<uint16_t, 64>;

// The tables of 8-bit precision for qualities 1..100, built at compile time:
// every decoded frame asks for its quality.
constexpr std::array<Table, 100> MakeBaselineTables() {
  std::array<Table, 100> tables{};
  for (int quality = 1; quality <= 100; ++quality) {
    for (size_t i = 0; i < 64; ++i) {
      tables[quality - 1][i] = static_cast<uint16_t>(ScaledEntry(kStandardLuminance[i], quality, 255));
    }
  }
  return tables;
}

constexpr std::array<Table, 100> kBaselineTables = MakeBaselineTables();

uint64_t Distance(std::span<const uint16_t, 64> table, int quality, uint32_t ceiling) {
  uint64_t distance = 0;
  for (size_t i = 0; i < 64; ++i) {
    const int expected = ceiling == 255 ? kBaselineTables[quality - 1][i]
                                        : static_cast<int>(ScaledEntry(kStandardLuminance[i], quality, ceiling));
    distance += static_cast<uint64_t>(std::abs(expected - static_cast<int>(table[i])));
  }
  return distance;
}

}  // namespace

uint32_t EstimateQuality(std::span<const uint16_t, 64> table) {
  if (std::all_of(table.begin(), table.end(), [](uint16_t v) { return v == 0; })) return 0;
  // Tables of 8-bit precision were clipped at 255 by their encoder.
  const uint32_t ceiling = *std::max_element(table.begin(), table.end()) > 255 ? 32767 : 255;
  uint32_t best = 1;
  uint64_t bestDistance = UINT64_MAX;
  for (int quality = 1; quality <= 100; ++quality) {
    const uint64_t distance = Distance(table, quality, ceiling);
    // Several qualities can give the same clipped table; the highest wins.
    if (distance <= bestDistance) {
      bestDistance = distance;
      best = static_cast<uint32_t>(quality);
    }
  }
  return best;
}

}  // namespace quenlet
