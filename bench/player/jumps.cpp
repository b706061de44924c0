#include "jumps.h"

#include <QAction>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "decode_anchors.h"
#include "event_loop_gaps.h"
#include "main_window_driving.h"
#include "platform/processors.h"
#include "window_watch.h"

namespace {

constexpr int kKeyFrameType = 17;
// Longer than the slowest jump ever seen, so that a slow player is measured,
// not cut off.
constexpr int kJumpTimeoutMs = 30000;
constexpr double kSeekRatioAim = 1.5;
constexpr double kPlayStartAimMs = 1000;
// Where in a second of the recording the seeks go: 10 ms after a frame, so
// that the frame to show is plain; each camera begins its groups of pictures
// at a frame of its own, so the chains to decode differ in length.
constexpr int kOffsetsMs[] = {490, 850, 170};
// How far the clock moves on between seeks while playing.
constexpr int kPlayBetweenMs = 300;
// Recording each seek needs after its target.
constexpr int kAfterTargetMs = 1500;

enum class Kind { PlayingSeek, PausedSeek, StepBack };
constexpr Kind kKinds[] = {Kind::PlayingSeek, Kind::PausedSeek, Kind::StepBack};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::PlayingSeek: return "seek while playing";
    case Kind::PausedSeek: return "seek while paused";
    case Kind::StepBack: return "one frame back while paused";
  }
  return "";
}

struct Jump {
  Kind kind;
  int64_t frameMs;  // the frame every window is to show
  double seconds;   // until every window showed it; negative when not within the timeout
  int64_t loopGapMs;
  double limitSeconds = 0;
};

struct Watched {
  double seconds = -1;  // negative when not within the timeout
  int64_t loopGapMs = 0;
};

// Does act and runs the event loop until every window has shown a stamp
// within range (or two different ones when moving), counting from before
// act. The windows are watched from act's return: Play may make them anew.
Watched WatchWindows(veltro::TfmMain& main, const JumpSubject& subject, StampRange range, bool moving,
                     const std::function<void()>& act) {
  const auto start = std::chrono::steady_clock::now();
  EventLoopGaps gaps;
  act();
  WindowWatch watch(WindowHandles(main), subject.width, subject.height, range, start);
  const bool done =
      Pump([&] { return moving ? watch.EveryWindowMoving() : watch.EveryWindowReached(); }, kJumpTimeoutMs);
  Watched w;
  w.loopGapMs = gaps.LongestMs();
  watch.Stop();
  if (done) w.seconds = moving ? watch.EveryWindowMovingSeconds() : watch.EveryWindowReachedSeconds();
  return w;
}

// The seek-th target from the clock at clockMs: forward by at least 1.5 s
// where the recording allows, else back by at least 2.5 s, so that no window's
// old picture can pass for the target. 0 when none.
int64_t TargetMs(const JumpSubject& subject, int64_t startMs, int64_t clockMs, int seek) {
  const int offset = kOffsetsMs[seek % std::size(kOffsetsMs)];
  int64_t backward = 0;
  for (int64_t t = startMs + 1000 + offset; t + kAfterTargetMs <= subject.recordingEndMs; t += 1000) {
    if (t >= clockMs + 1500) return t;
    if (t <= clockMs - 2500) backward = t;
  }
  return backward;
}

// The frame shown at t: the last at or before it.
int64_t FrameAt(const JumpSubject& subject, int64_t t, int64_t startMs) {
  return startMs + (t - startMs) / subject.frameMs * subject.frameMs;
}

// Exactly the frame at frameMs.
StampRange Only(const JumpSubject& subject, int64_t frameMs) {
  return {frameMs - subject.frameMs / 2, frameMs + subject.frameMs / 2};
}

// Each camera's access units from the key frame before frameMs to that
// frame, read from its file.
std::vector<std::vector<CodedFrame>> ChainsTo(const JumpSubject& subject, int64_t frameMs) {
  std::vector<std::vector<CodedFrame>> chains;
  for (const CameraRecording& camera : subject.cameras) {
    const auto& frames = camera.frames;
    auto end = std::upper_bound(frames.begin(), frames.end(), frameMs,
                                [](int64_t ms, const archive_gen::ExpectedFrame& f) { return ms < f.ms; });
    auto begin = end;
    while (begin != frames.begin() && (begin == end || begin->type != kKeyFrameType)) --begin;
    std::ifstream file(camera.path, std::ios::binary);
    std::vector<CodedFrame>& chain = chains.emplace_back();
    for (auto f = begin; f != end; ++f) {
      CodedFrame& unit = chain.emplace_back(static_cast<size_t>(f->size));
      file.seekg(f->offset);
      file.read(reinterpret_cast<char*>(unit.data()), f->size);
    }
  }
  return chains;
}

// The limit of a jump to frameMs: the quickest of three runs, since other
// work on the machine slows some; *failures counts the units of the first
// run that gave no picture.
double LimitSeconds(const JumpSubject& subject, int64_t frameMs, int64_t* failures) {
  const auto chains = ChainsTo(subject, frameMs);
  double quickest = ConcurrentChainsSeconds(chains, failures);
  for (int run = 1; run < 3; ++run) {
    int64_t again = 0;
    quickest = std::min(quickest, ConcurrentChainsSeconds(chains, &again));
  }
  return quickest;
}

void PrintPlayStart(const JumpSubject& subject, const Watched& w, double limitSeconds, int64_t failures) {
  const double ms = w.seconds < 0 ? kJumpTimeoutMs : w.seconds * 1000;
  const double limitMs = limitSeconds * 1000;
  const double ratio = limitMs > 0 ? ms / limitMs : 0.0;
  std::printf("%s, Play from stop: every window shows moving pictures %s%.0f ms after Play (GUI thread away from "
              "its event loop %lld ms at most; aim <= %.0f ms: %s); play start %.0f ms; libavcodec decoding each "
              "camera's chain from its key frame to the play time, one thread a camera, %zu at once on %d "
              "processors: %.0f ms (%lld failed); aim <= %.2f: %s; play start ratio %.2f\n",
              subject.name.c_str(), w.seconds < 0 ? "not within " : "", ms, static_cast<long long>(w.loopGapMs),
              kPlayStartAimMs, Met(w.seconds >= 0 && ms <= kPlayStartAimMs), ms, subject.cameras.size(),
              platform::UsableProcessors(), limitMs, static_cast<long long>(failures), kSeekRatioAim,
              Met(w.seconds >= 0 && ratio <= kSeekRatioAim), ratio);
}

// A jump not shown within the timeout counts as the timeout.
double ShownMs(const Jump& j) { return j.seconds < 0 ? kJumpTimeoutMs : j.seconds * 1000; }

void PrintKind(const JumpSubject& subject, Kind kind, const std::vector<Jump>& jumps, int64_t failures) {
  const Jump* slowest = nullptr;
  int count = 0, missed = 0;
  int64_t loopGapMs = 0;
  for (const Jump& j : jumps) {
    if (j.kind != kind) continue;
    ++count;
    if (j.seconds < 0) ++missed;
    loopGapMs = std::max(loopGapMs, j.loopGapMs);
    if (slowest == nullptr || ShownMs(j) > ShownMs(*slowest)) slowest = &j;
  }
  if (slowest == nullptr) {
    std::printf("%s, %s: no jump made\n", subject.name.c_str(), KindName(kind));
    return;
  }
  const double limitMs = slowest->limitSeconds * 1000;
  const double ratio = limitMs > 0 ? ShownMs(*slowest) / limitMs : 0.0;
  char missedText[64] = "";
  if (missed > 0) std::snprintf(missedText, sizeof missedText, "%d not within %d ms, ", missed, kJumpTimeoutMs);
  std::printf("%s, %s: %d jumps, %severy window at the target %.0f ms after the jump at most (GUI thread away from "
              "its event loop %lld ms at most); libavcodec decoding each camera's chain from its key frame to that "
              "target, one thread a camera, %zu at once on %d processors: %.0f ms (%lld failed); aim <= %.2f: %s; seek "
              "ratio %.2f\n",
              subject.name.c_str(), KindName(kind), count, missedText, ShownMs(*slowest),
              static_cast<long long>(loopGapMs), subject.cameras.size(), platform::UsableProcessors(), limitMs,
              static_cast<long long>(failures), kSeekRatioAim, Met(missed == 0 && ratio <= kSeekRatioAim), ratio);
}

}  // namespace

bool MeasureJumps(veltro::TfmMain& main, const JumpSubject& subject) {
  const int64_t startMs = std::llround(main.PlayRangeStart() * kMsPerDay);
  const auto seek = [&](int64_t t) { return [&main, t] { main.Seek(static_cast<double>(t) / kMsPerDay); }; };
  const Watched play = WatchWindows(main, subject, {startMs - subject.frameMs / 2, startMs + 10000}, true,
                                    [&] { main.Action("aPlay")->trigger(); });
  if (!main.Play().PlaybackOn()) {
    std::fprintf(stderr, "playback did not start\n");
    return false;
  }
  std::vector<Jump> jumps;
  const int jumpsOfAKind = static_cast<int>(std::size(kOffsetsMs));
  for (int i = 0; i < jumpsOfAKind; ++i) {
    const auto clockMs = static_cast<int64_t>(std::llround(PlayedTime(main) * kMsPerDay));
    const int64_t t = TargetMs(subject, startMs, clockMs, i);
    if (t == 0) continue;
    const int64_t frame = FrameAt(subject, t, startMs);
    const Watched w = WatchWindows(main, subject, {frame - subject.frameMs / 2, t + kAfterTargetMs}, false, seek(t));
    jumps.push_back({Kind::PlayingSeek, frame, w.seconds, w.loopGapMs});
    Pump([] { return false; }, kPlayBetweenMs);
  }
  main.Action("aPause")->trigger();
  Pump([&] { return main.Play().Paused(); }, kJumpTimeoutMs);
  for (int i = 0; i < jumpsOfAKind && main.Play().Paused(); ++i) {
    const auto clockMs = static_cast<int64_t>(std::llround(PlayedTime(main) * kMsPerDay));
    const int64_t t = TargetMs(subject, startMs, clockMs, i);
    if (t == 0) continue;
    const int64_t frame = FrameAt(subject, t, startMs);
    const Watched w = WatchWindows(main, subject, Only(subject, frame), false, seek(t));
    jumps.push_back({Kind::PausedSeek, frame, w.seconds, w.loopGapMs});
    if (w.seconds < 0) continue;
    // The other windows follow the stepped window's time and may show the
    // frame before it: that frame counts too, its chain being no longer.
    const int64_t before = frame - subject.frameMs;
    const StampRange stepped{before - subject.frameMs - subject.frameMs / 2, before + subject.frameMs / 2};
    const Watched back =
        WatchWindows(main, subject, stepped, false, [&] { main.Action("aPrev")->trigger(); });
    jumps.push_back({Kind::StepBack, before, back.seconds, back.loopGapMs});
  }
  main.Action("aStop")->trigger();
  QCoreApplication::processEvents();

  int64_t failures[std::size(kKinds)] = {};
  for (Jump& j : jumps) j.limitSeconds = LimitSeconds(subject, j.frameMs, &failures[static_cast<int>(j.kind)]);
  int64_t playFailures = 0;
  const double playLimit = LimitSeconds(subject, startMs, &playFailures);
  PrintPlayStart(subject, play, playLimit, playFailures);
  for (const Kind kind : kKinds) PrintKind(subject, kind, jumps, failures[static_cast<int>(kind)]);
  std::fflush(stdout);
  return true;
}
