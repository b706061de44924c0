#include "engine/clock_pace.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/clock.h"
#include "platform/processors.h"
#include "platform/threads.h"

namespace brisca {

ClockPace& ClockPace::Shared() {
  // Never destroyed: playback threads may still step while the process
  // ends. Static storage, not the heap, so that a library unloaded with it
  // leaves nothing behind.
  alignas(ClockPace) static unsigned char storage[sizeof(ClockPace)];
  static ClockPace* const pace = new (storage) ClockPace;
  return *pace;
}

ClockPace::ClockPace() : processors_(std::max<int32_t>(platform::UsableProcessors(), 1)) {}

ClockPace::Pace& ClockPace::PaceOfLocked(double divisor, uint32_t ticks) {
  auto [it, added] = paces_.try_emplace(divisor);
  if (added) {
    // A new pace starts at the tick count, as every unpaced clock runs.
    it->second.lastTicks = ticks;
    it->second.paced = ticks;
  }
  return it->second;
}

void ClockPace::AdvanceLocked(double divisor, Pace& pace, uint32_t ticks) {
  // Unsigned difference: the tick count wraps at 2^32. Read under the lock,
  // it goes back only when the clock was replaced (a test's): nothing moves.
  const uint32_t delta = ticks - pace.lastTicks;
  pace.lastTicks = ticks;
  if (delta > std::numeric_limits<uint32_t>::max() / 2) return;
  int64_t limit = std::numeric_limits<int64_t>::max();
  for (const auto& [key, port] : ports_) {
    if (port.divisor != divisor || !port.limit) continue;
    // A step that does not come back holds no one.
    if (port.stepping && ticks - port.stepTicks >= kStuckMs) continue;
    limit = std::min(limit, *port.limit);
  }
  // The limits change only inside these calls, each after this advance:
  // between two calls the pace ran, at up to half as fast again while it
  // makes up time it was held, or stood at the lowest limit.
  const int64_t wanted = int64_t{delta} + std::min<int64_t>(pace.held, delta / 2);
  const int64_t moved = std::clamp<int64_t>(limit - pace.paced, 0, wanted);
  pace.paced += moved;
  pace.held = std::clamp<int64_t>(pace.held + int64_t{delta} - moved, 0, kMakeUpMs);
}

void ClockPace::DropPaceIfUnusedLocked(double divisor) {
  for (const auto& [key, port] : ports_) {
    if (port.divisor == divisor) return;
  }
  paces_.erase(divisor);
}

uint32_t ClockPace::Now(double divisor) {
  std::lock_guard lock(mutex_);
  const uint32_t ticks = platform::GetTickCount();
  const auto it = paces_.find(divisor);
  if (it == paces_.end()) return ticks;
  AdvanceLocked(divisor, it->second, ticks);
  return static_cast<uint32_t>(it->second.paced);
}

ClockPace::Moment ClockPace::Snapshot() {
  std::lock_guard lock(mutex_);
  Moment moment;
  moment.ticks = platform::GetTickCount();
  for (auto& [divisor, pace] : paces_) {
    AdvanceLocked(divisor, pace, moment.ticks);
    moment.paced.emplace_back(divisor, pace.paced);
  }
  return moment;
}

uint32_t ClockPace::At(const Moment& moment, double divisor) {
  for (const auto& [key, paced] : moment.paced) {
    if (key == divisor) return static_cast<uint32_t>(paced);
  }
  // No pace then: one started since begins at the tick count.
  return moment.ticks;
}

uint32_t ClockPace::Join(const void* port, double divisor) {
  std::lock_guard lock(mutex_);
  const uint32_t ticks = platform::GetTickCount();
  if (const auto it = ports_.find(port); it != ports_.end() && it->second.divisor != divisor) {
    const double left = it->second.divisor;
    AdvanceLocked(left, PaceOfLocked(left, ticks), ticks);
    ShownOrGoneLocked(it->second);
    ports_.erase(it);
    DropPaceIfUnusedLocked(left);
  }
  if (!Paced(divisor)) return ticks;
  ports_.try_emplace(port).first->second.divisor = divisor;
  Pace& pace = PaceOfLocked(divisor, ticks);
  AdvanceLocked(divisor, pace, ticks);
  return static_cast<uint32_t>(pace.paced);
}

void ClockPace::Leave(const void* port) {
  std::lock_guard lock(mutex_);
  const auto it = ports_.find(port);
  if (it == ports_.end()) return;
  const uint32_t ticks = platform::GetTickCount();
  const double divisor = it->second.divisor;
  // The time up to now was held by this port's limit too.
  AdvanceLocked(divisor, PaceOfLocked(divisor, ticks), ticks);
  ShownOrGoneLocked(it->second);
  ports_.erase(it);
  DropPaceIfUnusedLocked(divisor);
}

uint32_t ClockPace::BeginStep(const void* port, double divisor) {
  std::lock_guard lock(mutex_);
  const uint32_t ticks = platform::GetTickCount();
  const auto paceIt = paces_.find(divisor);
  if (paceIt == paces_.end()) return ticks;
  Pace& pace = paceIt->second;
  AdvanceLocked(divisor, pace, ticks);
  if (const auto it = ports_.find(port); it != ports_.end() && it->second.divisor == divisor) {
    it->second.stepping = true;
    if (!it->second.showing) ++showing_;
    it->second.showing = true;
    it->second.stepTicks = ticks;
    it->second.stepPaced = pace.paced;
  }
  return static_cast<uint32_t>(pace.paced);
}

ClockPace::Port* ClockPace::ShownLocked(const void* port, std::optional<int64_t> ahead) {
  const auto it = ports_.find(port);
  // Its clock stopped or changed speed meanwhile: the step holds nothing.
  if (it == ports_.end() || !it->second.stepping) return nullptr;
  Port& record = it->second;
  const uint32_t ticks = platform::GetTickCount();
  AdvanceLocked(record.divisor, PaceOfLocked(record.divisor, ticks), ticks);
  // Also after a stuck step: the others then wait for the port's next step,
  // which shows the frame of the time they reached.
  record.limit.reset();
  if (ahead) record.limit = record.stepPaced + *ahead;
  ShownOrGoneLocked(record);
  return &record;
}

void ClockPace::ShownOrGoneLocked(Port& port) {
  if (port.showing) --showing_;
  port.showing = false;
}

bool ClockPace::BeginDecodeAhead(platform::Event* wake) {
  std::lock_guard lock(mutex_);
  if (showing_ + decodingAhead_ < processors_) {
    ++decodingAhead_;
    return true;
  }
  if (wake != nullptr && std::find(waking_.begin(), waking_.end(), wake) == waking_.end()) waking_.push_back(wake);
  return false;
}

void ClockPace::EndDecodeAhead() {
  std::lock_guard lock(mutex_);
  --decodingAhead_;
  // Set under the lock, so that ForgetWake returns only once no set is under
  // way: the event lives until then.
  if (!waking_.empty()) {
    waking_.front()->set();
    waking_.erase(waking_.begin());
    if (waking_.empty()) std::vector<platform::Event*>().swap(waking_);
  }
}

void ClockPace::ForgetWake(const platform::Event* wake) {
  std::lock_guard lock(mutex_);
  std::erase(waking_, wake);
  if (waking_.empty()) std::vector<platform::Event*>().swap(waking_);
}

void ClockPace::SetProcessors(int32_t count) {
  std::lock_guard lock(mutex_);
  processors_ = std::max<int32_t>(count, 1);
}

void ClockPace::Shown(const void* port, std::optional<int64_t> ahead) {
  std::lock_guard lock(mutex_);
  ShownLocked(port, ahead);
}

void ClockPace::EndStep(const void* port, std::optional<int64_t> ahead) {
  std::lock_guard lock(mutex_);
  if (Port* record = ShownLocked(port, ahead)) record->stepping = false;
}

}  // namespace brisca
