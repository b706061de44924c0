// Where the frames of a range, and the sound blocks among them, go on an
// AVI's time line, in whole ms from the range's first frame. A frame
// follows the frame before it by the time its clock moved on; one timed
// before the frame before it (a clock set back, a broken time) follows that
// frame by one AVI picture's interval, so that the frames after it keep
// their spacing. A sound block goes by the last frame before it in the
// file. Spans are never clamped: one beyond what an AVI holds stays as it
// is, for the export to end its file there.
// Not thread-safe; made for one export of one list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/frame_list.h"

namespace brisca {

// One AVI picture: 25 a second.
constexpr int64_t kAviPictureMs = 40;
// Beyond any AVI's time line: spans stop growing there, far from overflowing.
constexpr int64_t kBeyondAnyAviMs = int64_t{1} << 60;

class AviTimeline {
 public:
  // Frames first..last of list; a frame whose header is unread or whose time
  // is no number takes the place of the frame before it.
  // REQUIRES: 0 <= first <= last < list.ListCount().
  AviTimeline(TFrameList& list, int32_t first, int32_t last);

  // Where frame i goes. REQUIRES: first <= i <= last.
  int64_t FrameMs(int32_t i) const { return frames_[static_cast<size_t>(i - first_)].ms; }
  // Whether frame i is timed before the frame before it.
  bool SteppedBack(int32_t i) const { return frames_[static_cast<size_t>(i - first_)].steppedBack; }
  // Where a sound block with data at offset and time goes: after the last
  // frame before it in the file (the first frame when none is), by the time
  // between them; negative for a block before the range's first frame.
  // nullopt for a time that is no number, or a range with no timed frame.
  std::optional<int64_t> BlockMs(int64_t offset, TDateTime time) const;

 private:
  struct Frame {
    int64_t ms = 0;
    bool steppedBack = false;
  };
  // A frame with a time, in file order.
  struct Timed {
    int64_t offset;
    TDateTime time;
    int64_t ms;
  };
  int32_t first_;
  std::vector<Frame> frames_;
  std::vector<Timed> timed_;
};

}  // namespace brisca
