#include "engine/play_engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "archive/debug_line_sink.h"
#include "archive/frame_list_v3.h"
#include "archive/whole_ms.h"
#include "diagnostics/diag_bridge.h"
#include "engine/clock_pace.h"
#include "platform/clock.h"

namespace brisca {
namespace {

constexpr int64_t kSkipGapMs = 2000;
constexpr int64_t kFieldGapMs = 20;

// The two fields of one picture: a before b by exactly 20 whole ms.
bool FieldsPair(const TFrameInfo& before, const TFrameInfo& after) {
  if (!(after.Time > before.Time)) return false;
  return WholeMsBetween(after.Time, before.Time) == kFieldGapMs;
}

void ReportFreeingFailure(const char* line, const char* message) noexcept {
  try {
    EmitDebugLine(std::string(line) + message);
  } catch (...) {
    // Out of memory while closing: the line is lost, the closing goes on.
  }
}

// Marks the clock step of an unpaced port while it runs, and tells the
// next whether it overran its period.
class SearchStepScope {
 public:
  SearchStepScope(std::optional<uint32_t>& start, bool& late, bool search) : start_(start), late_(late) {
    if (search) {
      start_ = platform::GetTickCount();
    } else {
      late_ = false;
    }
  }
  ~SearchStepScope() {
    if (start_) late_ = platform::GetTickCount() - *start_ >= kClockStepMs;
    start_.reset();
  }
  SearchStepScope(const SearchStepScope&) = delete;
  SearchStepScope& operator=(const SearchStepScope&) = delete;

 private:
  std::optional<uint32_t>& start_;
  bool& late_;
};

// One step of freeing a file: a failure is reported as a debug line and the
// next step runs.
template <class Step>
void FreeingStep(const char* line, Step&& step) noexcept {
  try {
    step();
  } catch (const std::exception& error) {
    ReportFreeingFailure(line, error.what());
  } catch (...) {
    ReportFreeingFailure(line, "");
  }
}

// Nearest whole number, halves to even.
int64_t RoundHalfEven(double x) {
  const double down = std::floor(x);
  const double diff = x - down;
  auto r = static_cast<int64_t>(down);
  if (diff > 0.5 || (diff == 0.5 && (r % 2) != 0)) ++r;
  return r;
}

}  // namespace

PlayEngine::PlayEngine(std::unique_ptr<TFrameList> list, EngineOptions options)
    : list_(std::move(list)),
      hooks_(options.hooks ? std::move(options.hooks) : std::make_shared<RawFrameHooks>()),
      hasClock_(list_->Port >= 0),
      positions_(std::make_unique<FramePositions>(*list_)),
      waitForStep_(std::move(options.waitForStep)) {
  // A single step from frame 0 moves by two only when frame 0 has a pair.
  list_->PairedFrame = -1;
  if (list_->HasFrames()) {
    platform::CriticalSectionLock show(list_->ShowLock);
    PairFrame(0, true);
    KeepFrameZeroDifTime(0);
  }
  if (hasClock_ && options.runThread) {
    thread_ = std::make_unique<platform::Thread>([this] { ThreadLoop(); }, "Brisca play " + std::to_string(list_->Port));
    thread_->resume();
  }
}

PlayEngine::~PlayEngine() {
  const bool v3 = list_->Version == 3;
  FreeingStep(v3 ? "TFrameList_v3.Destroy 1 " : "TFrameList.Destroy 1 ", [this] { StopThread(); });
  if (v3) FreeingStep("TFrameList_v3.Destroy 2 ", [this] { hooks_->StopSound(*list_); });
  FreeingStep("TFrameList.Destroy 2 ", [this] { hooks_->Release(*list_); });
}

void PlayEngine::StopThread() {
  stopRequested_ = true;
  StopClock(PaceMoment());
  wakeEvent_.set();
  if (thread_) thread_->join(platform::kInfinite);
  ClockPace::Shared().ForgetWake(&wakeEvent_);
}

void PlayEngine::ThreadLoop() {
  CreateDiagExceptionFilter();
  SetDiagExceptionsFilter();
  uint32_t next = platform::GetTickCount();
  next += WaitForClockStep(next);
  while (!stopRequested_) {
    thread_->setPriority(platform::ThreadPriority::TimeCritical);
    // The step instant after the last step began; one already past (a step
    // that woke late or ran long) is taken at once: the frame it showed is
    // already late, and the pace may wait for this port.
    const uint32_t now = platform::GetTickCount();
    const uint32_t wait = static_cast<int32_t>(next - now) > 0 ? next - now : 0;
    if (waitForStep_) {
      waitForStep_(wait);
    } else {
      wakeEvent_.wait(wait);
    }
    thread_->setPriority(platform::ThreadPriority::Normal);
    if (stopRequested_) break;
    const uint32_t start = platform::GetTickCount();
    next = start + WaitForClockStep(start);
    try {
      ClockStep();
    } catch (const std::exception& e) {
      DiagOutputLine(e.what());
    }
  }
  DeleteDiagExceptionFilter();
}

int32_t PlayEngine::FrameCountNow() { return list_->ListCount(); }

// ---------------------------------------------------------------- clock

void PlayEngine::ClockStep() {
  if (!hasClock_) return;
  ClockPace& pace = ClockPace::Shared();
  const uint32_t start = platform::GetTickCount();
  try {
    platform::CriticalSectionLock show(list_->ShowLock);
    const SearchStepScope search(searchStepStart_, searchLate_, !ClockPace::Paced(clock_.Divisor()));
    // Read under the lock that positioning holds, so that the clock is
    // never stepped to a time before the one it was just set at.
    std::optional<int64_t> played;
    {
      std::lock_guard lock(clockMutex_);
      played = clock_.Step(pace.BeginStep(this, clock_.Divisor()));
    }
    std::optional<int64_t> ahead;
    // Below 0 the clock counts the wait for frame 0 down; nothing is shown.
    if (played && *played >= 0) {
      ShowFrameByTimeInternal(*played, false);
      ahead = PaceAhead(*played);
    } else if (played && list_->CurrentFrame == 0) {
      KeepFrameZeroDifTime(-*played);
    }
    if (played) hooks_->PlaySoundByTime(*list_, *played, clock_.Divisor());
    // The frame is shown: the ports paced with this one may run on.
    pace.Shown(this, ahead);
    // The step waits for the time of its next frame, the pace maybe held by
    // a port that is behind: the next pictures are decoded meanwhile, until
    // the next step is due, so that the processors work while the slowest
    // port decodes.
    if (played && *played >= 0 && ClockPace::Paced(clock_.Divisor())) DecodeAhead(start + WaitForClockStep(start));
    pace.EndStep(this, ahead);
  } catch (...) {
    pace.EndStep(this, std::nullopt);
    throw;
  }
}

std::optional<int64_t> PlayEngine::PaceAhead(int64_t played) {
  // The pace may run until the other ports show frames two of this port's
  // frames after the one it shows, and at least a step and a decode on.
  const int32_t current = list_->CurrentFrame;
  const int32_t last = std::max<int32_t>(current, list_->PairedFrame);
  if (last + 1 >= FrameCountNow()) return std::nullopt;
  const auto position = positions_->Position(current);
  const auto next = positions_->Position(last + 1);
  if (!position || !next || *next <= *position) return std::nullopt;
  const double divisor = clock_.Divisor();
  const double behind = static_cast<double>(std::max<int64_t>(played - *position, 0)) * divisor;
  const double frame = static_cast<double>(*next - *position) * divisor;
  return static_cast<int64_t>(std::floor(std::max(2 * frame, double{kPaceLeadMs}) - 1 - behind));
}

void PlayEngine::SetPlayed(int64_t ms) {
  if (!hasClock_) return;
  std::lock_guard lock(clockMutex_);
  clock_.SetPlayed(ms, PacedNowLocked());
}

uint32_t PlayEngine::PacedNowLocked() { return ClockPace::Shared().Now(clock_.Divisor()); }

ClockPace::Moment PlayEngine::PaceMoment() { return ClockPace::Shared().Snapshot(); }

void PlayEngine::StopClock(const ClockPace::Moment& moment) {
  std::lock_guard lock(clockMutex_);
  clock_.Stop(ClockPace::At(moment, clock_.Divisor()));
  // After the clock stopped: a step that ends now holds the pace no more.
  ClockPace::Shared().Leave(this);
}

int64_t PlayEngine::PlayedMs() { return hasClock_ ? clock_.Played() : 0; }

void PlayEngine::SetPlaying(bool on, const ClockPace::Moment& moment) {
  if (!on) {
    StopClock(moment);
    return;
  }
  // A clock that stopped on the frame it had chosen goes on from where it
  // stood, as the other ports' clocks do: a pause adds no offset between
  // them. A frame chosen by number or step while it stood brings it to
  // that frame's position (a clock waiting for frame 0 goes on waiting).
  // As of the time asked, not of the lock: a port whose thread is still
  // showing a frame starts as of the same moment as the ports resumed with it.
  platform::CriticalSectionLock show(list_->ShowLock);
  int64_t from = 0;
  if (!restartAtFrame_) {
    from = clock_.Played();
  } else if (const int32_t current = list_->CurrentFrame; current > 0) {
    from = positions_->Position(current).value_or(0);
  }
  std::lock_guard lock(clockMutex_);
  const double divisor = clock_.Divisor();
  ClockPace::Shared().Join(this, divisor);
  clock_.Start(ClockPace::At(moment, divisor), from);
}

bool PlayEngine::IsPlaying() { return hasClock_ && clock_.Playing(); }

int32_t PlayEngine::PlayedTime() {
  const int32_t current = list_->CurrentFrame;
  // Without the show lock: a client asks for this before drawing each frame,
  // and must not wait for the decode of the next one.
  if (current > 0) return static_cast<int32_t>(positions_->Position(current).value_or(0));
  if (list_->Version != 3) {
    const auto first = list_->FrameAt(0);
    return first ? -std::max(first->DifTime, 0) : 0;
  }
  // At frame 0: minus the wait left before it is due.
  const int64_t played = PlayedMs();
  return played < 0 ? static_cast<int32_t>(std::max<int64_t>(played, INT32_MIN)) : 0;
}

TDateTime PlayEngine::CurrentFrgTime() {
  return list_->FirstFrameTime + static_cast<double>(PlayedMs()) / 86'400'000.0;
}

TDateTime PlayEngine::CurrentFrameDateTime() {
  const TFrameInfo info = list_->GetFrameInfo(list_->CurrentFrame);
  if (info.Index < 0) return 0;
  if (list_->Version == 3) return info.Time;
  // Versions 0 to 2 keep times of day; the file's date completes them, and
  // a time before the first frame's lies after midnight.
  const double day = std::floor(list_->FileDate);
  return day + info.Time + (info.Time < list_->FirstFrameTime ? 1.0 : 0.0);
}

// ---------------------------------------------------------------- speed

double PlayEngine::GetSpeed() { return hasClock_ ? clock_.Divisor() : 1.0; }

bool PlayEngine::SetSpeed(double divisor) {
  if (!hasClock_ || !std::isfinite(divisor) || divisor <= 0) return false;
  ChangeDivisor(std::clamp(divisor, kMinDivisor, kMaxDivisor));
  return true;
}

void PlayEngine::ChangeDivisor(double divisor) {
  std::lock_guard lock(clockMutex_);
  const uint32_t before = PacedNowLocked();
  // A running clock goes over to the pace of the ports at its new speed.
  ClockPace& pace = ClockPace::Shared();
  const uint32_t after = clock_.Playing() ? pace.Join(this, divisor) : pace.Now(divisor);
  clock_.SetDivisor(divisor, before, after);
}

bool PlayEngine::Faster() {
  if (!hasClock_) return false;
  double divisor = clock_.Divisor() * 0.5;
  const bool within = divisor >= kMinDivisor;
  if (!within) divisor = kMinDivisor;
  ChangeDivisor(divisor);
  return within;
}

bool PlayEngine::Slower() {
  if (!hasClock_) return false;
  double divisor = clock_.Divisor() * 2.0;
  const bool within = divisor <= kMaxStepDivisor;
  if (!within) divisor = kMaxStepDivisor;
  ChangeDivisor(divisor);
  return within;
}

// ---------------------------------------------------------------- play control

bool PlayEngine::Play(platform::HWND window, bool postMode) {
  list_->PostMode = postMode;
  list_->PostFrameArmed = true;
  if (!hasClock_) return false;
  try {
    SetPlaying(false);
    {
      std::lock_guard lock(notifyMutex_);
      if (wnd_ == nullptr) wnd_ = window;
    }
    if (const int32_t code = hooks_->BindWindow(*list_, window); code != 0) list_->LastError = code;
    SetPlaying(true);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool PlayEngine::Stop() {
  if (!hasClock_) return false;
  SetPlaying(false);
  return true;
}

bool PlayEngine::Pause(bool pause, int32_t soundDevice) { return Pause(pause, soundDevice, PaceMoment()); }

bool PlayEngine::Pause(bool pause, int32_t soundDevice, const ClockPace::Moment& moment) {
  if (!hasClock_) return false;
  if (pause) {
    const bool wasPlaying = IsPlaying();
    PauseToPosition(moment);
    if (wasPlaying) ShowFrameOfClock();
  } else {
    SetPlaying(true, moment);
    if (list_->SoundWanted && soundDevice >= 0) hooks_->PlaySound(*list_, soundDevice);
  }
  return true;
}

bool PlayEngine::PauseToPosition(const ClockPace::Moment& moment) {
  if (!hasClock_) return false;
  SetPlaying(false, moment);
  hooks_->StopSound(*list_);
  return true;
}

void PlayEngine::ShowFrameOfClock() {
  // The clock stopped past the frame its last step showed: the picture
  // becomes the one of the time shown, so that a still or an export taken
  // now is of that time.
  platform::CriticalSectionLock show(list_->ShowLock);
  if (const int64_t played = PlayedMs(); hasClock_ && played >= 0 && !IsPlaying()) {
    ShowFrameByTimeInternal(played, false);
  }
}

bool PlayEngine::RefreshPlay() {
  list_->PostFrameArmed = true;
  try {
    return DrawCurrent();
  } catch (const std::exception& e) {
    DiagOutputLine(e.what());
    return false;
  }
}

void PlayEngine::ArmPostFrame() { list_->PostFrameArmed = true; }

void PlayEngine::SetFileEndMsg(platform::HWND window, uint32_t message) {
  std::lock_guard lock(notifyMutex_);
  fileEndWnd_ = window;
  list_->FileEndMsgNo = message;
}

void PlayEngine::SetPostFrameMsg(platform::HWND window, uint32_t message) {
  std::lock_guard lock(notifyMutex_);
  postFrameWnd_ = window;
  list_->PostFrameMsgNo = message;
}

void PlayEngine::SetDisplayCallback(DisplayCallback callback) {
  std::lock_guard lock(notifyMutex_);
  displayCallback_ = std::move(callback);
}

// ---------------------------------------------------------------- showing

int32_t PlayEngine::KeyFrameOf(int32_t index, const TFrameInfo& info) {
  const int32_t ref = info.RefIndex;
  if (ref >= 0 && ref < index && list_->GetFrameInfo(ref).Type == 17) return ref;
  // The reference is missing (joined files write -1) or names no key frame
  // (an index rebuilt after a record was lost shifts every later frame):
  // the nearest key frame before is the frame's own only when every frame
  // between names what it names, so that no group boundary lies between.
  for (int32_t k = index - 1; k >= 0 && index - k <= kMaxChainWalk; --k) {
    const TFrameInfo before = list_->GetFrameInfo(k);
    if (before.Index != k) return -1;
    if (before.Type == 17) return k;
    if (before.Type != 16 || before.RefIndex != ref) return -1;
  }
  return -1;
}

int32_t PlayEngine::PairFrame(int32_t index, bool /*exact*/) {
  platform::CriticalSectionLock pair(list_->PairLock);
  const TFrameInfo info = list_->GetFrameInfo(index);
  if (info.Index < 0) return 0;
  index = info.Index;
  // A dependent H.264 frame is itself the frame to show: showing decodes its
  // chain up to it.
  if (info.Type == 16) return index;
  const TFrameInfo prev = list_->GetFrameInfo(index - 1);
  const TFrameInfo next = list_->GetFrameInfo(index + 1);
  const bool havePrev = prev.Index >= 0 && prev.Index != index;
  const bool haveNext = next.Index >= 0 && next.Index != index;
  if (info.Odd == 1) {
    if (havePrev && prev.Odd == 0 && FieldsPair(prev, info)) {
      list_->PairedFrame = index;
      return prev.Index;
    }
    if (haveNext && next.Odd == 0 && FieldsPair(info, next)) {
      list_->PairedFrame = index;
      return next.Index;
    }
    list_->PairedFrame = -1;
    return index;
  }
  if (haveNext && next.Odd == 1 && FieldsPair(info, next)) {
    list_->PairedFrame = next.Index;
  } else if (havePrev && prev.Odd == 1 && FieldsPair(prev, info)) {
    list_->PairedFrame = prev.Index;
  } else {
    list_->PairedFrame = -1;
  }
  return index;
}

int32_t PlayEngine::ChainStart(int32_t index, const TFrameInfo& info) {
  DIAG_ASSERT(info.SIdx == -1);
  const int32_t key = KeyFrameOf(index, info);
  if (key < 0 || (key == brokenKey_ && index >= brokenFrom_)) return -1;
  if (Holds(index) || Ready(index)) return index;
  // The decoder holds the pictures from the frame's key frame up to the last
  // decoded one: decoding goes on from the frame after it. Otherwise it
  // starts again at the key frame (also when the target lies behind, and
  // when it is the last decoded frame whose picture is no longer shown: fed
  // again, it would be decoded onto itself).
  const int32_t lastDecoded = list_->LastDecoded;
  const bool onItsChain = list_->LastKeyFrame == key && lastDecoded >= key && lastDecoded < index;
  return onItsChain ? lastDecoded + 1 : key;
}

bool PlayEngine::DecodeChain(int32_t from, int32_t to) {
  if (from == to && Ready(to) && list_->PairedFrame < 0) {
    ShowReady(to);
    return true;
  }
  if (from < 0) {
    ShowNoPicture(to);
    return false;
  }
  if (from != list_->LastDecoded + 1 && !Holds(from) && list_->GetFrameInfo(from).Type == 17) {
    // A jump to a key frame, or a key frame asked again without its picture:
    // nothing the decoder holds belongs to its chain.
    platform::CriticalSectionLock decode(list_->DecodeLock);
    hooks_->ForgetReferences(*list_);
  }
  for (int32_t k = from; k <= to; ++k) {
    const TFrameInfo info = list_->GetFrameInfo(k);
    if (k < to && SearchStopsAt(info, to)) to = k;
    if (!DecodeCurrent(info, k == to ? Publish::kShow : Publish::kKeep)) {
      BreakChainAt(k, info);
      ShowNoPicture(to);
      return false;
    }
    NoteDecoded(k, info);
  }
  return true;
}

void PlayEngine::NoteDecoded(int32_t k, const TFrameInfo& info) {
  if (info.Type == 17) {
    list_->LastKeyFrame = k;
    // Its chain broke on what the decoder lacked then: it is decoded again.
    if (k == brokenKey_) brokenKey_ = brokenFrom_ = -1;
  }
  list_->LastDecoded = k;
}

bool PlayEngine::SearchStopsAt(const TFrameInfo& info, int32_t to) {
  if (!searchStepStart_) return false;
  // Already behind, a port starting a chain afresh shows its key frame:
  // one decode instead of the chain up to the frame due.
  if (searchLate_ && info.Type == 17) return true;
  // A machine that keeps up finishes its steps within the period: they
  // show the frame due as ever.
  if (platform::GetTickCount() - *searchStepStart_ < kClockStepMs) return false;
  std::optional<int64_t> played;
  {
    std::lock_guard lock(clockMutex_);
    played = clock_.Step(PacedNowLocked());
  }
  if (!played) return false;
  const int32_t due = FrameForTime(*played);
  if (due <= to) return false;
  const TFrameInfo dueInfo = list_->GetFrameInfo(due);
  return dueInfo.Type != 16 || KeyFrameOf(due, dueInfo) != KeyFrameOf(to, list_->GetFrameInfo(to));
}

void PlayEngine::BreakChainAt(int32_t k, const TFrameInfo& info) {
  // The frames after it would be decoded onto references that are not
  // theirs: the chain gives no picture from here to its next key frame.
  {
    platform::CriticalSectionLock decode(list_->DecodeLock);
    hooks_->ForgetReferences(*list_);
    list_->LastDecoded = -1;
    list_->LastKeyFrame = -1;
  }
  if (info.Type == 16 || info.Type == 17) {
    brokenKey_ = info.Type == 17 ? k : KeyFrameOf(k, info);
    brokenFrom_ = k;
  }
}

void PlayEngine::DecodeAhead(uint32_t until) {
  // Only H.264 frames that follow the one shown on the chain the decoder
  // holds, or start the next chain, and pair with no field: the port decodes
  // them on its way to any later frame.
  if (list_->PairedFrame >= 0) return;
  int32_t last = ahead_.Last();
  if (last < 0) {
    if (!Holds(list_->CurrentFrame)) return;
    last = list_->CurrentFrame;
  }
  // An export decoding on the list, or any other decode, leaves the decoder
  // at another frame: the chain is taken up again by the next step's decode.
  while (!ahead_.Full() && list_->LastDecoded == last && static_cast<int32_t>(until - platform::GetTickCount()) > 0) {
    const int32_t next = last + 1;
    if (next >= FrameCountNow()) return;
    const TFrameInfo info = list_->GetFrameInfo(next);
    if (info.Index != next) return;
    if (info.Type == 17) {
      const TFrameInfo before = list_->GetFrameInfo(last);
      const TFrameInfo after = list_->GetFrameInfo(next + 1);
      if (info.Odd != 0 || before.Odd == 1 || (after.Index == next + 1 && after.Odd == 1)) return;
    } else if (info.Type != 16 || ChainStart(next, info) != next) {
      return;
    }
    struct AheadSlot {
      ClockPace& pace;
      ~AheadSlot() { pace.EndDecodeAhead(); }
    };
    // Refused, a port with a thread of its own tries again as soon as a
    // processor is free.
    if (!ClockPace::Shared().BeginDecodeAhead(thread_ && !waitForStep_ ? &wakeEvent_ : nullptr)) return;
    bool decoded;
    {
      const AheadSlot slot{ClockPace::Shared()};
      decoded = DecodeCurrent(info, Publish::kAhead);
    }
    if (!decoded) {
      BreakChainAt(next, info);
      return;
    }
    NoteDecoded(next, info);
    last = next;
  }
}

bool PlayEngine::DecodeToShow(int32_t index) {
  // A dependent H.264 frame is reached by decoding, without drawing, the
  // frames of its chain before it; the target is decoded last and shown.
  const TFrameInfo info = list_->GetFrameInfo(index);
  return DecodeChain(info.Type == 16 ? ChainStart(index, info) : index, index);
}

bool PlayEngine::DecodeCurrent(const TFrameInfo& info, Publish publish) {
  platform::CriticalSectionLock decode(list_->DecodeLock);
  // Feeding the frame again would decode it onto itself.
  if ((info.Type == 16 || info.Type == 17) && Holds(info.Index)) return true;
  // The decoder leaves the chain the pictures waiting were decoded on.
  if (publish != Publish::kAhead) ahead_.Clear();
  DecodedPicture picture;
  const bool decoded = hooks_->DecodeFrame(*list_, info, list_->PairedFrame, &picture);
  // A picture the decoder made of a later frame is not this frame's.
  if (!decoded || (picture.frame >= 0 && picture.frame != info.Index)) {
    list_->LastError = kErrDecode;
    return false;
  }
  if (publish == Publish::kShow) ShowPicture(info.Index, picture);
  if (publish == Publish::kAhead) ahead_.Keep(info.Index, picture, list_->PictureBuf);
  return true;
}

void PlayEngine::ShowPicture(int32_t frame, const DecodedPicture& picture) {
  // The picture and the frame number change together, under the lock a
  // drawing holds only while it draws.
  platform::CriticalSectionLock buffer(list_->BufferLock);
  ShowDecodedPicture(*list_);
  picture_ = picture;
  list_->CurrentFrame = frame;
  pictureless_ = -1;
}

void PlayEngine::ShowReady(int32_t index) {
  // The decoder stays where the decodes ahead left it.
  platform::CriticalSectionLock decode(list_->DecodeLock);
  platform::CriticalSectionLock buffer(list_->BufferLock);
  picture_ = *ahead_.Take(index, list_->ShownBuf);
  list_->CurrentFrame = index;
  pictureless_ = -1;
}

bool PlayEngine::Holds(int32_t index) const {
  return index == list_->LastDecoded && picture_.width > 0 && (picture_.type == 16 || picture_.type == 17) &&
         list_->CurrentFrame == index;
}

void PlayEngine::ShowNoPicture(int32_t frame) {
  platform::CriticalSectionLock decode(list_->DecodeLock);
  platform::CriticalSectionLock buffer(list_->BufferLock);
  picture_ = DecodedPicture{};
  list_->CurrentFrame = frame;
  pictureless_ = frame;
}

bool PlayEngine::AwaitingFirstFrame() { return list_->CurrentFrame == 0 && PlayedMs() < 0; }

bool PlayEngine::DrawCurrent() {
  // Before its first frame the file has no picture for that time: the
  // window keeps what its owner shows there until frame 0 is due.
  if (AwaitingFirstFrame()) return true;
  platform::HWND window;
  {
    std::lock_guard lock(notifyMutex_);
    window = wnd_;
  }
  // The picture is busy (being decoded or handed over): this draw is skipped.
  if (!list_->BufferLock.tryEnter()) return true;
  bool drawn = false;
  try {
    drawn = hooks_->DrawFrame(*list_, picture_, window);
  } catch (...) {
    list_->BufferLock.leave();
    throw;
  }
  list_->BufferLock.leave();
  if (!drawn) list_->LastError = kErrDraw;
  return drawn;
}

void PlayEngine::NotifyFrame() {
  platform::HWND fileEndWnd, window;
  DisplayCallback callback;
  {
    std::lock_guard lock(notifyMutex_);
    fileEndWnd = fileEndWnd_;
    window = wnd_;
    callback = displayCallback_;
  }
  if (fileEndWnd != nullptr && !list_->NotAtEnd) {
    if (!list_->FileEndPosted.exchange(true)) {
      if (!platform::PostMessage(fileEndWnd, list_->FileEndMsgNo, 0, 0)) list_->LastError = kErrPostFileEnd;
    }
  } else {
    list_->FileEndPosted = false;
  }

  if (!callback || !IsPlaying()) return;
  if (!list_->BufferLock.tryEnter()) return;
  const DecodedPicture picture = picture_;
  const size_t available = list_->ShownBuf.size() * sizeof(uint32_t);
  const int64_t bytes = static_cast<int64_t>(picture.width) * picture.height * picture.bytesPerPixel;
  if (bytes > 0 && static_cast<uint64_t>(bytes) <= available) {
    DisplayFrame frame;
    frame.port = list_->Port;
    frame.picture = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(list_->ShownBuf.data()),
                                             static_cast<size_t>(bytes));
    frame.width = picture.width;
    frame.height = picture.height;
    frame.type = picture.type;
    frame.window = window;
    try {
      callback(frame);
    } catch (...) {
      list_->LastError = kErrCallback;
    }
  }
  list_->BufferLock.leave();
}

bool PlayEngine::ShowFrame(int32_t index, bool exact) { return ShowFrameInternal(index, exact, true); }

bool PlayEngine::ShowFrameInternal(int32_t index, bool exact, bool moveClock) {
  platform::CriticalSectionLock show(list_->ShowLock);
  const int32_t count = FrameCountNow();
  if (count <= 0) return false;
  bool result = true;
  const int32_t prev = list_->CurrentFrame;
  if (index < 0) {
    index = 0;
    result = false;
  } else if (index >= count) {
    index = count - 1;
    result = false;
  }

  const TFrameInfo entry = list_->GetFrameInfo(index);
  int32_t current;
  if (exact && list_->FullFrameMode) {
    current = PairFrame(entry.Index, exact);
  } else {
    current = entry.Index;
    PairFrame(current, exact);
  }
  // A frame to decode becomes current together with its picture; a frame
  // left without a picture is not tried again until asked exactly.
  const bool decode = exact || current != prev || (list_->LastDecoded < 0 && pictureless_ != current);

  const int32_t last = std::max<int32_t>(current, list_->PairedFrame);
  bool notAtEnd = list_->GetFrameInfo(last + 1).Index > last;
  if (!notAtEnd) notAtEnd = static_cast<int64_t>(static_cast<int32_t>(list_->DurationMS)) > PlayedMs();
  if (!notAtEnd) notAtEnd = hooks_->SoundContinues(*list_, PlayedMs());
  list_->NotAtEnd = notAtEnd;

  NotifyFrame();

  if (decode) {
    DecodeToShow(current);
    current = list_->CurrentFrame;
  }

  if (!list_->PostMode) {
    try {
      DrawCurrent();
    } catch (const std::exception& e) {
      DiagOutputLine(e.what());
    }
  } else if (list_->PostFrameArmed.exchange(false)) {
    platform::HWND window;
    {
      std::lock_guard lock(notifyMutex_);
      window = postFrameWnd_;
    }
    if (!platform::PostMessage(window, list_->PostFrameMsgNo, 0, hooks_->DecodeCounter())) {
      list_->PostFrameArmed = true;
    }
  }

  // A frame chosen by number or step: a clock that stood meanwhile starts
  // again from its position.
  if (moveClock) restartAtFrame_ = true;
  // Version 3 plays from the stored positions: showing a frame on request
  // moves the clock to it.
  if (list_->Version == 3 && moveClock && (exact || current != prev)) {
    if (const auto position = positions_->Position(current)) SetPlayed(*position);
  }
  return result;
}

// ---------------------------------------------------------------- positioning

int64_t PlayEngine::FramePosition(int32_t index) {
  platform::CriticalSectionLock show(list_->ShowLock);
  return positions_->Position(index).value_or(-1);
}

int32_t PlayEngine::FrameForTime(int64_t ms) {
  platform::CriticalSectionLock show(list_->ShowLock);
  if (!list_->HasFrames()) return -1;
  // Version 3 shows the frame before the first one at or after ms, the
  // others the frame before the first one after ms.
  return FrameBeforeReaching(positions_->FirstReaching(ms, list_->Version == 3));
}

int32_t PlayEngine::FrameBeforeReaching(int32_t k) {
  // The search may have found the list shorter than estimated.
  const int32_t count = FrameCountNow();
  // Version 3 looks no further than the last frame but one: beyond its
  // position the last frame is due.
  if (k < 0 || (list_->Version == 3 && k > count - 2)) return count - 1;
  return std::max(k - 1, 0);
}

int32_t PlayEngine::WalkFrameForTime(int64_t ms) {
  platform::CriticalSectionLock show(list_->ShowLock);
  if (!list_->HasFrames()) return -1;
  return FrameBeforeReaching(positions_->WalkFirstReaching(ms, list_->Version == 3));
}

bool PlayEngine::ShowFrameByTime(int64_t ms) { return ShowFrameByTimeInternal(ms, true); }

bool PlayEngine::ShowFrameByTimeInternal(int64_t ms, bool moveClock) {
  platform::CriticalSectionLock show(list_->ShowLock);
  // The clock chose the frame, or was set with it.
  restartAtFrame_ = false;
  if (ms < 0) return false;
  const int32_t count = FrameCountNow();
  if (count <= 0) return false;
  if (ms > list_->DurationMS) return ShowFrameInternal(PairFrame(count - 1, false), false, false);
  KeepFrameZeroDifTime(0);

  int32_t chosen = PairFrame(FrameForTime(ms), false);
  if (const auto* v3 = dynamic_cast<const TFrameList_v3*>(list_.get())) {
    if (v3->SkipDelayMode) {
      const TFrameInfo entry = list_->FrameAt(chosen).value_or(TFrameInfo{});
      const int32_t next = entry.SIdx > chosen ? entry.SIdx + 1 : chosen + 1;
      const auto from = positions_->Position(chosen);
      const auto to = positions_->Position(next);
      if (from && to && *to - *from > kSkipGapMs) {
        chosen = next;
        ms = *to;
        moveClock = true;
      }
    }
  }
  const bool result = ShowFrameInternal(chosen, false, false);
  if (moveClock) SetPlayed(ms);
  return result;
}

bool PlayEngine::ShowFrameByDTime(TDateTime t) {
  if (!std::isfinite(t)) return false;
  platform::CriticalSectionLock show(list_->ShowLock);
  if (FrameCountNow() <= 0) return false;
  // The clock is set with the frame.
  restartAtFrame_ = false;
  return list_->Version == 3 ? ShowByDTimeV3(t) : ShowByDTimeV02(t);
}

bool PlayEngine::ShowByDTimeV02(TDateTime t) {
  const double day = std::floor(list_->FileDate);
  if (t < 1.0) t += day;
  const TDateTime start = day + list_->FirstFrameTime;
  const int32_t count = FrameCountNow();
  if (t < start) {
    const int64_t wait = WholeMsBetween(start, t).value_or(0);
    KeepFrameZeroDifTime(wait);
    // The clock first, so that frame 0 is not drawn before it is due.
    SetPlayed(-wait);
    return ShowFrameInternal(PairFrame(0, false), false, false);
  }
  // Frame times are times of day: with the file's date compare full dates
  // and times (a file may run past midnight); without one, times of day.
  const int64_t c = day > 0 ? WholeMsBetween(t, start).value_or(INT64_MAX) : PositionOfTimeOfDay(t - std::floor(t));
  if (c > list_->DurationMS) return ShowFrameInternal(count - 1, false, false);
  KeepFrameZeroDifTime(0);
  // The last frame strictly before t.
  const int32_t k = positions_->FirstReaching(c, true);
  const int32_t chosen = k < 0 ? FrameCountNow() - 1 : std::max(k - 1, 0);
  const bool result = ShowFrameInternal(PairFrame(chosen, false), false, false);
  SetPlayed(c);
  return result;
}

int64_t PlayEngine::PositionOfTimeOfDay(TDateTime timeOfDay) {
  const TDateTime first = list_->FirstFrameTime;
  if (timeOfDay >= first) return WholeMsBetween(timeOfDay, first).value_or(INT64_MAX);
  // Earlier than frame 0: after midnight when the file reaches that far or
  // that is the nearer reading, otherwise before the file (frame 0).
  const int64_t afterMidnight = WholeMsBetween(timeOfDay + 1.0, first).value_or(INT64_MAX);
  const int64_t before = WholeMsBetween(first, timeOfDay).value_or(INT64_MAX);
  return afterMidnight <= list_->DurationMS || afterMidnight < before ? afterMidnight : 0;
}

void PlayEngine::KeepFrameZeroDifTime(int64_t waitMs) {
  // Versions 0 to 2 answer the frame rate and the play time at frame 0 from
  // it; version 3 keeps its stored play position.
  if (list_->Version == 3) return;
  const int64_t gap = list_->ListCount() > 1 ? positions_->Position(1).value_or(0) : 0;
  const auto difTime = static_cast<int32_t>(std::clamp<int64_t>(gap + std::max<int64_t>(waitMs, 0), 0, INT32_MAX));
  list_->UpdateFrame(0, [&](TFrameInfo& e) { e.DifTime = difTime; });
}

bool PlayEngine::ShowByDTimeV3(TDateTime t) {
  int64_t v = 0;
  {
    platform::CriticalSectionLock decode(list_->DecodeLock);
    if (t < 1.0) t += std::floor(list_->FileDate);
    if (t < list_->FirstFrameTime) {
      {
        platform::CriticalSectionLock buffer(list_->BufferLock);
        std::fill(list_->ShownBuf.begin(), list_->ShownBuf.end(), 0u);
        std::fill(list_->ShownPairBuf.begin(), list_->ShownPairBuf.end(), 0u);
        // No picture is left: frame 0 is decoded anew when it is due.
        list_->LastDecoded = -1;
      }
      const TFrameInfo first = list_->GetFrameInfo(0);
      v = WholeMsBetween(first.Time, t).value_or(0);
      SetPlayed(-v);
      list_->CurrentFrame = 0;
      return false;
    }
    if (t > list_->LastFrameTime) return false;
    v = WholeMsBetween(t, list_->FirstFrameTime).value_or(0);
  }
  return ShowFrameByTimeInternal(v, true);
}

bool PlayEngine::StepForward(bool fullFrame) {
  if (!hasClock_ || IsPlaying()) return false;
  try {
    platform::CriticalSectionLock show(list_->ShowLock);
    const int32_t current = list_->CurrentFrame;
    const int32_t target = current + ((fullFrame && list_->PairedFrame >= 0) ? 2 : 1);
    const int32_t frame = fullFrame ? PairFrame(target, true) : list_->GetFrameInfo(target).Index;
    const bool result = ShowFrame(frame, true) && list_->CurrentFrame < FrameCountNow() - 1;
    list_->NotAtEnd = result;
    return result;
  } catch (const std::exception&) {
    return false;
  }
}

bool PlayEngine::StepBack(bool fullFrame) {
  if (!hasClock_ || IsPlaying()) return false;
  try {
    platform::CriticalSectionLock show(list_->ShowLock);
    const int32_t current = list_->CurrentFrame;
    const int32_t target = current - ((fullFrame && list_->PairedFrame >= 0) ? 2 : 1);
    const int32_t frame = fullFrame ? PairFrame(target, true) : list_->GetFrameInfo(target).Index;
    return ShowFrame(frame, true);
  } catch (const std::exception&) {
    return false;
  }
}

bool PlayEngine::SetPlayPos(double position) {
  if (std::isnan(position)) return false;
  position = std::clamp(position, 0.0, 1.0);
  platform::CriticalSectionLock show(list_->ShowLock);
  const int32_t count = FrameCountNow();
  if (count <= 0) return false;
  const auto p = static_cast<int32_t>(RoundHalfEven(static_cast<double>(count - 1) * position));
  return ShowFrame(PairFrame(p, true), true);
}

void PlayEngine::SetFullFrameMode(bool on) {
  platform::CriticalSectionLock show(list_->ShowLock);
  list_->FullFrameMode = on;
  if (!list_->HasFrames()) return;
  DecodeToShow(PairFrame(list_->CurrentFrame, false));
}

bool PlayEngine::GetPictureSize(int32_t* width, int32_t* height) {
  platform::CriticalSectionLock show(list_->ShowLock);
  if (!list_->HasFrames()) return false;
  const TFrameInfo info = list_->GetFrameInfo(list_->CurrentFrame);
  if (list_->Version == 0) {
    // Version 0 headers carry no size: the decoded picture tells it.
    const bool decoded = DecodeCurrent(info, Publish::kShow);
    platform::CriticalSectionLock buffer(list_->BufferLock);
    *width = picture_.width;
    *height = picture_.height;
    return decoded;
  }
  *width = info.Width;
  *height = info.Height;
  return true;
}

}  // namespace brisca
