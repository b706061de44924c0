// The outside G.72x decoder library g721, bound once when the library loads
// and never freed. Without it the library works; only G.72x slots refuse
// their blocks.
// BindG721 runs before other threads use the binding; G721 is thread-safe.
#pragma once

#include <cstdint>

#include "g721/g721_api.h"

namespace wrenna {

using G72xDecodeFn = int32_t (*)(int16_t* pcm, const uint8_t* codes, int32_t count, G72xState* state);

struct G721Decoders {
  G72xDecodeFn decode721k32;  // 4 bits
  G72xDecodeFn decode723k24;  // 3 bits
  G72xDecodeFn decode723k40;  // 5 bits
  G72xDecodeFn decode726k16;  // 2 bits
};

// 0 when "g721.dll" is loaded with all four decoders; -1 when it was bound
// already (nothing changes), is missing, or lacks a decoder (it is freed).
int32_t BindG721();
// The bound decoders, null while g721 is not loaded.
const G721Decoders* G721();

}  // namespace wrenna
