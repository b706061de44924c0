// Frame steps, moves to the neighbouring fragment, sound and the saved frame.
#include <algorithm>
#include <cmath>

#include "time_units.h"
#include "veltro/canal.h"
#include "veltro/frame_file_name.h"

namespace veltro {

void TCanal::ShowStepCaption() {
  if (window_ == nullptr) return;
  window_->SetCaption(caption_ + " - " + std::to_string(frameNum_ + 1) + "/" + std::to_string(frameCount_) + " кдр");
}

void TCanal::StepForward() {
  if (port_ < 0) return;
  const int32_t before = api_.GetCurrentFrameNum(port_);
  api_.OneByOne(port_);
  frameNum_ = api_.GetCurrentFrameNum(port_);
  if (frameNum_ == before) {
    if (fragmentIndex_ >= static_cast<int32_t>(fragments_.size()) - 1) return;
    NextFragment();
    StartPlayFrg();
    if (port_ < 0) return;
    api_.OneByOne(port_);
    api_.OneByOneBack(port_);
    frameNum_ = api_.GetCurrentFrameNum(port_);
  }
  const TDateTime t = ChannelTime();
  // Without a playing file there is no time to move the master clock to.
  if (t == 0) return;
  if (t > host_.PlayRangeEnd()) {
    api_.OneByOneBack(port_);
    return;
  }
  host_.SetMasterTime(t);
  ShowStepCaption();
}

void TCanal::StepBack() {
  if (port_ < 0) return;
  const int32_t before = api_.GetCurrentFrameNum(port_);
  api_.OneByOneBack(port_);
  frameNum_ = api_.GetCurrentFrameNum(port_);
  if (frameNum_ == before && before > 0) {
    // Not the file's start: the frame before is positioned, not passed over.
    api_.SetCurrentFrameNum(port_, before - 1);
    frameNum_ = api_.GetCurrentFrameNum(port_);
  }
  if (frameNum_ == before) {
    if (fragmentIndex_ < 1) return;
    PrevFragment();
    StartPlayFrg();
    if (port_ < 0) return;
    frameNum_ = frameCount_ - 1;
    api_.SetCurrentFrameNum(port_, frameNum_);
  }
  const TDateTime t = ChannelTime();
  if (t == 0) return;
  if (t < host_.PlayRangeStart()) {
    api_.OneByOne(port_);
    return;
  }
  host_.SetMasterTime(t);
  ShowStepCaption();
}

TDateTime TCanal::AimAtFrameBefore(TDateTime earliest, int32_t frames) {
  const TDateTime shown = FrameTime();
  if (shown == 0) return 0;
  const int32_t current = api_.GetCurrentFrameNum(port_);
  if (current <= 0) return 0;
  frames = std::clamp(frames, 1, current);
  if (frames == 1) {
    // The rate is that of the gap to the frame before, as the index holds it.
    const double rate = api_.GetCurrentFrameRate(port_);
    if (!(rate > 0)) return 0;
    const TDateTime target = shown - std::round(1000.0 / rate) / kMsPerDay;
    if (target < earliest) return 0;
    frameNum_ = current - 1;
    return target;
  }
  // Frames further back need not keep that gap: the port goes to the frame
  // by its number, and its own time is the target.
  api_.SetCurrentFrameNum(port_, current - frames);
  const TDateTime target = FrameTime();
  if (target == 0 || target < earliest || api_.GetCurrentFrameNum(port_) == current) {
    api_.SetCurrentFrameNum(port_, current);
    return 0;
  }
  frameNum_ = api_.GetCurrentFrameNum(port_);
  return target;
}

void TCanal::NextFragment() {
  if (fragmentIndex_ >= static_cast<int32_t>(fragments_.size()) - 1) return;
  StopChannel();
  OpenFragment(fragmentIndex_ + 1, +1);
  if (Current() == nullptr) return;
  const TDateTime start = Current()->StartTime;
  host_.SetMasterTime(start >= host_.PlayRangeEnd() ? host_.PlayRangeEnd() : start);
}

void TCanal::PrevFragment() {
  if (fragmentIndex_ <= 0) return;
  StopChannel();
  // Going back, a file that fails is passed over towards the earlier ones.
  OpenFragment(fragmentIndex_ - 1, -1);
  if (Current() == nullptr) return;
  const TDateTime start = Current()->StartTime;
  host_.SetMasterTime(start > host_.PlayRangeStart() ? start : host_.PlayRangeStart());
}

void TCanal::SetChannelSound(bool on) {
  if (port_ < 0) return;
  if (on && host_.SoundChecked()) {
    api_.PlaySound(port_, 0);
  } else {
    api_.StopSound(port_);
  }
}

TDateTime TCanal::FrameTime() const {
  if (port_ < 0 || !playing_ || api_.GetCurrentFrameNum(port_) < 0) return 0;
  return api_.GetFileDate(port_) + api_.GetCurrentFrameTime(port_);
}

std::optional<std::string> TCanal::SaveFrame(const std::string& imageFolder) {
  const TDateTime t = FrameTime();
  if (t == 0) return std::nullopt;
  const std::string path = imageFolder + "\\" + SavedFrameName(t, CameraName()) + ".bmp";
  api_.SaveCurrentFrameToFile(port_, path.c_str());
  return path;
}

}  // namespace veltro
