// CObjectH264: the stream decoder object behind IObjectH264Decoder. It keeps
// the fed bytes, cuts them into access units, queues them as frames with
// their parameter sets, drops backlog when decoding falls behind, and hands
// decoded pictures out in CODEC_HEADERs.
//
// One thread feeds and splits (input buffer, parser state, stamps and codec
// context are unguarded); fDecoder and fReturnHeader may run on another,
// fStop on any. The object lock guards the queue, the key count, the token,
// the outstanding headers and the stopped flag.
#pragma once

#include "fennick/fennick_api.h"

namespace fennick {

// 0, or -15 for a null out or no memory (out becomes null).
int32_t CreateObjectH264Decoder(IObjectH264Decoder** out);

// Chains handed out in mode 1 and not yet returned, process-wide.
int32_t OutstandingChains();

}  // namespace fennick
