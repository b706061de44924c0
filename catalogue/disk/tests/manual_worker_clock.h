// A disk worker's clock that moves only when the test moves it. The test
// moves it and then waits until the worker waits again with nothing due, so
// every retry due by then has run: the test waits for the worker, never for
// a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>

#include "catalogue/worker_clock.h"

class ManualWorkerClock final : public korvane::TWorkerClock {
 public:
  uint64_t NowMs() override;
  int WaitUntil(std::span<platform::Event* const> events, uint64_t deadlineMs) override;

  // Moves the clock on by ms and wakes the worker, without waiting for it.
  void Advance(uint64_t ms);
  // Moves the clock on by ms, then waits until the worker has begun a new
  // wait with nothing due; false when it did not within timeoutMs (real).
  bool AdvanceAndSettle(uint64_t ms, uint32_t timeoutMs = 60000);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t nowMs_ = 0;
  // Waits the worker began with nothing due, and whether it is in one.
  uint64_t waitsBegun_ = 0;
  bool waiting_ = false;
  platform::Event moved_{false, false};
};
