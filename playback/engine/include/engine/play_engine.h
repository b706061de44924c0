// PlayEngine: makes one opened archive file play. It owns the frame list,
// the port's playback thread with its millisecond clock and speed divisor,
// the client's notification settings (file-end and frame-ready messages,
// display callback) and the positioning by time, date and time, frame
// number, single steps and relative position, for every format version.
//
// The playback thread wakes every 30 ms and runs ClockStep(); a test builds
// the engine with EngineOptions::runThread false and calls ClockStep()
// itself after moving a platform::ManualClock.
//
// Thread-safety: every public operation may be called from any thread while
// the playback thread runs. Showing and positioning hold the list's
// ShowLock; then clockMutex_ pairs the pace with the clock, whose own lock
// is taken last. The display callback runs in the thread that shows the
// frame with BufferLock held and must not call back into the engine of the
// same port. Messages are posted, never sent. Destruction belongs to the
// owner and must not race other calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "archive/frame_list.h"
#include "engine/ahead_pictures.h"
#include "common/date_time.h"
#include "engine/clock_pace.h"
#include "engine/frame_positions.h"
#include "engine/play_clock.h"
#include "engine/playback_hooks.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace brisca {

// Speed divisor limits: Faster and Slower stop at 1/64 and 16; a divisor set
// directly is clamped to 1/64..64.
constexpr double kMinDivisor = 1.0 / 64.0;
constexpr double kMaxStepDivisor = 16.0;
constexpr double kMaxDivisor = 64.0;
// The clock step period of the playback thread.
constexpr uint32_t kClockStepMs = 30;
// Milliseconds from the tick count now to the next clock step (1 to
// kClockStepMs). Steps fall on multiples of kClockStepMs of the tick count,
// the same instants for every port, so ports whose clocks agree show the
// same frame whenever each of their threads was started.
constexpr uint32_t WaitForClockStep(uint32_t now) { return kClockStepMs - now % kClockStepMs; }
// The least a port lets the pace of the clocks played with it run past the
// time of the frame it shows: a step and a decode of as long.
constexpr int64_t kPaceLeadMs = 2 * kClockStepMs;

// How far back the key frame of a dependent H.264 frame without a usable
// reference is looked for.
constexpr int32_t kMaxChainWalk = 4096;

// Error codes the engine keeps in the list's LastError.
constexpr int32_t kErrPostFileEnd = 10;
constexpr int32_t kErrCallback = 11;
constexpr int32_t kErrGetDc = 14;
constexpr int32_t kErrSetWnd = 15;
constexpr int32_t kErrDraw = 17;
constexpr int32_t kErrDecode = 18;

// What the display callback receives: the picture in the buffer with its
// own sizes (bytes = width x height x bytesPerPixel).
struct DisplayFrame {
  int32_t port = 0;
  std::span<const uint8_t> picture;
  int32_t width = 0;
  int32_t height = 0;
  int32_t type = 0;
  platform::HWND window = nullptr;
};
using DisplayCallback = std::function<void(const DisplayFrame&)>;

struct EngineOptions {
  // Null: RawFrameHooks.
  std::shared_ptr<PlaybackHooks> hooks;
  // False: the clock exists but nothing steps it except ClockStep() (tests).
  bool runThread = true;
  // How the playback thread waits ms for its next step; empty: on its wake
  // event. A test gives a wait on its own clock.
  std::function<void(uint32_t ms)> waitForStep;
};

class PlayEngine {
 public:
  // REQUIRES: list not null. A list with Port >= 0 gets a clock (and, with
  // runThread, a playback thread); Port -1 is information only: no clock,
  // play time 0, the play and speed operations answer false. Frame 0 is
  // resolved at once: its field pair and (versions 0 to 2) its DifTime.
  explicit PlayEngine(std::unique_ptr<TFrameList> list, EngineOptions options = {});
  // Stops and joins the playback thread and has the hooks release what they
  // hold; a failing step is reported as a debug line ("TFrameList.Destroy n
  // ..."), and the next step runs.
  ~PlayEngine();
  PlayEngine(const PlayEngine&) = delete;
  PlayEngine& operator=(const PlayEngine&) = delete;

  TFrameList& List() { return *list_; }
  bool HasClock() const { return hasClock_; }
  PlaybackHooks& Hooks() { return *hooks_; }

  // --- Play control ---
  // Binds window (first call only), sets post mode, arms the frame-ready
  // message and starts the clock. False without clock.
  bool Play(platform::HWND window, bool postMode);
  // Stops the clock; the position stays. False without clock.
  bool Stop();
  // pause: stop clock and sound, and show the frame of the time the clock
  // stopped at; else restart the clock (and the sound on soundDevice when
  // soundDevice >= 0). False without clock.
  bool Pause(bool pause, int32_t soundDevice = -1);
  // The same, with the clock stopped or started as of moment (PaceMoment):
  // ports paused or resumed together by one call all take the call's
  // moment, however long each takes over its sound.
  bool Pause(bool pause, int32_t soundDevice, const ClockPace::Moment& moment);
  // Stops clock and sound as of moment as Pause does, leaving the picture
  // as it is: the caller positions the port next, or shows the frame of its
  // clock. False without clock.
  bool PauseToPosition(const ClockPace::Moment& moment);
  bool PauseToPosition() { return PauseToPosition(PaceMoment()); }
  // Shows the frame of the time the stopped clock stands at.
  void ShowFrameOfClock();
  // The paces of the play clocks now.
  static ClockPace::Moment PaceMoment();
  bool IsPlaying();
  // Draws the current picture in the caller's thread and re-arms the
  // frame-ready message. Before the file's first frame is due there is no
  // picture, and nothing is drawn.
  bool RefreshPlay();
  // Re-arms the frame-ready message (the client read the frame otherwise).
  void ArmPostFrame();

  // --- Notifications ---
  // window null: no message.
  void SetFileEndMsg(platform::HWND window, uint32_t message);
  void SetPostFrameMsg(platform::HWND window, uint32_t message);
  // An empty callback turns it off.
  void SetDisplayCallback(DisplayCallback callback);

  // --- Speed ---
  // The divisor: 1.0 normal, below 1 faster; 1.0 without clock.
  double GetSpeed();
  // Clamped to kMinDivisor..kMaxDivisor; NaN, infinite or not positive is
  // refused (false, unchanged). False without clock.
  bool SetSpeed(double divisor);
  // Halve / double the divisor; false (at the limit) when it had to be
  // limited to 1/64 / 16, and without clock.
  bool Faster();
  bool Slower();

  // --- Showing and positioning ---
  // Makes a frame current and shows it; an index outside the list is limited
  // to it and answers false. exact: decode even when the frame is current.
  bool ShowFrame(int32_t index, bool exact);
  // The frame to make current for a requested one (field pairing); sets
  // PairedFrame.
  int32_t PairFrame(int32_t index, bool exact);
  // Shows the frame due at play time ms and moves the clock there. False
  // for ms below 0.
  bool ShowFrameByTime(int64_t ms);
  // Shows the frame due at a date and time; t below 1.0 is a time of day on
  // the file's date. Refuses a value that is not finite.
  bool ShowFrameByDTime(TDateTime t);
  // Single steps; only with a stopped clock.
  bool StepForward(bool fullFrame);
  bool StepBack(bool fullFrame);
  // Relative position 0..1 (clamped; NaN refused).
  bool SetPlayPos(double position);
  void SetFullFrameMode(bool on);
  bool GetPictureSize(int32_t* width, int32_t* height);
  // The picture the last decode left. REQUIRES: the list's BufferLock held.
  DecodedPicture CurrentPicture() const { return picture_; }

  // --- Queries ---
  int32_t CurrentFrame() { return list_->CurrentFrame; }
  int32_t PairedFrame() { return list_->PairedFrame; }
  // The clock in ms; 0 without clock. Negative while frame 0 is awaited.
  int64_t PlayedMs();
  // Play position of the current frame (ms), low 32 bits as the client sees
  // it. At frame 0: minus frame 0's DifTime in versions 0 to 2 (the gap to
  // frame 1, plus the wait before frame 0 while the clock waits); in version
  // 3 minus the wait before frame 0, else 0.
  int32_t PlayedTime();
  // FirstFrameTime + the clock.
  TDateTime CurrentFrgTime();
  // Full date and time of the current frame (all versions).
  TDateTime CurrentFrameDateTime();
  // Play position of a frame in ms from frame 0 (-1 when unknown).
  int64_t FramePosition(int32_t index);
  // The frame ShowFrameByTime chooses for ms (before pairing), by cursor and
  // binary search; WalkFrameForTime walks from frame 0 as a reference.
  int32_t FrameForTime(int64_t ms);
  int32_t WalkFrameForTime(int64_t ms);
  int32_t LastError() { return list_->LastError; }

  // One step of the playback clock, as the thread runs it every 30 ms.
  void ClockStep();
  // Sets the clock (ms); no effect without clock.
  void SetPlayed(int64_t ms);

 private:

  void ThreadLoop();
  void StopThread();
  void SetPlaying(bool on) { SetPlaying(on, PaceMoment()); }
  void SetPlaying(bool on, const ClockPace::Moment& moment);
  // Stops the clock at the time it reached at moment; it is no longer paced.
  void StopClock(const ClockPace::Moment& moment);
  // The paced tick count of this port's clock now. REQUIRES: clockMutex_.
  uint32_t PacedNowLocked();
  // Sets the divisor, moving the clock to the pace of its new speed.
  void ChangeDivisor(double divisor);
  // How far the pace may run past the start of the step that showed the
  // current frame at play time played; nullopt when the frame bounds
  // nothing (the last frame). REQUIRES: ShowLock held.
  std::optional<int64_t> PaceAhead(int64_t played);
  // Versions 0 to 2: frame 0's DifTime = the gap to frame 1 + waitMs.
  void KeepFrameZeroDifTime(int64_t waitMs);
  // Play position of a time of day in a file without a date.
  int64_t PositionOfTimeOfDay(TDateTime timeOfDay);
  bool ShowFrameInternal(int32_t index, bool exact, bool moveClock);
  bool ShowFrameByTimeInternal(int64_t ms, bool moveClock);
  bool ShowByDTimeV02(TDateTime t);
  bool ShowByDTimeV3(TDateTime t);
  // The key frame a dependent H.264 frame is decoded from, or -1 when none
  // can be told.
  int32_t KeyFrameOf(int32_t index, const TFrameInfo& info);
  // The first frame to decode to show a dependent H.264 frame; -1 when no
  // picture of it can be made.
  int32_t ChainStart(int32_t index, const TFrameInfo& info);
  // Decodes frames from..to in order, keeping LastDecoded and LastKeyFrame,
  // and shows the picture of to: CurrentFrame becomes to together with its
  // picture. When a frame of the chain gives no picture of its own (or from
  // is -1) the decoder forgets its references and to is shown without a
  // picture. Whether to has its picture.
  bool DecodeChain(int32_t from, int32_t to);
  // Decodes index, and before it the frames of its chain, by the chain rules
  // of DecodeChain, and shows it: with its picture, or none. Whether it has
  // its picture.
  bool DecodeToShow(int32_t index);
  // The frame due before the first frame k reaching a time (-1: none).
  int32_t FrameBeforeReaching(int32_t k);
  void NotifyFrame();
  // kShow: a decoded picture becomes the one windows show, and its frame
  // CurrentFrame; kKeep: it stays in the decode buffers (a frame of a chain
  // decoded on the way to the one asked); kAhead: it waits among the
  // pictures decoded ahead to be shown when its time comes.
  enum class Publish { kShow, kKeep, kAhead };
  // Frame k was decoded: the decoder holds it (and its chain when a key frame).
  void NoteDecoded(int32_t k, const TFrameInfo& info);
  // Whether a clock step of a port searching faster than double speed, on
  // its way to frame to, stops at info's frame and shows it: a key frame
  // when the step before overran its period, any frame once this step
  // overran and the clock left to's chain. Decoding on would only leave
  // the window further behind. REQUIRES: ShowLock held.
  bool SearchStopsAt(const TFrameInfo& info, int32_t to);
  // The chain breaks at frame k, which gave no picture of its own.
  void BreakChainAt(int32_t k, const TFrameInfo& info);
  // Decodes the frames after the one shown and those waiting, while they
  // are the next the decoder takes, there is room among the pictures
  // waiting and the tick count has not reached until. REQUIRES: ShowLock
  // held.
  void DecodeAhead(uint32_t until);
  // Whether index was decoded ahead and its picture waits.
  bool Ready(int32_t index) const { return ahead_.Has(index); }
  // Shows the picture of index decoded ahead. REQUIRES: Ready(index).
  void ShowReady(int32_t index);
  // The picture in the decode buffers becomes the one shown, of frame.
  void ShowPicture(int32_t frame, const DecodedPicture& picture);
  // Decodes info's frame; false when it gives no picture of its own.
  bool DecodeCurrent(const TFrameInfo& info, Publish publish);
  // Whether index is the H.264 frame the decoder took last and its picture
  // the one shown. REQUIRES: ShowLock held.
  bool Holds(int32_t index) const;
  // Makes frame current with no picture: windows show their empty
  // background, never a picture of another time under its number. The
  // decoder keeps what it holds: a frame it took is decoded again only from
  // its key frame (see Holds).
  void ShowNoPicture(int32_t frame);
  // Positioned before the file's first frame, the clock counting down to it.
  bool AwaitingFirstFrame();
  // Draws nothing (and succeeds) while the first frame is awaited.
  bool DrawCurrent();
  int32_t FrameCountNow();

  std::unique_ptr<TFrameList> list_;
  std::shared_ptr<PlaybackHooks> hooks_;
  const bool hasClock_;
  // Pairs each reading of the pace with the clock operation it is for, so
  // that the clock never counts a time of another speed's pace.
  std::mutex clockMutex_;
  PlayClock clock_;
  std::unique_ptr<FramePositions> positions_;

  std::mutex notifyMutex_;  // guards the windows, message numbers and callback
  platform::HWND wnd_ = nullptr;
  platform::HWND fileEndWnd_ = nullptr;
  platform::HWND postFrameWnd_ = nullptr;
  DisplayCallback displayCallback_;

  DecodedPicture picture_;  // the shown picture's; written under DecodeLock and BufferLock
  // The pictures decoded ahead; under ShowLock.
  AheadPictures ahead_;
  int32_t pictureless_ = -1;  // the frame shown without a picture, or -1
  // The current frame was chosen by number or step, not by the clock's
  // time: a clock restarted starts from the frame's position. Under ShowLock.
  bool restartAtFrame_ = false;
  // The tick count the running clock step of an unpaced port began at,
  // and whether the step before overran its period; under ShowLock.
  std::optional<uint32_t> searchStepStart_;
  bool searchLate_ = false;
  // The H.264 chain that gives no pictures: from brokenFrom_ on, the frames
  // of key frame brokenKey_, until that key frame gives its picture again.
  int32_t brokenKey_ = -1;
  int32_t brokenFrom_ = -1;

  std::function<void(uint32_t)> waitForStep_;
  platform::Event wakeEvent_{false, false};
  std::atomic<bool> stopRequested_{false};
  std::unique_ptr<platform::Thread> thread_;
};

}  // namespace brisca
