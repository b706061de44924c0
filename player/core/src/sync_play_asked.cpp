// Jumps asked from input: a click on the diagram while others wait, or the
// repeats of a held Prev or Next key, would each make a jump of their own,
// one after another, and freeze the program for the sum of them. They wait
// instead for the input already queued, and become one jump.
#include "veltro/sync_play.h"

namespace veltro {

void TSyncPlay::AskSeek(TDateTime t) {
  if (!playbackOn_ || edgeSearch_ != 0) return;
  askedSeek_ = t;
  // Steps asked before it would start from where the seek leaves.
  askedSteps_ = 0;
  AskJump();
}

void TSyncPlay::AskStep(int32_t slot, int32_t direction) {
  if (!playbackOn_ || edgeSearch_ != 0 || direction == 0) return;
  askedSlot_ = slot;
  askedSteps_ += direction < 0 ? -1 : +1;
  AskJump();
}

void TSyncPlay::AskJump() {
  if (jumpAsked_) return;
  jumpAsked_ = true;
  host_.MakeAskedJumpLater();
}

void TSyncPlay::MakeAskedJump() {
  const std::optional<TDateTime> seek = askedSeek_;
  const int32_t steps = askedSteps_;
  jumpAsked_ = false;
  askedSeek_.reset();
  askedSteps_ = 0;
  if (seek) Seek(*seek);
  if (steps != 0) StepOrMove(askedSlot_, steps);
}

}  // namespace veltro
