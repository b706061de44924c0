// Where the frames of a range, and the sound blocks among them, go on an
// AVI's time line, in whole ms from the range's first frame.
//
// Every frame is measured from the frame the time line was last set by (the
// first frame, or a clock set back), never by adding rounded steps, so that
// frames a fraction of a ms apart do not drift from the sound. A frame is
// judged against the last frame whose time is credible: one that goes back
// by more than jitter, or forward by more than many frame periods, is a
// jump. A jump is the recorder's clock only when what follows in the file
// carries on from it: three frames, or all the file still holds when fewer,
// and the sound blocks among them (with nothing after it, a sound block that
// leads up to it). Set back, the frame then follows the frame before it by
// one frame period, where that frame's sound ends, and the time line goes
// on from it; set forward, it is a real gap. Anything less is a run of
// broken time stamps: each follows the frame before it by one picture and
// the frames after them keep their places. So are up to three first frames
// out of line with the frames that carry on after them, unless a sound
// block keeps their time: the line then starts one picture after them. A
// sound block goes by the last credible frame before it in the file. Spans
// are never clamped: one beyond what an AVI holds stays as it is, for the
// export to end its file there.
// Not thread-safe; made for one export of one list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/frame_list_v3.h"

namespace brisca {

// One AVI picture: 25 a second.
constexpr int64_t kAviPictureMs = 40;
// Beyond any AVI's time line: spans stop growing there, far from overflowing.
constexpr int64_t kBeyondAnyAviMs = int64_t{1} << 60;

// The sound block's entry with its header read; nullopt when it cannot be.
std::optional<TSoundInfo> SoundBlockOf(TFrameList_v3& list, int32_t index);

class AviTimeline {
 public:
  // How a frame's place was found.
  enum class Placing {
    kInLine,       // by its time (a real gap forward included)
    kClockSetBack, // one frame period after the frame before; the time line goes on from it
    kBrokenStamp,  // one picture after the frame before; its time is not used
  };

  // Frames first..last of list; a frame whose header is unread or whose time
  // is no number takes the place of the frame before it.
  // REQUIRES: 0 <= first <= last < list.ListCount().
  AviTimeline(TFrameList& list, int32_t first, int32_t last);

  // Where frame i goes. REQUIRES: first <= i <= last.
  int64_t FrameMs(int32_t i) const { return frames_[static_cast<size_t>(i - first_)].ms; }
  Placing PlacingOf(int32_t i) const { return frames_[static_cast<size_t>(i - first_)].placing; }
  // How far a frame placed after a clock set back follows the frame before.
  int64_t SetBackStepMs(int32_t i) const { return frames_[static_cast<size_t>(i - first_)].stepMs; }
  // Where a sound block with data at offset and time goes: after the last
  // credible frame before it in the file (the first frame when none is), by
  // its time; negative for a block before the range's first frame.
  // nullopt for a time that is no number, or a range with no timed frame.
  std::optional<int64_t> BlockMs(int64_t offset, TDateTime time) const;

 private:
  struct Frame {
    int64_t ms = 0;
    Placing placing = Placing::kInLine;
    int64_t stepMs = kAviPictureMs;
  };
  // A frame whose time is credible, in file order, with the frame its time
  // line is measured from.
  struct Credible {
    int64_t offset;
    TDateTime originTime;
    int64_t originMs;
  };
  int32_t first_;
  std::vector<Frame> frames_;
  std::vector<Credible> credible_;
};

}  // namespace brisca
