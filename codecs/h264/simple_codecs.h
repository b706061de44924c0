// The simple splitters and decoders behind GetIH264Splitter, GetIH264Decoder,
// GetIMPEG4Splitter and GetIMPEG4Decoder. Each object belongs to one thread.
#pragma once

#include "fennick/fennick_api.h"

namespace fennick {

int32_t CreateSimpleSplitter(IH264Splitter** out);
// codecId 28 (H.264) or 13 (MPEG-4 part 2).
int32_t CreateSimpleDecoder(int32_t codecId, IH264Decoder** out);

}  // namespace fennick
