// H.264 profiles whose sequence parameter set carries the chroma format, the
// bit depths and the scaling lists before the frame fields. Header-only: the
// playback library reads parameter sets too, without linking the codec.
#pragma once

#include <cstdint>

namespace fennick {

constexpr bool ProfileHasChromaInfo(uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

}  // namespace fennick
