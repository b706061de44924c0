// The paces the play clocks run at. Ports playing at one speed, double or
// slower, share a pace: the tick count, held back while one of them has
// not yet shown a frame near enough the time. A machine that cannot decode
// as fast as the recording plays then slows those ports together, each
// showing the frames it manages, and no window falls behind the others.
// Ports at other speeds are not held by them, and ports faster than double
// are never held: searching runs on the tick count and each window shows
// the frames it reaches.
// Held time is made up afterwards, up to kMakeUpMs, so that a frame now and
// then late does not slow a machine that keeps up. A port whose step has
// not returned within kStuckMs holds nothing until the step returns.
// The pace reads the tick count itself, under its lock: no reading can be
// late, and a tick count that went back means the clock was replaced.
// It also shares out the processors paced ports decode ahead on.
// Thread-safe: one mutex, held only inside each call; it calls out only to
// set the wake event of a port waiting for a processor.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
class Event;
}

namespace brisca {

class ClockPace {
 public:
  ClockPace();
  // Held time made up at most: beyond it the lateness lasted and is kept.
  static constexpr int64_t kMakeUpMs = 300;
  // A step running longer than this holds no other port: longer than the
  // steps of a port that is merely slow (a chain of a few costly decodes),
  // which must hold the others.
  static constexpr uint32_t kStuckMs = 1000;

  // Every pace at one moment.
  struct Moment {
    uint32_t ticks = 0;
    std::vector<std::pair<double, int64_t>> paced;  // per divisor of a pace
  };

  // The paces of the process.
  static ClockPace& Shared();

  // Whether ports at divisor are paced (double speed or slower: at double
  // speed a wall is still watched frame by frame, and its windows must stay
  // together as at normal speed).
  static bool Paced(double divisor) { return divisor >= 0.5; }

  // The paced tick count (wrapping at 2^32 like the tick count) for ports
  // at divisor now.
  uint32_t Now(double divisor);
  Moment Snapshot();
  // The paced tick count for ports at divisor at moment.
  static uint32_t At(const Moment& moment, double divisor);

  // The port's clock runs at divisor from now on (it leaves any other
  // pace); the paced tick count now.
  uint32_t Join(const void* port, double divisor);
  // The port's clock stopped: it is no longer paced.
  void Leave(const void* port);
  // A step of the port begins: the paced tick count it steps to.
  uint32_t BeginStep(const void* port, double divisor);
  // The step showed its frame: the pace may run on to ahead ms past the
  // time the step began at (negative when the port is that far behind),
  // nullopt when the frame bounds nothing (before the first frame, at the
  // last). The step goes on (decoding ahead) and counts as stuck as before.
  void Shown(const void* port, std::optional<int64_t> ahead);
  // The step ended, its frame bounding the pace as Shown tells.
  void EndStep(const void* port, std::optional<int64_t> ahead);

  // Whether a port may decode a picture ahead now: only on a processor that
  // neither the steps showing their frames nor other decodes ahead take, so
  // that decoding ahead never keeps a frame due from being shown. True
  // binds the caller to EndDecodeAhead. When not, wake (if any) is set as
  // soon as a decode ahead ends, so that the port tries again then rather
  // than at its next step.
  bool BeginDecodeAhead(platform::Event* wake = nullptr);
  void EndDecodeAhead();
  // The wake event is going: it is set no more.
  void ForgetWake(const platform::Event* wake);
  // The processors decodes ahead may take together with the steps (the
  // usable processors unless a test sets them).
  void SetProcessors(int32_t count);

 private:
  struct Port {
    double divisor = 1.0;
    bool stepping = false;
    bool showing = false;    // its step has not shown its frame yet
    uint32_t stepTicks = 0;  // tick count when the step began
    int64_t stepPaced = 0;   // paced time the step began at
    std::optional<int64_t> limit;
  };
  struct Pace {
    uint32_t lastTicks = 0;
    int64_t paced = 0;
    int64_t held = 0;  // held time still to make up
  };

  Pace& PaceOfLocked(double divisor, uint32_t ticks);
  void AdvanceLocked(double divisor, Pace& pace, uint32_t ticks);
  void DropPaceIfUnusedLocked(double divisor);
  // The port's record when a step of it is under way, its limit set from
  // ahead; null otherwise.
  Port* ShownLocked(const void* port, std::optional<int64_t> ahead);

  // The port's step no longer takes a processor towards its frame.
  void ShownOrGoneLocked(Port& port);

  std::mutex mutex_;
  std::map<double, Pace> paces_;
  std::map<const void*, Port> ports_;
  int32_t processors_;
  int32_t showing_ = 0;        // steps under way that have not shown their frame
  int32_t decodingAhead_ = 0;  // decodes ahead under way
  // Of ports refused a processor; its memory is given back whenever it
  // empties, so that a library unloaded with the pace leaves nothing behind.
  std::vector<platform::Event*> waking_;
};

}  // namespace brisca
