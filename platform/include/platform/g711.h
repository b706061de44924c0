// G.711 code bytes to 16-bit linear samples: the wave-out devices' format
// mapper and the g721 decoder library both expand through these.
// Thread-safe: fixed tables.
#pragma once

#include <cstdint>

namespace platform {

int16_t ExpandMuLaw(uint8_t code);
int16_t ExpandALaw(uint8_t code);

}  // namespace platform
