// aPrev and aNext: the neighbouring fragment while playing, a frame step
// while paused, and at the play range's edge the search for the
// neighbouring recording.
#include <algorithm>
#include <cstdlib>

#include "time_units.h"
#include "veltro/sync_play.h"

namespace veltro {
namespace {

// A port shows a frame from just after the frame's own time, in whole
// milliseconds: the others follow a stepped frame from this far past its
// time, so that they show their frames of the same moment beside it.
constexpr double kJustPastFrameMs = 1.5;

}  // namespace

void TSyncPlay::StepOrMove(int32_t slot, int32_t count) {
  if (!playbackOn_ || edgeSearch_ != 0 || count == 0) return;
  TCanal* active =
      slot >= 0 && slot < static_cast<int32_t>(playChannels_.size()) ? playChannels_[static_cast<size_t>(slot)] : nullptr;
  if (!paused_) {
    if (active != nullptr) MoveFragment(*active, count);
    return;
  }
  const bool atEdge = count < 0 ? masterTime_ <= rangeStart_ : masterTime_ >= rangeEnd_;
  if (!atEdge) {
    if (active != nullptr) StepFrame(*active, count);
    return;
  }
  LeaveAtEdge(count < 0 ? -1 : +1);
}

void TSyncPlay::MoveFragment(TCanal& active, int32_t count) {
  host_.Trace("Main", count < 0 ? "PrevFrg" : "NextFrg", "");
  const int32_t before = active.FragmentIndex();
  for (int32_t moved = 0; moved < std::abs(count); ++moved) {
    const int32_t from = active.FragmentIndex();
    if (count < 0) {
      active.PrevFragment();
    } else {
      active.NextFragment();
    }
    if (active.FragmentIndex() == from) break;
  }
  // The channel has moved; the clock goes to its new fragment's start, so
  // that the seek takes every channel there.
  if (active.FragmentIndex() != before && active.Current() != nullptr) {
    masterTime_ = std::clamp(active.Current()->StartTime, rangeStart_, rangeEnd_);
  }
  Seek(masterTime_);
}

void TSyncPlay::StepFrame(TCanal& active, int32_t count) {
  if (count < 0 && StepBackTogether(active, -count)) return;
  if (count < 0) {
    active.StepBack();
  } else {
    // The frames after the one shown go on with its chain: each step
    // decodes one frame, and the others follow the last one only.
    for (int32_t step = 0; step < count; ++step) {
      const int32_t frame = active.FrameNum();
      const TDateTime time = active.ChannelTime();
      active.StepForward();
      if (active.FrameNum() == frame && active.ChannelTime() == time) break;
    }
  }
  // The clock takes the stepped frame's time (the latest channel time it
  // held may belong to another channel).
  const TDateTime t = active.ChannelTime();
  if (t > 0) masterTime_ = std::clamp(t, rangeStart_, rangeEnd_);
  FollowStep(active);
}

bool TSyncPlay::StepBackTogether(TCanal& active, int32_t frames) {
  // The frame before's time is in the index: the stepped port need not
  // decode its chain alone before the others start on theirs. A step to
  // the previous file or before the range start is the channel's own.
  const TDateTime before = active.AimAtFrameBefore(rangeStart_, frames);
  if (before == 0) return false;
  masterTime_ = std::min(before, rangeEnd_);
  FollowStep(active);
  active.ShowStepCaption();
  return true;
}

void TSyncPlay::FollowStep(TCanal& active) {
  // The others follow the stepped frame, positioned together with it.
  for (TCanal* channel : playChannels_) {
    if (channel != &active) channel->CheckPlayTime(masterTime_);
  }
  StartChannels(masterTime_ + kJustPastFrameMs / kMsPerDay, &active);
  host_.ShowPlayPosition();
}

void TSyncPlay::LeaveAtEdge(int32_t direction) {
  if (cycle_) {
    Seek(direction < 0 ? rangeEnd_ : rangeStart_);
    return;
  }
  for (TCanal* channel : playChannels_) channel->UnpreparePlay();
  // The answer may come before SearchFromEdge returns, or much later.
  edgeSearch_ = direction;
  if (!host_.SearchFromEdge(direction) && edgeSearch_ != 0) EdgeSearchDone(rangeStart_, rangeEnd_);
}

void TSyncPlay::EdgeSearchDone(TDateTime start, TDateTime end) {
  const int32_t direction = edgeSearch_;
  if (direction == 0) return;
  edgeSearch_ = 0;
  if (!playbackOn_) return;
  if (end > start) {
    rangeStart_ = start;
    rangeEnd_ = end;
  }
  for (TCanal* channel : playChannels_) channel->PrepareChannel();
  Seek(direction < 0 ? rangeEnd_ : rangeStart_);
}

}  // namespace veltro
