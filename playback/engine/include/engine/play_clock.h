// The play clock of one port: milliseconds of play time advanced from the
// tick count and divided by the speed divisor. The play time is computed
// from an anchor (the play time and the ticks counted since the last
// change), so no fraction of a millisecond is ever dropped: at any divisor
// the clock keeps pace with ticks / divisor.
// Thread-safe: one mutex, held only inside each call.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace brisca {

class PlayClock {
 public:
  // Advances to the tick count now and answers the play time, or nullopt
  // while the clock is stopped.
  std::optional<int64_t> Step(uint32_t now);
  int64_t Played();
  // Sets the play time; a value equal to the present one changes nothing
  // (keeps the fraction counted so far).
  void SetPlayed(int64_t ms, uint32_t now);
  // Starts the clock at now. A negative play time (waiting for the first
  // frame) goes on; otherwise the clock starts from restartAt.
  void Start(uint32_t now, int64_t restartAt);
  void Stop();
  // Stops the clock at the play time it reached at now.
  void Stop(uint32_t now);
  bool Playing();
  double Divisor();
  // Sets the divisor from now on (the time counted so far keeps the old one).
  void SetDivisor(double divisor, uint32_t now) { SetDivisor(divisor, now, now); }
  // The same, the clock counting from then on from the tick count after,
  // read at the same moment as now on another pace.
  void SetDivisor(double divisor, uint32_t now, uint32_t after);

 private:
  void AdvanceLocked(uint32_t now);
  void AnchorLocked(uint32_t now);

  std::mutex mutex_;
  bool playing_ = false;
  uint32_t lastTick_ = 0;
  uint64_t ticksSinceAnchor_ = 0;
  int64_t anchorPlayed_ = 0;
  int64_t played_ = 0;
  double divisor_ = 1.0;
};

}  // namespace brisca
