// The G.726 adaptive decoder: one code in, one 16-bit linear sample out,
// the stream's state carried in a G72xState.
#pragma once

#include <cstdint>
#include <span>

#include "g721/g721_api.h"

namespace g721 {

// What differs between the rates: per code magnitude, the normalised log of
// the difference, the step size multiplier and the speed control input.
struct G726Rate {
  int bits;
  const int16_t* logDifference;  // indexed by code magnitude
  const int16_t* stepWeight;
  const int8_t* speedInput;
  int zeroLeakShift;  // 9 at 40 kbit/s, 8 otherwise
};

extern const G726Rate kG726At16;
extern const G726Rate kG726At24;
extern const G726Rate kG726At32;
extern const G726Rate kG726At40;

// False for a record whose values no decoder could have reached (the decoder
// relies on their ranges for its shifts).
bool StateIsSound(const G72xState& state);

int16_t DecodeG726Code(const G726Rate& rate, unsigned code, G72xState& state);

// Decodes every whole code of codes, packed least significant bit first, into
// pcm, which must hold one sample per code.
void DecodeG726Block(const G726Rate& rate, std::span<const uint8_t> codes, int16_t* pcm, G72xState& state);

}  // namespace g721
