// CEncoderH264: the encoder object behind IObjectH264Encoder. Pictures are
// copied into a bounded queue (two fields woven into one frame), taken out
// one at a time and encoded; packets are handed out in output headers.
//
// The object lock guards the picture queue, the token, the outstanding
// output headers, the quality and the stopped flag. The encoder context and
// the packet list belong to fEncoder's one thread.
#pragma once

#include "fennick/fennick_api.h"

namespace fennick {

// 0, or -15 for a null out or no memory (out becomes null).
int32_t CreateObjectH264Encoder(IObjectH264Encoder** out);

}  // namespace fennick
