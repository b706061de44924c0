#include "manual_worker_clock.h"

#include <chrono>
#include <vector>

uint64_t ManualWorkerClock::NowMs() {
  std::lock_guard hold(lock_);
  return nowMs_;
}

int ManualWorkerClock::WaitUntil(std::span<platform::Event* const> events, uint64_t deadlineMs) {
  std::vector<platform::Event*> all(events.begin(), events.end());
  all.push_back(&moved_);
  for (;;) {
    bool due = false;
    {
      std::lock_guard hold(lock_);
      due = nowMs_ >= deadlineMs;
      if (!due) {
        waiting_ = true;
        ++waitsBegun_;
      }
    }
    // A set event is told even past the deadline, so that a stop is heard.
    if (due) return platform::WaitForAny(events, 0);
    changed_.notify_all();
    const int which = platform::WaitForAny(all, platform::kInfinite);
    {
      std::lock_guard hold(lock_);
      waiting_ = false;
    }
    if (which >= 0 && static_cast<size_t>(which) < events.size()) return which;
  }
}

void ManualWorkerClock::Advance(uint64_t ms) {
  {
    std::lock_guard hold(lock_);
    nowMs_ += ms;
  }
  moved_.set();
}

bool ManualWorkerClock::AdvanceAndSettle(uint64_t ms, uint32_t timeoutMs) {
  std::unique_lock hold(lock_);
  nowMs_ += ms;
  const uint64_t before = waitsBegun_;
  moved_.set();
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                           [&] { return waiting_ && waitsBegun_ > before; });
}
