// The master clock of synchronous playback: it starts the channels in play
// together, moves the clock to the latest time any of them has reached,
// moves every port over a gap in the archive, and pauses, seeks and stops
// all of them at once. The main window owns the playback timer and calls
// Tick when it fires; the clock itself knows no timer and no GUI.
//
// REQUIRES: external synchronization (the GUI thread). Non-copyable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "veltro/canal.h"
#include "veltro/playback_library.h"

namespace veltro {

// What the clock reaches outside itself: the main window's playback timer,
// its debug window and its position display.
class ISyncPlayHost {
 public:
  virtual ~ISyncPlayHost() = default;
  virtual bool TimerRunning() const = 0;
  virtual void StartTimer(int32_t intervalMs) = 0;
  virtual void StopTimer() = 0;
  // One "%s - %s - %s" line for the debug window.
  virtual void Trace(std::string_view unit, std::string_view step, std::string_view text) = 0;
  // A seek begins: the window says at once that the position is being set,
  // before the channels take their time over it.
  virtual void ShowSeekStarted() = 0;
  // The clock moved; the window shows MasterTime.
  virtual void ShowPlayPosition() = 0;
  // A message box with that text.
  virtual void ShowError(std::string_view text) = 0;
  // Starts the search for recorded fragments before (-1) or after (+1) the
  // play range. The search answers later: once its answer has placed the
  // diagram's window, the host calls EdgeSearchDone with that window, which
  // may happen before this returns. False when no search was started.
  virtual bool SearchFromEdge(int32_t direction) = 0;
  // A jump was asked from input: call MakeAskedJump once the input already
  // waiting has been handled (a call posted behind it), once for any
  // number of asks before it runs.
  virtual void MakeAskedJumpLater() = 0;
};

// Counts over the channels in play at one tick.
struct TChannelStats {
  int32_t Playing = 0;
  TDateTime Latest = 0;  // 0 when no channel has a time
  int32_t SpreadMs = 0;  // between the latest and the earliest channel time
};

// The speed as the play bar shows it: "2:1" for half speed, "1:2" for double.
std::string SpeedCaption(double speedFactor);

class TSyncPlay {
 public:
  TSyncPlay(const PlaybackApi& api, ISyncPlayHost& host);
  TSyncPlay(const TSyncPlay&) = delete;
  TSyncPlay& operator=(const TSyncPlay&) = delete;

  void SetArchiveRange(TDateTime start, TDateTime end);
  // Prepares the channels (their windows already attached), positions
  // every one at rangeStart, starts them and arms the timer. The channels
  // are not owned and must outlive Stop.
  void StartPlay(std::vector<TCanal*> channels, TDateTime rangeStart, TDateTime rangeEnd);
  // The timer's handler: moves the clock, stops at the range end (or
  // starts over with Cycle) and re-arms the timer unless stopped or paused.
  // An error on the way is shown and leaves the timer off.
  void Tick();
  // Moves the clock to the latest channel time, or over a gap when no
  // channel had a time at the last step: one step of Tick, without the
  // range end and the timer.
  void Synchro();
  // Positions every channel at t; nothing unless playing, nor while an
  // edge search is pending (its answer seeks).
  void Seek(TDateTime t);
  // Pauses every port, or seeks to the clock and resumes; nothing unless
  // playing. The channels are without ports while an edge search is
  // pending: it stays paused until the answer.
  void SetPaused(bool paused);
  // Stops the timer and pauses every port while a fragment end is handled,
  // or the reverse; nothing unless playing and not paused.
  void FreezeCan(bool freeze);
  // Stops and unprepares every channel; the clock goes back to the range start.
  void Stop();
  // aPrev and aNext on the channel at slot. Playing: the neighbouring
  // fragment of that channel, and every channel follows it there. Paused:
  // a frame step of that channel, the others follow its frame; at the play
  // range's edge the range starts over (Cycle) or the neighbouring
  // recording is searched for. Nothing unless playing or while that search
  // is pending.
  void Prev(int32_t slot) { StepOrMove(slot, -1); }
  void Next(int32_t slot) { StepOrMove(slot, +1); }
  // Jumps asked from input (a click on the diagram, Prev or Next and their
  // held keys) wait for the input already queued: a seek asked while
  // another waits supersedes it, only the newest target counts, and the
  // steps asked meanwhile add up to one move of that many frames (or
  // fragments). Nothing moves until MakeAskedJump.
  void AskSeek(TDateTime t);
  void AskStep(int32_t slot, int32_t direction);
  // Makes what was asked, the seek before the steps; nothing when nothing
  // was asked.
  void MakeAskedJump();
  // A jump was asked and MakeAskedJump has not run since.
  bool JumpAsked() const { return jumpAsked_; }
  // The edge search's answer placed the window [start, end] (the old one
  // when nothing was found): the channels are prepared again and the clock
  // goes to the edge it came from. Nothing unless a search of Prev/Next is
  // pending.
  void EdgeSearchDone(TDateTime start, TDateTime end);
  bool EdgeSearchPending() const { return edgeSearch_ != 0; }
  // Halve or double the speed within 1/64..64; false at the limit.
  bool Slower();
  bool Faster();

  TChannelStats ChannelStats() const;
  // The latest channel time now, or the master time when none has a time.
  TDateTime RunningTime() const;
  // The earliest time at which a channel's current fragment has a picture;
  // 0 when no channel plays.
  TDateTime EarliestFragmentStart() const;

  bool PlaybackOn() const { return playbackOn_; }
  bool Paused() const { return paused_; }
  bool ShiftPending() const { return shiftPending_; }
  bool Cycle() const { return cycle_; }
  void SetCycle(bool cycle) { cycle_ = cycle; }
  TDateTime MasterTime() const { return masterTime_; }
  double SpeedFactor() const { return speedFactor_; }
  int32_t TimerInterval() const { return timerInterval_; }
  TDateTime RangeStart() const { return rangeStart_; }
  TDateTime RangeEnd() const { return rangeEnd_; }
  const std::vector<TCanal*>& PlayChannels() const { return playChannels_; }

 private:
  void TickGuarded();
  // count steps or fragment moves, their sign the direction.
  void StepOrMove(int32_t slot, int32_t count);
  void MoveFragment(TCanal& active, int32_t count);
  void StepFrame(TCanal& active, int32_t count);
  void AskJump();
  // A step back within the active channel's file as one positioning of
  // every port; false when the channel's own step must go there.
  bool StepBackTogether(TCanal& active, int32_t frames);
  // The others follow the active channel's frame at the master time.
  void FollowStep(TCanal& active);
  void LeaveAtEdge(int32_t direction);
  void MakeShift();
  // Every port at t at once; false when the library refused.
  bool PositionAll(TDateTime t);
  // The clock never leaves the play range.
  TDateTime InRange(TDateTime t) const;
  // Starts every channel in play at t: ports prepared paused, positioned
  // together, then resumed together unless paused. A stepped channel is
  // put back on its frame rather than left at t.
  void StartChannels(TDateTime t, const TCanal* stepped = nullptr);
  void StartTimer();
  void SetSpeed(double factor);

  const PlaybackApi& api_;
  ISyncPlayHost& host_;
  bool playbackOn_ = false;
  bool paused_ = false;
  bool cycle_ = false;
  bool shiftPending_ = false;
  int32_t edgeSearch_ = 0;  // direction of the pending edge search, 0 when none
  bool jumpAsked_ = false;
  std::optional<TDateTime> askedSeek_;
  int32_t askedSteps_ = 0;  // signed: back below 0
  int32_t askedSlot_ = -1;
  double speedFactor_ = 1.0;
  int32_t timerInterval_ = 1000;
  std::vector<TCanal*> playChannels_;
  TDateTime archiveStart_ = 0;
  TDateTime archiveEnd_ = 0;
  TDateTime rangeStart_ = 0;
  TDateTime rangeEnd_ = 0;
  TDateTime masterTime_ = 0;
};

}  // namespace veltro
