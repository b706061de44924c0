// G.711 code bytes to 16-bit linear samples.
#pragma once

#include <cstdint>

namespace g721 {

int16_t ExpandMuLaw(uint8_t code);
int16_t ExpandALaw(uint8_t code);

}  // namespace g721
