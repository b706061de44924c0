// Play positions of the frames of one list (ms from frame 0) and the search
// for the frame due at a play time. Versions 0 to 2 measure a frame from
// frame 0's Time (reading headers lazily), version 2 with its index sums the
// stored gaps, version 3 uses the stored play positions. The sums of the
// gaps are kept as far as they were asked for, so a position costs the same
// at the end of a long file as at its start; a gap the list changes later
// (GapChanges) makes them start again.
//
// The search keeps the running maximum of the positions seen so far, so a
// lookup is a binary search once the frames up to the time are known; it
// answers exactly what a walk from frame 0 that stops at the first frame
// reaching the time answers (the first frame above a running maximum is the
// first frame above the time).
//
// Thread-safety: the searches keep that maximum and need the list's
// ShowLock; Position is safe from any thread (the sums have a lock of their
// own, taken before the list's ListLock).
#pragma once

#include <cstdint>
#include <mutex>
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
  // IndexSum: the stored gaps of frames 1 to index summed; nullopt past the end.
  std::optional<int64_t> SummedPosition(int32_t index);
  // Extends the running maxima by one frame; false at the end of the list.
  bool ExtendOne();

  TFrameList& list_;
  Mode mode_ = Mode::TimeWalk;
  std::vector<int64_t> maxima_;  // running maximum of the positions 0..n-1
  uint32_t maximaChanges_ = 0;   // IndexSum: the list's GapChanges they were made at

  std::mutex sumsMutex_;
  std::vector<int64_t> sums_;  // IndexSum: positions of frames 0..n-1
  uint32_t sumsChanges_ = 0;   // the list's GapChanges the sums were made at
};

}  // namespace brisca
