// The master clock: starting, ticking, shifting over gaps, pausing, seeking
// and stopping every channel in play together.
#include "veltro/sync_play.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>

#include "time_units.h"

namespace veltro {
namespace {

constexpr double kSlowest = 64;
constexpr double kFastest = 1.0 / 64;

int32_t Milliseconds(TDateTime later, TDateTime earlier) {
  const double ms = std::round((later - earlier) * kMsPerDay);
  if (!(ms > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(ms < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(ms);
}

// "hh:nn:ss,zzz", or with the date "dd.mm.yyyy hh:nn:ss,zzz".
std::string TimeText(TDateTime t, bool withDate) {
  const platform::LocalTime lt = korvane::DecodeDateTime(t);
  char text[40];
  if (withDate) {
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d,%03d", lt.day, lt.month, lt.year, lt.hour,
                  lt.minute, lt.second, lt.millisecond);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", lt.hour, lt.minute, lt.second, lt.millisecond);
  }
  return text;
}

}  // namespace

std::string SpeedCaption(double speedFactor) {
  if (speedFactor >= 1) return std::to_string(std::lround(speedFactor)) + ":1";
  return "1:" + std::to_string(std::lround(1 / speedFactor));
}

TSyncPlay::TSyncPlay(const PlaybackApi& api, ISyncPlayHost& host) : api_(api), host_(host) {}

void TSyncPlay::SetArchiveRange(TDateTime start, TDateTime end) {
  archiveStart_ = start;
  archiveEnd_ = end;
}

void TSyncPlay::StartPlay(std::vector<TCanal*> channels, TDateTime rangeStart, TDateTime rangeEnd) {
  host_.Trace("MAIN", "StartPlay", "begin");
  paused_ = false;
  edgeSearch_ = 0;
  rangeStart_ = rangeStart;
  rangeEnd_ = rangeEnd;
  masterTime_ = rangeStart;
  playChannels_ = std::move(channels);
  for (TCanal* channel : playChannels_) {
    // A channel standing on its still frame keeps its open file, whose
    // picture its port holds: the check of the play time moves it only
    // where that time lies in another file.
    if (!channel->Opened()) channel->PrepareChannel();
    // The first fragment in the window may have ended before the range starts.
    channel->CheckPlayTime(masterTime_);
  }
  // A file kept open since it stood still may have been opened at another speed.
  SetSpeed(speedFactor_);
  shiftPending_ = false;
  StartChannels(masterTime_);
  playbackOn_ = true;
  StartTimer();
  host_.Trace("MAIN", "StartPlay", "end");
}

void TSyncPlay::Tick() {
  const auto fail = [this](std::string_view what) {
    // Ticking on would only repeat the error at every tick.
    host_.StopTimer();
    host_.Trace("MAIN", "Tick", what);
    host_.ShowError("Ошибка воспроизведения !");
  };
  try {
    TickGuarded();
  } catch (const std::exception& error) {
    fail(error.what());
  } catch (...) {
    fail("unknown exception");
  }
}

void TSyncPlay::TickGuarded() {
  host_.StopTimer();
  Synchro();
  if (masterTime_ >= rangeEnd_) {
    if (!cycle_) {
      Stop();
      return;
    }
    Seek(rangeStart_);
  }
  host_.ShowPlayPosition();
  if (playbackOn_ && !paused_) StartTimer();
}

void TSyncPlay::Synchro() {
  if (shiftPending_) {
    MakeShift();
    return;
  }
  const TChannelStats stats = ChannelStats();
  if (stats.Latest > 0) {
    masterTime_ = InRange(stats.Latest);
    host_.Trace("MAIN", "SetPlayTime", TimeText(masterTime_, false));
    if (stats.Playing > 1) host_.Trace("MAIN", "CanDiff", std::to_string(stats.SpreadMs));
  } else {
    host_.Trace("MAIN", "Synchro", "CanMaxTime is \"0\"");
    shiftPending_ = true;
  }
}

void TSyncPlay::MakeShift() {
  TDateTime t = EarliestFragmentStart();
  if (t == 0) {
    // Nothing left to play: the range end stops playback at this tick.
    host_.Trace("MAIN", "Synchro", "NO FRG TO PLAY");
    masterTime_ = rangeEnd_;
    return;
  }
  if (t < masterTime_) {
    // The clock never moves back.
    host_.Trace("MAIN", "TimeShift Incorrect: diff = " + std::to_string(Milliseconds(masterTime_, t)), "");
    t = masterTime_;
  }
  if (PositionAll(t)) {
    host_.Trace("MAIN", "MakeShift", TimeText(t, true));
    shiftPending_ = false;
    masterTime_ = InRange(t);
  } else {
    host_.Trace("MAIN", "MakeShift", "ERROR");
  }
}

TChannelStats TSyncPlay::ChannelStats() const {
  TChannelStats stats;
  TDateTime earliest = archiveEnd_;
  for (const TCanal* channel : playChannels_) {
    if (channel->Playing()) ++stats.Playing;
    const TDateTime t = channel->ChannelTime();
    if (t <= 0) continue;
    if (t > stats.Latest) stats.Latest = t;
    if (t < earliest) earliest = t;
  }
  if (stats.Latest > 0) stats.SpreadMs = Milliseconds(stats.Latest, earliest);
  return stats;
}

TDateTime TSyncPlay::EarliestFragmentStart() const {
  TDateTime earliest = rangeEnd_;
  bool anyPlaying = false;
  for (const TCanal* channel : playChannels_) {
    anyPlaying = anyPlaying || channel->Playing();
    // A file whose first frame comes well after its catalogue start would
    // leave the port without a time after a shift to the catalogue start,
    // and every later tick would shift it back there again.
    const TDateTime start = channel->CurrentPlayableStart();
    if (start != 0 && start < earliest) earliest = start;
  }
  return anyPlaying ? earliest : 0;
}

void TSyncPlay::Seek(TDateTime t) {
  if (!playbackOn_ || edgeSearch_ != 0) return;
  host_.ShowSeekStarted();
  masterTime_ = t;
  for (TCanal* channel : playChannels_) channel->CheckPlayTime(t);
  StartChannels(t);
  host_.ShowPlayPosition();
}

void TSyncPlay::StartChannels(TDateTime t, const TCanal* stepped) {
  // Every port waits, paused, until all stand at t; the library positions
  // them at once, each on a thread of its own; then their clocks start
  // together, so no port runs ahead while the others are still decoding.
  api_.Pause(-1, 1);
  std::vector<TCanal*> started;
  for (TCanal* channel : playChannels_) {
    if (channel->PrepareStart()) started.push_back(channel);
  }
  PositionAll(t);
  for (TCanal* channel : started) {
    if (channel == stepped) {
      channel->KeepSteppedFrame();
    } else {
      channel->FinishStart(t);
    }
  }
  if (!paused_) api_.Pause(-1, 0);
}

TDateTime TSyncPlay::RunningTime() const {
  const TDateTime latest = ChannelStats().Latest;
  return latest > 0 ? latest : masterTime_;
}

bool TSyncPlay::PositionAll(TDateTime t) {
  for (TCanal* channel : playChannels_) channel->NoteSeek();
  return api_.SetPlayedDTimeEx(-1, t) != 0;
}

TDateTime TSyncPlay::InRange(TDateTime t) const { return std::max(rangeStart_, std::min(t, rangeEnd_)); }

void TSyncPlay::SetPaused(bool paused) {
  if (!playbackOn_ || paused == paused_ || edgeSearch_ != 0) return;
  if (paused) {
    paused_ = true;
    host_.StopTimer();
    host_.Trace("MAIN", "Pause", "Korv_Play_Pause(-1,1)");
    api_.Pause(-1, 1);
    return;
  }
  // The seek leaves every port paused at the clock; they go on together.
  Seek(masterTime_);
  paused_ = false;
  host_.Trace("MAIN", "Pause", "Korv_Play_Pause(-1,0)");
  api_.Pause(-1, 0);
  StartTimer();
}

void TSyncPlay::FreezeCan(bool freeze) {
  if (!playbackOn_ || paused_) return;
  const char* call = freeze ? "Korv_Play_Pause(-1,1)" : "Korv_Play_Pause(-1,0)";
  if (freeze) host_.StopTimer();
  host_.Trace("MAIN", "FreezeCan", std::string(call) + " - begin");
  api_.Pause(-1, freeze ? 1 : 0);
  host_.Trace("MAIN", "FreezeCan", std::string(call) + " - end");
  if (!freeze) StartTimer();
}

void TSyncPlay::Stop() {
  if (!playbackOn_) return;
  host_.StopTimer();
  edgeSearch_ = 0;
  // A jump asked of this playback is not one of the next.
  askedSeek_.reset();
  askedSteps_ = 0;
  for (TCanal* channel : playChannels_) channel->UnpreparePlay();
  playChannels_.clear();
  masterTime_ = rangeStart_;
  playbackOn_ = false;
  paused_ = false;
  if (std::round(masterTime_) == 0 || masterTime_ < archiveStart_) masterTime_ = archiveStart_;
  host_.ShowPlayPosition();
}

void TSyncPlay::StartTimer() {
  if (host_.TimerRunning()) {
    host_.Trace("MAIN", "Timer", "ERROR - correct disable");
    host_.StopTimer();
  }
  host_.StartTimer(timerInterval_);
}

bool TSyncPlay::Slower() {
  if (speedFactor_ >= kSlowest) return false;
  api_.Slow(-1);
  SetSpeed(speedFactor_ * 2);
  return true;
}

bool TSyncPlay::Faster() {
  if (speedFactor_ <= kFastest) return false;
  api_.Fast(-1);
  SetSpeed(speedFactor_ / 2);
  return true;
}

void TSyncPlay::SetSpeed(double factor) {
  speedFactor_ = factor;
  timerInterval_ = static_cast<int32_t>(std::lround(factor * 1000));
  // The library keeps its own divisor within narrower limits than ours, so
  // every port is told the player's factor rather than left to drift.
  for (const TCanal* channel : playChannels_) {
    if (channel->Port() >= 0) api_.SetCurrentSpeed(channel->Port(), speedFactor_);
  }
}

}  // namespace veltro
