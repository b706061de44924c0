// Opening fragment files on the channel's port, playing them and moving on
// at a file's end.
#include <algorithm>
#include <cmath>
#include <limits>

#include "time_units.h"
#include "veltro/canal.h"

namespace veltro {
namespace {

// A file whose real length differs from the catalogue's by more than this
// many seconds has its bar corrected.
constexpr int32_t kEndTolerance = 2;
// Below this the port's clock has no time yet.
constexpr int32_t kNoPlayedTime = -1000;
// A file whose first frame comes at most this long after the last frame of
// the file before it goes on with the same recording.
constexpr int32_t kContinuationMs = 1000;

int32_t MillisecondsBetween(TDateTime later, TDateTime earlier) {
  const double ms = std::round((later - earlier) * kMsPerDay);
  if (!(ms > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(ms < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(ms);
}

}  // namespace

void TCanal::PrepareChannel() {
  fragmentIndex_ = -1;
  if (fragments_.empty()) return;
  TakePort();
  OpenFragment(0);
}

void TCanal::UnpreparePlay() {
  StopChannel();
  CloseOpenFile("UnpreparePlay - CloseFile: ");
  ShowCaption(true);
  ReleasePort();
  // Without a port nothing is open, and a later start must not reach the
  // library with port -1, which it takes as every port.
  opened_ = false;
  playing_ = false;
  fragmentIndex_ = -1;
}

bool TCanal::TryOpen(int32_t index) {
  TFragment& fragment = fragments_[index];
  if (api_.OpenFile(port_, fragment.Path.c_str()) == 0) {
    Trace("ERROR OpenFile: " + fragment.Path);
    fragment.OpenFailed = true;
    return false;
  }
  Trace("OpenFile: " + fragment.Path);
  opened_ = true;
  api_.SetFileEndMsg(port_, WindowHandle(), WM_FRAGMENT_END);
  api_.SetCurrentSpeed(port_, host_.SpeedFactor());
  frameCount_ = api_.GetFileTotalFrames(port_);
  const int32_t seconds = api_.GetFileTime(port_);
  const TDateTime fileEnd = fragment.StartTime + seconds * 1000.0 / kMsPerDay;
  if (SpanInSeconds(fileEnd, fragment.EndTime) > kEndTolerance) {
    fragment.EndTime = fileEnd;
    fragment.Duration = seconds;
    DrawBars();
  }
  caption_ = serverName_ + " [" + channelLabel_ + "] " + CameraName();
  return true;
}

void TCanal::OpenFragment(int32_t index, int32_t direction) {
  if (port_ < 0) return;
  const auto count = static_cast<int32_t>(fragments_.size());
  if (index < 0 || index >= count) {
    opened_ = false;
    return;
  }
  if (index == fragmentIndex_) {
    api_.RefreshPlay(port_);
    return;
  }
  // Files that fail are passed over in a loop, not by starting over from
  // the top: a run of broken files ends at the list's end, each tried once.
  seekSerial_.Seek();
  bool failed = false;
  for (int32_t i = index; i >= 0 && i < count; i += direction) {
    Trace("CloseFile - begin");
    CloseOpenFile("CloseFile: ");
    opened_ = false;
    playing_ = false;
    fragmentIndex_ = i;
    if (TryOpen(i)) break;
    failed = true;
  }
  if (failed) DrawBars();
}

void TCanal::StartPlayFrg() {
  if (!PrepareStart()) return;
  api_.SetPlayedDTimeEx(port_, host_.MasterTime());
  FinishStart(host_.MasterTime());
  if (!host_.PauseChecked()) api_.Pause(port_, 0);
}

bool TCanal::PrepareStart() {
  if (!opened_ || port_ < 0) {
    Trace("No_Opened_Frg");
    CloseOpenFile("CloseFile: ");
    playing_ = false;
    fragmentIndex_ = -1;
    ShowNoPicture();
    ShowCaption(true);
    return false;
  }
  seekSerial_.Seek();
  if (playing_) return true;
  Trace("Play_Start");
  api_.SetPostFrameMsg(port_, WindowHandle(), WM_FRAME_READY);
  if (api_.PlayEx(port_, WindowHandle(), 1) != 0) {
    playing_ = true;
  } else {
    Trace("ERROR_Play_Start");
  }
  SetChannelSound(host_.IsActiveWindow(WindowHandle()));
  // Held until it stands where it is to play from: a port that ran on
  // meanwhile would be that much ahead of the others.
  Trace("Play_Pause");
  api_.Pause(port_, 1);
  return true;
}

void TCanal::FinishStart(TDateTime t, TDateTime endedAt) {
  api_.RefreshPlay(port_);
  // A file whose first frame comes later has no picture of t: the window's
  // is one of another time, unless the file goes on with the recording
  // whose last frame the window shows (the master time lags the ports by
  // up to a tick). Whole milliseconds, as the library positions.
  const TDateTime first = OpenFileStart();
  const bool continues = endedAt > 0 && MillisecondsBetween(first, endedAt) <= kContinuationMs;
  if (MillisecondsBetween(first, t) > 0 && !continues) ShowNoPicture();
  ShowCaption(false);
}

void TCanal::KeepSteppedFrame() {
  if (port_ < 0 || !playing_ || api_.GetCurrentFrameNum(port_) == frameNum_) return;
  api_.SetCurrentFrameNum(port_, frameNum_);
}

void TCanal::ShowNoPicture() {
  if (window_ != nullptr) window_->ShowNoPicture();
}

void TCanal::StopChannel() {
  if (port_ < 0 || !playing_) return;
  if (api_.Stop(port_) != 0) {
    Trace("Play_Stop");
    playing_ = false;
  } else {
    Trace("ERROR_Play_Stop");
  }
  ShowCaption(true);
}

void TCanal::OnFrgEnded() {
  // A late message after the file was closed or the port given back has
  // nothing to move on from.
  const TFragment* current = Current();
  if (host_.PauseChecked() || port_ < 0 || current == nullptr) return;
  // The library posts the message once at the end; a seek since may have
  // put the port back into this file or into another one. Moving on then
  // would skip what the seek asked for.
  if (!seekSerial_.Settled()) {
    Trace("Fragment #" + std::to_string(fragmentIndex_) + " End Msg ignored: a seek came after it");
    return;
  }
  const int32_t late = MillisecondsBetween(host_.MasterTime(), current->EndTime);
  Trace("Fragment #" + std::to_string(fragmentIndex_) + " Ended by Msg. End\\Play DiffTime: " + std::to_string(late));
  // The window shows the ended file's last frame.
  const TDateTime endedAt = opened_ ? OpenFileEnd() : 0;
  host_.FreezeCan(true);
  // Every clock stands still at the time it reached and goes on from there
  // when unfrozen: the next file joins the cameras at that time, not at the
  // master time of the last tick, which lags them.
  const TDateTime now = host_.RunningTime();
  StopChannel();
  OpenFragment(fragmentIndex_ + 1);
  PassEndedFiles(now);
  Trace("<<<<< TCanal.OnFrgEnded StartPlayFrg begin");
  if (PrepareStart()) {
    api_.SetPlayedDTimeEx(port_, now);
    FinishStart(now, endedAt);
  }
  Trace(">>>>> TCanal.OnFrgEnded StartPlayFrg end");
  // Every clock, the new file's among them, goes on together.
  host_.FreezeCan(false);
}

TDateTime TCanal::OpenFileStart() const {
  // The library gives the first frame as a time of day on the file's date;
  // a file without a date is taken to be of its fragment's day.
  TDateTime date = api_.GetFileDate(port_);
  if (date <= 0 && Current() != nullptr) date = std::floor(Current()->StartTime);
  return date + api_.GetFirstFrameTime(port_);
}

TDateTime TCanal::OpenFileEnd() const { return OpenFileStart() + api_.GetFileDurationMS(port_) / kMsPerDay; }

void TCanal::PassEndedFiles(TDateTime t) {
  // Positioned past its last frame, a port plays its file from the start:
  // footage from before t.
  const auto count = static_cast<int32_t>(fragments_.size());
  while (opened_ && port_ >= 0 && Current() != nullptr && t >= OpenFileEnd()) {
    Trace("Fragment #" + std::to_string(fragmentIndex_) + " ends before the play time");
    if (fragmentIndex_ + 1 >= count) {
      opened_ = false;
      return;
    }
    OpenFragment(fragmentIndex_ + 1);
  }
}

void TCanal::CheckPlayTime(TDateTime t) {
  if (port_ < 0) return;
  Trace("CheckPlayTime - begin");
  const TFragment* current = Current();
  if (current == nullptr || t < current->StartTime || t >= current->EndTime) {
    Trace("Search_For_New_Frg");
    int32_t found = -1;
    for (size_t i = 0; i < fragments_.size() && found < 0; ++i) {
      if (fragments_[i].StartTime <= t && t < fragments_[i].EndTime) found = static_cast<int32_t>(i);
    }
    for (size_t i = 0; i < fragments_.size() && found < 0; ++i) {
      if (t < fragments_[i].StartTime && t < fragments_[i].EndTime) found = static_cast<int32_t>(i);
    }
    OpenFragment(found);
  }
  PassEndedFiles(t);
  Trace("CheckPlayTime - end");
}

void TCanal::RefreshChannel() {
  if (port_ < 0) return;
  if (api_.GetPlayedTimeEx(port_) != 0) {
    api_.RefreshPlay(port_);
  } else {
    api_.GetFileTime(port_);
  }
}

void TCanal::RedrawPicture() {
  // RefreshChannel only re-arms the message on a port whose played time is
  // 0, which a still picture of a file's first frame has; a window of
  // another size needs that picture drawn at its size all the same.
  if (port_ >= 0 && playing_) {
    api_.RefreshPlay(port_);
    return;
  }
  RefreshChannel();
}

TDateTime TCanal::ChannelTime() const {
  if (port_ < 0 || !playing_ || api_.GetPlayedTimeEx(port_) < kNoPlayedTime) return 0;
  return api_.GetFileDate(port_) + api_.GetCurrentFrgTime(port_);
}

TDateTime TCanal::CurrentPlayableStart() const {
  const TDateTime start = CurrentFragmentStart();
  if (start == 0 || !opened_ || port_ < 0) return start;
  // The library gives the first frame as a time of day on the file's date.
  const TDateTime firstFrame = api_.GetFileDate(port_) + api_.GetFirstFrameTime(port_);
  return std::max(start, firstFrame);
}

}  // namespace veltro
