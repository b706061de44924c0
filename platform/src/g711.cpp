// The G.711 expansions, worked out once into tables of all 256 codes.
#include "platform/g711.h"

#include <array>

namespace platform {
namespace {

// Mu-law bytes are sent inverted; the segment doubles the step each time
// and the bias of 0x84 keeps segment 0 continuous with the rest.
constexpr int16_t MuLawValue(uint8_t code) {
  const int inverted = static_cast<uint8_t>(~code);
  const int segment = (inverted >> 4) & 7;
  const int magnitude = ((((inverted & 0x0F) << 3) + 0x84) << segment) - 0x84;
  return static_cast<int16_t>((inverted & 0x80) != 0 ? -magnitude : magnitude);
}

// A-law bytes have every other bit inverted; a set top bit is positive.
constexpr int16_t ALawValue(uint8_t code) {
  const int toggled = code ^ 0x55;
  const int segment = (toggled >> 4) & 7;
  const int step = toggled & 0x0F;
  const int magnitude = segment == 0 ? (step << 4) + 8 : ((step << 4) + 0x108) << (segment - 1);
  return static_cast<int16_t>((toggled & 0x80) != 0 ? magnitude : -magnitude);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> Table() {
  std::array<int16_t, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = Expand(static_cast<uint8_t>(code));
  return table;
}

constexpr std::array<int16_t, 256> kMuLaw = Table<MuLawValue>();
constexpr std::array<int16_t, 256> kALaw = Table<ALawValue>();

}  // namespace

int16_t ExpandMuLaw(uint8_t code) { return kMuLaw[code]; }
int16_t ExpandALaw(uint8_t code) { return kALaw[code]; }

}  // namespace platform
