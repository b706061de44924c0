#include "engine/clock_pace.h"

#include <algorithm>
#include <limits>
#include <new>

namespace brisca {

ClockPace& ClockPace::Shared() {
  // Never destroyed: playback threads may still step while the process
  // ends. Static storage, not the heap, so that a library unloaded with it
  // leaves nothing behind.
  alignas(ClockPace) static unsigned char storage[sizeof(ClockPace)];
  static ClockPace* const pace = new (storage) ClockPace;
  return *pace;
}

void ClockPace::AdvanceLocked(uint32_t ticks) {
  if (!started_) {
    started_ = true;
    lastTicks_ = ticks;
    return;
  }
  // Unsigned difference: the tick count wraps at 2^32. A tick count that
  // went back (a test's clock replaced) moves nothing.
  const uint32_t delta = ticks - lastTicks_;
  lastTicks_ = ticks;
  if (delta > std::numeric_limits<uint32_t>::max() / 2) return;
  int64_t limit = std::numeric_limits<int64_t>::max();
  for (const auto& [port, until] : limits_) limit = std::min(limit, until);
  // The limits change only inside these calls, each after this advance:
  // between two calls the pace ran freely or stood at the lowest limit.
  paced_ = std::max(paced_, std::min(paced_ + delta, limit));
}

uint32_t ClockPace::Now(uint32_t ticks) {
  std::lock_guard lock(mutex_);
  AdvanceLocked(ticks);
  return static_cast<uint32_t>(paced_);
}

void ClockPace::Hold(const void* port, uint32_t began, int64_t ahead, uint32_t ticks,
                     const std::function<bool()>& playing) {
  std::lock_guard lock(mutex_);
  AdvanceLocked(ticks);
  if (!playing()) return;
  // The step began at most 2^31 ms of pace ago.
  const auto since = static_cast<uint32_t>(static_cast<uint32_t>(paced_) - began);
  limits_[port] = paced_ - since + ahead;
}

void ClockPace::Release(const void* port, uint32_t ticks) {
  std::lock_guard lock(mutex_);
  AdvanceLocked(ticks);
  limits_.erase(port);
}

}  // namespace brisca
