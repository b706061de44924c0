/*
 * Turns tick counts into played ms, slowed or sped up by a divisor; a negative time is a wait
 * still running down. Time is measured from an anchor, which is set anew whenever the time or
 * divisor changes. The Locked methods expect mutex_ to be held.
 */
#include "engine/play_clock.h"

#include <cmath>
#include <limits>

namespace brisca {

void PlayClock::AdvanceLocked(uint32_t now) {
  if (!playing_) return;
  // Unsigned difference: the tick count wraps at 2^32. A time read before
  // another thread last set the clock counts nothing.
  const auto delta = static_cast<uint32_t>(now - lastTick_);
  if (delta > std::numeric_limits<uint32_t>::max() / 2) return;
  ticksSinceAnchor_ += delta;
  lastTick_ = now;
  // Dividing the total since the anchor keeps fractions: at divisor 2, two steps of 15 ticks give
  // 15 ms, where rounding each step would give 14.
  const double elapsed = std::floor(static_cast<double>(ticksSinceAnchor_) / divisor_);
  played_ = anchorPlayed_ + static_cast<int64_t>(elapsed);
}

void PlayClock::AnchorLocked(uint32_t now) {
  lastTick_ = now;
  ticksSinceAnchor_ = 0;
  anchorPlayed_ = played_;
}

std::optional<int64_t> PlayClock::Step(uint32_t now) {
  std::lock_guard lock(mutex_);
  if (!playing_) return std::nullopt;
  AdvanceLocked(now);
  return played_;
}

int64_t PlayClock::Played() {
  std::lock_guard lock(mutex_);
  return played_;
}

void PlayClock::SetPlayed(int64_t ms, uint32_t now) {
  std::lock_guard lock(mutex_);
  AdvanceLocked(now);
  if (ms == played_) return;
  played_ = ms;
  AnchorLocked(now);
}

void PlayClock::Start(uint32_t now, int64_t restartAt) {
  std::lock_guard lock(mutex_);
  playing_ = true;
  // A clock still below 0 keeps its remaining wait.
  if (played_ >= 0) played_ = restartAt;
  AnchorLocked(now);
}

void PlayClock::Stop() {
  std::lock_guard lock(mutex_);
  playing_ = false;
}

void PlayClock::Stop(uint32_t now) {
  std::lock_guard lock(mutex_);
  AdvanceLocked(now);
  playing_ = false;
}

bool PlayClock::Playing() {
  std::lock_guard lock(mutex_);
  return playing_;
}

double PlayClock::Divisor() {
  std::lock_guard lock(mutex_);
  return divisor_;
}

void PlayClock::SetDivisor(double divisor, uint32_t now, uint32_t after) {
  std::lock_guard lock(mutex_);
  // Ticks up to now still count at the old divisor; the new one counts from after, which may be
  // read from another pace.
  AdvanceLocked(now);
  divisor_ = divisor;
  AnchorLocked(after);
}

}  // namespace brisca
