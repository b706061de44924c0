// Play positions of the frames of one list (ms from frame 0) and the search
// for the frame due at a play time. Versions 0 to 2 measure a frame from
// frame 0's Time (reading headers lazily), version 2 with its index sums the
// stored gaps, version 3 uses the stored play positions.
//
// The search keeps the running maximum of the positions seen so far, so a
// lookup is a binary search once the frames up to the time are known; it
// answers exactly what a walk from frame 0 that stops at the first frame
// reaching the time answers (the first frame above a running maximum is the
// first frame above the time).
//
// Thread-safety: the searches keep that maximum and need the list's
// ShowLock; Position only reads the list and is safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/frame_list.h"

namespace brisca {

class FramePositions {
 public:
  explicit FramePositions(TFrameList& list) : list_(list) {}
  FramePositions(const FramePositions&) = delete;
  FramePositions& operator=(const FramePositions&) = delete;

  // The first frame whose position is above ms (orEqual: at least ms), or
  // -1 when no frame reaches it.
  int32_t FirstReaching(int64_t ms, bool orEqual);
  // The same by a plain walk from frame 0 over the frame Times (versions 0
  // to 2, index or not) or the stored positions (version 3).
  int32_t WalkFirstReaching(int64_t ms, bool orEqual);
  // Position of one frame as the search sees it; nullopt past the end.
  std::optional<int64_t> Position(int32_t index);

 private:
  enum class Mode { TimeWalk, IndexSum, Stored };
  Mode CurrentMode();
  std::optional<int64_t> TimePosition(int32_t index);
  std::optional<int64_t> StoredPosition(int32_t index);
  // Extends the running maxima by one frame; false at the end of the list.
  bool ExtendOne();

  TFrameList& list_;
  Mode mode_ = Mode::TimeWalk;
  std::vector<int64_t> maxima_;  // running maximum of the positions 0..n-1
  int64_t sum_ = 0;              // IndexSum: position of the last frame summed
};

}  // namespace brisca
