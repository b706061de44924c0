// Tick count, monotonic clock and local wall time. A test replaces all three
// at once with a clock of its own; the real clock is the default.
// Thread-safe: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>

namespace platform {

// Local calendar time with milliseconds (the fields of a SYSTEMTIME).
struct LocalTime {
  int year = 1601;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary fixed start, never going back.
  virtual uint64_t monotonicMs() = 0;
  virtual LocalTime localNow() = 0;
  // UTC as a FILETIME (100 ns since 1601-01-01). A test clock's, unless it
  // says otherwise: 2026-01-01 00:00 UTC plus its monotonic time.
  virtual uint64_t fileTimeUtc();
};

// Milliseconds since start-up, wrapping at 2^32 like the Windows tick count.
uint32_t GetTickCount();
uint64_t MonotonicMs();
LocalTime LocalNow();
uint64_t GetSystemTimeAsFileTime();

// Replaces the clock for the whole process; nullptr restores the real one.
// REQUIRES: the clock outlives its use.
void SetTestClock(Clock* clock);

// A clock that moves only when told to.
class ManualClock : public Clock {
 public:
  explicit ManualClock(uint64_t startMs = 0, LocalTime local = {2026, 1, 1, 12, 0, 0, 0});
  uint64_t monotonicMs() override;
  LocalTime localNow() override;
  // Moves the monotonic clock and the local time together.
  void advance(uint64_t ms);
  void setLocal(const LocalTime& local);

 private:
  std::mutex mutex_;
  uint64_t ms_;
  LocalTime local_;
};

}  // namespace platform
