/*
 * Builds the lock on first call, so use during start-up is possible too.
 */
#include "codec_lock.h"

namespace fennick {

platform::CriticalSection& CodecLock() {
  static platform::CriticalSection lock;
  return lock;
}

}  // namespace fennick
