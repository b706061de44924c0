// The library-wide lock around every open and close of a codec context,
// which the codec library does not allow in parallel. Always usable, also
// before kvInitialize and after kvRelease.
#pragma once

#include "platform/threads.h"

namespace fennick {

platform::CriticalSection& CodecLock();

}  // namespace fennick
