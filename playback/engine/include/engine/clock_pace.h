// The pace every play clock of the process runs at: the tick count, held
// back while some playing port has not yet shown a frame near enough the
// time. A machine that cannot decode as fast as the recording plays then
// slows every port together, each showing the frames it manages, and no
// window falls behind the others.
// Thread-safe: one mutex, held only inside each call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace brisca {

class ClockPace {
 public:
  // The one pace of the process.
  static ClockPace& Shared();

  // The paced tick count (wrapping at 2^32 like the tick count) for the
  // tick count now.
  uint32_t Now(uint32_t ticks);
  // The port showed the frame its step at paced time began chose: the pace
  // may run on to began + ahead (ms, negative when the port is that far
  // behind) until the port's next step. Counted only while playing() holds,
  // asked under the pace's lock, so that a port whose clock has just
  // stopped does not hold the pace again.
  void Hold(const void* port, uint32_t began, int64_t ahead, uint32_t ticks, const std::function<bool()>& playing);
  // The port no longer holds the pace: its clock stopped, or its frame
  // bounds nothing (before its first frame, at its last).
  void Release(const void* port, uint32_t ticks);

 private:
  void AdvanceLocked(uint32_t ticks);

  std::mutex mutex_;
  bool started_ = false;
  uint32_t lastTicks_ = 0;
  int64_t paced_ = 0;
  // Per port that holds the pace, the paced time it may run to.
  std::map<const void*, int64_t> limits_;
};

}  // namespace brisca
