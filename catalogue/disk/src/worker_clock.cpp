#include "catalogue/worker_clock.h"

#include <algorithm>

#include "platform/clock.h"

namespace korvane {
namespace {

class TRealWorkerClock final : public TWorkerClock {
 public:
  uint64_t NowMs() override { return platform::MonotonicMs(); }

  int WaitUntil(std::span<platform::Event* const> events, uint64_t deadlineMs) override {
    for (;;) {
      uint32_t timeoutMs = platform::kInfinite;
      if (deadlineMs != kNever) {
        const uint64_t now = NowMs();
        // A set event is told even past the deadline, so that a stop is heard.
        if (now >= deadlineMs) return platform::WaitForAny(events, 0);
        // Below the infinite mark; a longer wait is taken in parts.
        timeoutMs = static_cast<uint32_t>(std::min<uint64_t>(deadlineMs - now, platform::kInfinite - 1));
      }
      const int which = platform::WaitForAny(events, timeoutMs);
      if (which != platform::kWaitTimeout) return which;
    }
  }
};

}  // namespace

TWorkerClock& RealWorkerClock() {
  static TRealWorkerClock clock;
  return clock;
}

}  // namespace korvane
