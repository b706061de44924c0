#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "platform/never_destroyed.h"

namespace platform {
namespace {

// 1970-01-01 in 100-ns units since 1601-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116'444'736'000'000'000;

class RealClock : public Clock {
 public:
  uint64_t monotonicMs() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  LocalTime localNow() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    localtime_r(&now.tv_sec, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
            parts.tm_min,         parts.tm_sec,     static_cast<int>(now.tv_nsec / 1'000'000)};
  }

  uint64_t fileTimeUtc() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return kUnixEpochAsFileTime + static_cast<uint64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
  }
};

Clock& TheRealClock() {
  // Never destroyed: threads still running at process exit read the clock.
  static NeverDestroyed<RealClock> clock;
  return *clock;
}

std::atomic<Clock*> testClock{nullptr};

Clock& CurrentClock() {
  Clock* test = testClock.load();
  return test != nullptr ? *test : TheRealClock();
}

}  // namespace

uint32_t GetTickCount() { return static_cast<uint32_t>(MonotonicMs()); }
uint64_t MonotonicMs() { return CurrentClock().monotonicMs(); }
LocalTime LocalNow() { return CurrentClock().localNow(); }
uint64_t GetSystemTimeAsFileTime() { return CurrentClock().fileTimeUtc(); }

uint64_t Clock::fileTimeUtc() {
  constexpr uint64_t k2026AsUnixSeconds = 1'767'225'600;
  return kUnixEpochAsFileTime + k2026AsUnixSeconds * 10'000'000 + monotonicMs() * 10'000;
}
void SetTestClock(Clock* clock) { testClock.store(clock); }

ManualClock::ManualClock(uint64_t startMs, LocalTime local) : ms_(startMs), local_(local) {}

uint64_t ManualClock::monotonicMs() {
  std::lock_guard lock(mutex_);
  return ms_;
}

LocalTime ManualClock::localNow() {
  std::lock_guard lock(mutex_);
  return local_;
}

void ManualClock::advance(uint64_t ms) {
  std::lock_guard lock(mutex_);
  ms_ += ms;
  // Carry through the calendar with the C library (local time is taken as UTC here:
  // only the field arithmetic matters).
  tm parts{};
  parts.tm_year = local_.year - 1900;
  parts.tm_mon = local_.month - 1;
  parts.tm_mday = local_.day;
  parts.tm_hour = local_.hour;
  parts.tm_min = local_.minute;
  parts.tm_sec = local_.second;
  time_t seconds = timegm(&parts);
  uint64_t totalMs = static_cast<uint64_t>(local_.millisecond) + ms;
  seconds += static_cast<time_t>(totalMs / 1000);
  gmtime_r(&seconds, &parts);
  local_ = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
            parts.tm_min,         parts.tm_sec,     static_cast<int>(totalMs % 1000)};
}

void ManualClock::setLocal(const LocalTime& local) {
  std::lock_guard lock(mutex_);
  local_ = local;
}

}  // namespace platform
