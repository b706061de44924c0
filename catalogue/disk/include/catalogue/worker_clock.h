// TWorkerClock: the time a disk worker's serving waits are measured in, and
// how it waits. The real one reads the monotonic clock and waits on the
// events; a test gives one it moves itself, so the worker's retries come
// when the test says.
//
// Thread-safety: the worker thread calls it; a test's clock is moved from
// another thread, so an implementation must be safe for that.
#pragma once

#include <cstdint>
#include <span>

#include "platform/threads.h"

namespace korvane {

class TWorkerClock {
 public:
  // A deadline that never comes.
  static constexpr uint64_t kNever = UINT64_MAX;

  virtual ~TWorkerClock() = default;
  // Milliseconds since an arbitrary start, never going back.
  virtual uint64_t NowMs() = 0;
  // Waits until one of the events is set (returns its index; an auto-reset
  // one is reset) or the clock reaches deadlineMs (platform::kWaitTimeout).
  // An event already set is told even when the deadline has passed.
  virtual int WaitUntil(std::span<platform::Event* const> events, uint64_t deadlineMs) = 0;
};

// platform::MonotonicMs and platform::WaitForAny. Shared by every worker.
TWorkerClock& RealWorkerClock();

}  // namespace korvane
