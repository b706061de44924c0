/*
 * Converts between frame indexes and play positions in ms, which come from stored positions, times
 * of day or summed gaps, depending on the list's version. Position answers for one frame;
 * FirstReaching searches the other way through a cache of running maxima that it extends only as
 * far as needed. The sums have their own mutex, but the maxima have none, so FirstReaching calls
 * must not overlap; the engine makes them under ShowLock.
 */
#include "engine/frame_positions.h"

#include <algorithm>

#include "archive/whole_ms.h"

namespace brisca {

FramePositions::Mode FramePositions::CurrentMode() {
  if (list_.Version == 3) return Mode::Stored;
  if (list_.Version == 2 && list_.flEofCorrect) return Mode::IndexSum;
  return Mode::TimeWalk;
}

std::optional<int64_t> FramePositions::TimePosition(int32_t index) {
  if (index == 0) return 0;
  const TFrameInfo first = list_.GetFrameInfo(0);
  const TFrameInfo frame = list_.GetFrameInfo(index);
  // An entry that answers with another index would give that frame's time, so there is no position
  // instead.
  if (frame.Index != index || first.Index != 0) return std::nullopt;
  // Times of day: a frame before frame 0's time lies after midnight.
  const TDateTime time = frame.Time < first.Time ? frame.Time + 1.0 : frame.Time;
  // With frame 0 at 23:59:59 and this frame at 00:00:01, the result is 2000.
  return WholeMsBetween(time, first.Time);
}

std::optional<int64_t> FramePositions::StoredPosition(int32_t index) {
  // Frame 0 plays at 0 whatever its stored position.
  if (index == 0) return list_.HasFrames() ? std::optional<int64_t>(0) : std::nullopt;
  const auto entry = list_.FrameAt(index);
  if (!entry) return std::nullopt;
  return entry->DifTime;
}

std::optional<int64_t> FramePositions::Position(int32_t index) {
  if (index < 0) return std::nullopt;
  switch (CurrentMode()) {
    case Mode::Stored:
      return StoredPosition(index);
    case Mode::TimeWalk:
      return TimePosition(index);
    case Mode::IndexSum:
      return SummedPosition(index);
  }
  return std::nullopt;
}

std::optional<int64_t> FramePositions::SummedPosition(int32_t index) {
  if (index >= list_.ListCount()) return std::nullopt;
  std::lock_guard lock(sumsMutex_);
  // Read before the gaps: a gap changed while they are summed moves it again.
  const uint32_t changes = list_.GapChanges.load();
  if (changes != sumsChanges_) {
    sums_.clear();
    sumsChanges_ = changes;
  }
  // Entry i's stored gap leads from frame i - 1 to frame i.
  while (sums_.size() <= static_cast<size_t>(index)) {
    const auto next = static_cast<int32_t>(sums_.size());
    // Gaps of 40 and 50 in entries 1 and 2 give 0, 40, 90. Entry 0's own DifTime is not counted.
    sums_.push_back(next == 0 ? 0 : sums_.back() + list_.FrameAt(next).value_or(TFrameInfo{}).DifTime);
  }
  return sums_[static_cast<size_t>(index)];
}

bool FramePositions::ExtendOne() {
  const auto next = static_cast<int32_t>(maxima_.size());
  if (next >= list_.ListCount()) return false;
  std::optional<int64_t> position;
  switch (mode_) {
    case Mode::Stored:
      position = StoredPosition(next);
      break;
    case Mode::TimeWalk:
      position = TimePosition(next);
      break;
    case Mode::IndexSum:
      position = SummedPosition(next);
      break;
  }
  if (!position) return false;
  // Positions may step back, so the largest so far is kept, which leaves the cache sorted for
  // binary search. Positions 0, 40, 30, 80 become 0, 40, 40, 80, and the first frame to reach 35
  // is still 1.
  maxima_.push_back(maxima_.empty() ? *position : std::max(maxima_.back(), *position));
  return true;
}

int32_t FramePositions::FirstReaching(int64_t ms, bool orEqual) {
  const Mode mode = CurrentMode();
  const uint32_t changes = list_.GapChanges.load();
  // Times stay as read; summed gaps may change.
  if (mode != mode_ || (mode == Mode::IndexSum && changes != maximaChanges_)) {
    mode_ = mode;
    maximaChanges_ = changes;
    maxima_.clear();
  }
  // A lazy scan may have found the list shorter than estimated.
  const auto count = static_cast<size_t>(std::max(0, list_.ListCount()));
  if (maxima_.size() > count) {
    maxima_.clear();
  }
  const auto reaches = [&](int64_t position) { return orEqual ? position >= ms : position > ms; };
  // The last maximum is the largest, so if it reaches ms the answer is already cached; otherwise
  // only frames not yet cached can reach it.
  if (!maxima_.empty() && reaches(maxima_.back())) {
    const auto it = orEqual ? std::lower_bound(maxima_.begin(), maxima_.end(), ms)
                            : std::upper_bound(maxima_.begin(), maxima_.end(), ms);
    return static_cast<int32_t>(it - maxima_.begin());
  }
  while (ExtendOne()) {
    if (reaches(maxima_.back())) return static_cast<int32_t>(maxima_.size() - 1);
  }
  // Either no frame reaches ms or one had no position, which ends the scan; the engine then takes
  // the last frame.
  return -1;
}

// Starts at frame 0 on each call and leaves both caches alone. Unlike FirstReaching, it goes by
// times of day even for lists whose positions are summed from gaps.
int32_t FramePositions::WalkFirstReaching(int64_t ms, bool orEqual) {
  const int32_t count = list_.ListCount();
  for (int32_t i = 0; i < count; ++i) {
    const auto position = list_.Version == 3 ? StoredPosition(i) : TimePosition(i);
    if (!position) return -1;
    if (orEqual ? *position >= ms : *position > ms) return i;
  }
  return -1;
}

}  // namespace brisca
