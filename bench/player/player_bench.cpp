// Player benchmark: the main window plays 16 cameras at 25 frames a second
// in the 4x4 template (offscreen), at normal, double and half speed, and at
// four and 16 times speed (for at most 16 s of recording each). The
// cameras are, in turn, colour JPEG of 704x576, H.264 of 704x576 and H.264
// of 1920x1080 (a key frame every 25), the H.264 once as archive-gen codes
// it the quickest way and once as a camera codes it (sensor noise, CABAC,
// deblocking), which costs a decoder several times as much while
// everything after decoding stays the same, and H.264 of 1920x1080 coded as
// a camera does with a key frame every 100 (4 s). Each camera's groups of
// pictures begin at a frame of its own, so that Play and every seek land
// inside most cameras' groups.
// At each speed it measures what a user sees: for the chosen number of
// seconds from 0.5 s after Play, the distinct frames each window showed a
// second and their share of the frames due, and the spread of the shown
// frames' times between the windows (largest and 99th percentile; read back
// from the windows on a thread of its own); then, after seeks into the
// middle of groups of pictures, how long until every window shows the new
// position and the spread from then on for one group of pictures. It prints
// whether each aim is met, the footage speed reached as a share of the one
// asked and, for the 1080p sets while the clock runs slower than asked, the
// share of the usable cores (taskset counts) left idle, the GUI thread's
// busy time and the process's CPU time, and for each set the ratio of that
// CPU time (over the three slower speeds) to the reference
// decoders decoding the same frames and libswscale scaling each picture due
// to its window's size.
// Over the sets coded as a camera does it then makes the jumps of jumps.h:
// Play from stop, seeks while playing and paused, one frame back, each
// against libavcodec decoding every camera's chain to the target at once.
// --measure chooses the speeds, the jumps or both. --files=S writes every
// other camera's recording in adjacent files of S seconds, which change at
// moments of each camera's own while playing: the spread then shows
// whether the cameras stay in step across file changes; restricted to a few
// cores (taskset) it shows whether they stay in step when the machine
// cannot keep up. Each spread is held against one clock step and against
// two frames, the aim under load and across file changes.
//
//   bench_player [--seconds=N] [--cameras=jpeg,h264,h264-hd,h264-camera,h264-hd-camera,h264-hd-camera-100]
//                [--measure=speeds,jumps] [--files=S] [folder]
#include <QAction>
#include <QApplication>
#include <QTime>
#include <QTimeEdit>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.h"
#include "cpu_time.h"
#include "decode_anchors.h"
#include "disk_writer.h"
#include "fragment_builder.h"
#include "jumps.h"
#include "main_form.h"
#include "main_window_driving.h"
#include "main_views.h"
#include "platform/drives.h"
#include "platform/host.h"
#include "platform/messagebox.h"
#include "platform/processors.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/window_surface.h"
#include "platform_qt/qt_message_backend.h"
#include "veltro/settings.h"
#include "veltro_views/camera_list.h"
#include "veltro_views/template_area.h"
#include "veltro_views/template_geometry.h"
#include "veltro_views/video_window.h"
#include "window_watch.h"

namespace {

constexpr int kCameras = 16;
constexpr int kFps = 25;
constexpr int kFrameMs = 1000 / kFps;
constexpr int kGop = 25;
// The playback thread moves its clock every 30 ms.
constexpr int kStepMs = 30;
constexpr int64_t kStartMs = 3'919'536'000'000 + 10 * 3'600'000;  // 2024-03-14 10:00
constexpr double kH264RatioAim = 1.3;
constexpr double kShareAim = 0.97;
// The footage speed reached as a share of the asked one: at normal speed on
// a machine that carries the set, and at any speed the set's decoding allows.
constexpr double kNormalSpeedAim = 0.995;
constexpr double kSpeedAim = 0.97;
// The share of the usable cores left idle while the clock runs slower than
// asked.
constexpr double kIdleAim = 0.05;
// Fast runs are measured for at most this many seconds of recording a
// speed step, so that the recording need not grow with --seconds.
constexpr double kFastRecordingSeconds = 16;

struct CameraSet {
  const char* id;    // on the command line
  const char* name;  // in the output
  archive_gen::FrameKind kind;
  int width;
  int height;
  bool cameraLike = false;
  int gop = kGop;  // key frame interval
};

constexpr CameraSet kSets[] = {
    {"jpeg", "colour JPEG 704x576", archive_gen::FrameKind::JpegColour, 704, 576},
    {"h264", "H.264 704x576", archive_gen::FrameKind::H264, 704, 576},
    {"h264-hd", "H.264 1920x1080", archive_gen::FrameKind::H264, 1920, 1080},
    {"h264-camera", "H.264 704x576 coded as a camera does", archive_gen::FrameKind::H264, 704, 576, true},
    {"h264-hd-camera", "H.264 1920x1080 coded as a camera does", archive_gen::FrameKind::H264, 1920, 1080, true},
    {"h264-hd-camera-100", "H.264 1920x1080 coded as a camera does, a key frame every 100",
     archive_gen::FrameKind::H264, 1920, 1080, true, 100},
};

bool IsH264(const CameraSet& set) { return set.kind == archive_gen::FrameKind::H264; }

// Cameras do not start their groups of pictures together: each camera's
// recording begins a few frames before 10:00, a different number for each,
// so that their key frames, which take several times as long to decode,
// fall on different steps of the clock, and Play at 10:00 lands inside
// every camera's first group.
int LeadFrames(int camera, int gop) { return camera * 7 % gop; }

archive_gen::FragmentSpec CameraFragment(const CameraSet& set, int camera, int frames) {
  archive_gen::FragmentSpec spec;
  const int lead = LeadFrames(camera, set.gop);
  spec.kind = set.kind;
  spec.width = set.width;
  spec.height = set.height;
  spec.frames = frames + lead;
  spec.frameIntervalMs = kFrameMs;
  spec.gop = set.gop;
  spec.cameraLike = set.cameraLike;
  spec.startMs = kStartMs - int64_t{lead} * kFrameMs;
  spec.camera = camera;
  spec.cameraName = "Камера " + std::to_string(camera - 1000);
  spec.seed = static_cast<uint32_t>(camera);
  return spec;
}

// The coded frames of each camera, as its file holds them: every camera's
// for H.264, the first camera's for JPEG (whose frames stand alone).
struct CodedCameras {
  std::vector<std::vector<CodedFrame>> streams;
};

// The pieces a camera's recording of frames is written in: one file, or
// with fileFrames adjacent files of that many frames, every other camera's,
// each camera's first file shorter by a share of its own, so that the
// files change at different moments.
std::vector<int> FileLengths(int camera, int frames, int fileFrames) {
  if (fileFrames <= 0 || camera % 2 == 0) return {frames};
  std::vector<int> lengths;
  int first = fileFrames - camera * 13 % fileFrames;
  for (int left = frames; left > 0; left -= lengths.back()) {
    lengths.push_back(std::min(left, lengths.empty() ? first : fileFrames));
  }
  return lengths;
}

// Each camera's recording from 10:00, built and written by four threads, in
// one file or in adjacent files of fileFrames; keeps up to keep frames of
// each stream for the reference decoder, and each camera's first file and
// its frames.
bool WriteCameras(const CameraSet& set, const std::string& root, int frames, int fileFrames, int keep,
                  CodedCameras* coded, std::vector<CameraRecording>* recordings) {
  coded->streams.assign(IsH264(set) ? kCameras : 1, {});
  recordings->assign(kCameras, {});
  std::vector<std::thread> workers;
  std::vector<std::string> errors(4);
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&, worker] {
      for (int c = worker; c < kCameras; c += 4) {
        const archive_gen::FragmentSpec whole = CameraFragment(set, 1001 + c, frames);
        int from = 0;
        for (const int length : FileLengths(c, whole.frames, fileFrames)) {
          archive_gen::FragmentSpec spec = whole;
          spec.startMs = whole.startMs + int64_t{from} * kFrameMs;
          spec.frames = length;
          spec.seed = whole.seed + static_cast<uint32_t>(from);
          from += length;
          const auto fragment = archive_gen::BuildFragment(spec, &errors[worker]);
          std::vector<archive_gen::WrittenFragment> written;
          if (!fragment ||
              !archive_gen::WriteBuiltFragment(root, spec, *fragment, archive_gen::Damage::None, &written,
                                               &errors[worker]) ||
              written.size() != 1) {
            if (errors[worker].empty()) errors[worker] = "cannot build camera " + std::to_string(1001 + c);
            return;
          }
          auto& recording = (*recordings)[static_cast<size_t>(c)];
          if (recording.path.empty()) recording = {written.front().path, fragment->frames};
          if (static_cast<size_t>(c) >= coded->streams.size()) continue;
          auto& stream = coded->streams[static_cast<size_t>(c)];
          for (const auto& f : fragment->frames) {
            if (static_cast<int>(stream.size()) == keep) break;
            stream.emplace_back(fragment->bytes.begin() + f.offset, fragment->bytes.begin() + f.offset + f.size);
          }
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  for (const auto& e : errors) {
    if (!e.empty()) {
      std::fprintf(stderr, "archive: %s\n", e.c_str());
      return false;
    }
  }
  return true;
}

struct SpeedRun {
  const char* name;
  double rate;  // recording seconds per second
};

// The runs at each speed; the fast ones (above double speed) without seeks
// and without the CPU comparison.
constexpr SpeedRun kRuns[] = {
    {"normal speed", 1}, {"double speed", 2}, {"half speed", 0.5}, {"four times speed", 4}, {"16 times speed", 16}};
bool IsFast(const SpeedRun& run) { return run.rate > 2; }
// Seconds a run is measured.
double RunSeconds(const SpeedRun& run, double seconds) {
  return IsFast(run) ? std::min(seconds, kFastRecordingSeconds / run.rate) : seconds;
}

// Frames a window can show a second: those the recording holds, but at most
// one for each step of the playback thread's clock.
double FramesDue(double rate) { return std::min(kFps * rate, 1000.0 / kStepMs); }

// The spread the windows may show: one step of the clock, in whole frames
// (two windows sampled at one instant may be a step apart, and each shows
// the frame its clock reached), and never less than one frame.
int SpreadAimMs(double rate) {
  const int frames = static_cast<int>(std::ceil(kStepMs * rate / kFrameMs));
  return std::max(1, frames) * kFrameMs;
}

// The size of the pictures the windows show, all of one size in the template.
WindowSize PictureAreaOf(veltro::TfmMain& main) {
  platform::RECT rect;
  if (!platform::GetClientRect(main.Views()->Area()->Windows().front()->Handle(), &rect)) return {};
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// How far apart the windows' shown times were over the passes of a watch.
struct Spread {
  size_t samples = 0;
  int64_t maxMs = 0;
  int64_t p99Ms = 0;
  double meanMs = 0;
};

Spread SpreadOf(std::vector<int64_t> spreads) {
  Spread s;
  s.samples = spreads.size();
  if (spreads.empty()) return s;
  std::sort(spreads.begin(), spreads.end());
  s.maxMs = spreads.back();
  s.p99Ms = spreads[std::min(spreads.size() - 1, spreads.size() * 99 / 100)];
  double total = 0;
  for (const int64_t ms : spreads) total += static_cast<double>(ms);
  s.meanMs = total / static_cast<double>(spreads.size());
  return s;
}

// The spread a machine that cannot keep up, or files that change, may show:
// two frames, whatever the load.
constexpr int kLoadSpreadAimMs = 2 * kFrameMs;

void PrintSpread(const Spread& s, int aimMs) {
  if (s.samples == 0) {
    std::printf("no moment with a picture in every window (aim <= %d ms: %s)\n", aimMs, Met(false));
    return;
  }
  const auto within = [&](int ms) { return Met(s.p99Ms <= ms && s.maxMs <= ms); };
  std::printf("%lld ms at most, %lld ms 99th percentile, %.1f ms mean over %zu samples (aim <= %d ms: %s; under "
              "load or across file changes <= %d ms: %s)\n",
              static_cast<long long>(s.maxMs), static_cast<long long>(s.p99Ms), s.meanMs, s.samples, aimMs,
              within(aimMs), kLoadSpreadAimMs, within(std::max(aimMs, kLoadSpreadAimMs)));
}

// While playing, from 0.5 s after Play.
struct PlayFigures {
  double wallSeconds = 0;
  double framesSlowest = 0;  // a second
  double framesMean = 0;
  Spread spread;
  double guiCpu = 0;         // GUI thread CPU seconds
  double processCpu = 0;     // process CPU seconds, the watching left out
  double watchCpu = 0;       // CPU seconds the reading of the windows took
  double recordedSeconds = 0;  // recording seconds the clock moved
  double idleShare = 0;        // of the usable processors, whoever ran on them
};

PlayFigures MeasurePlay(veltro::TfmMain& main, const CameraSet& set, double seconds) {
  const double guiStart = ThreadCpuSeconds();
  const double processStart = ProcessCpuSeconds();
  const TDateTime clockStart = PlayedTime(main);
  const ProcessorTicks ticksStart = UsableProcessorTicks();
  const auto start = std::chrono::steady_clock::now();
  WindowWatch watch(WindowHandles(main), set.width, set.height);
  Pump([] { return false; }, static_cast<int>(seconds * 1000));
  watch.Stop();
  PlayFigures f;
  f.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.guiCpu = ThreadCpuSeconds() - guiStart;
  f.processCpu = ProcessCpuSeconds() - processStart - watch.CpuSeconds();
  f.watchCpu = watch.CpuSeconds();
  f.recordedSeconds = (PlayedTime(main) - clockStart) * 86400.0;
  const ProcessorTicks ticks = UsableProcessorTicks();
  if (ticks.total > ticksStart.total) {
    f.idleShare = static_cast<double>(ticks.idle - ticksStart.idle) / static_cast<double>(ticks.total - ticksStart.total);
  }
  double slowest = 1e30, sum = 0;
  for (const int64_t count : watch.Counts()) {
    const double rate = static_cast<double>(count) / f.wallSeconds;
    slowest = std::min(slowest, rate);
    sum += rate;
  }
  f.framesSlowest = slowest;
  f.framesMean = sum / static_cast<double>(watch.Counts().size());
  f.spread = SpreadOf(watch.Spreads());
  return f;
}

// After the seeks of one speed.
struct SeekFigures {
  int seeks = 0;
  int arrived = 0;  // seeks after which every window came to the new position
  double slowestArrivalMs = 0;
  std::vector<int64_t> spreads;  // of every seek, from the arrival on
};

// A window that has not shown the new position this long after a seek is
// taken as stuck.
constexpr int kArrivalTimeoutMs = 5000;
// Where in a second of the recording the seeks go: each camera begins its
// groups of pictures at a frame of its own within the second, so each seek
// lands inside the groups of all cameras but at most one.
constexpr int kSeekOffsetsMs[] = {500, 820};
// Recording a seek needs after its target: a group of pictures to watch and
// the time the windows take to come there.
constexpr int kAfterSeekMs = 2500;

// The time of the seek-th seek from the clock at clockMs, in ms like the
// stamps: inside a group of pictures, far enough from the clock that the
// windows' old pictures cannot pass for the new position, with kAfterSeekMs
// of recording after it; forward where the recording allows. 0 when none.
int64_t SeekTargetMs(int64_t clockMs, int64_t recordingEndMs, int seek) {
  const int offset = kSeekOffsetsMs[seek % std::size(kSeekOffsetsMs)];
  int64_t backward = 0;
  for (int64_t t = kStartMs + 1000 + offset; t + kAfterSeekMs <= recordingEndMs; t += 1000) {
    if (t >= clockMs + 1500) return t;
    if (t <= clockMs - 2500) backward = t;
  }
  return backward;
}

// The windows count as at the new position once each shows a frame from a
// second before the target on (a group of pictures of the sets with a key
// frame every 25), or a later one.
StampRange ArrivalAt(int64_t targetMs) { return {targetMs - (kGop + 1) * kFrameMs, targetMs + 1500}; }

void MeasureSeek(veltro::TfmMain& main, const CameraSet& set, double rate, int64_t targetMs, SeekFigures* f) {
  WindowWatch watch(WindowHandles(main), set.width, set.height, ArrivalAt(targetMs));
  main.Seek(static_cast<double>(targetMs) / kMsPerDay);
  ++f->seeks;
  if (Pump([&] { return watch.Arrived(); }, kArrivalTimeoutMs)) {
    Pump([] { return false; }, static_cast<int>(std::lround(set.gop * kFrameMs / rate)));
  }
  watch.Stop();
  if (!watch.Arrived()) return;
  ++f->arrived;
  f->slowestArrivalMs = std::max(f->slowestArrivalMs, watch.ArrivalSeconds() * 1000);
  f->spreads.insert(f->spreads.end(), watch.Spreads().begin(), watch.Spreads().end());
}

// Presses aFast or aSlow until the player's factor is 1 / rate.
void SetRate(veltro::TfmMain& main, double rate) {
  for (int i = 0; i < 12 && main.Play().SpeedFactor() > 1 / rate + 1e-9; ++i) main.Action("aFast")->trigger();
  for (int i = 0; i < 12 && main.Play().SpeedFactor() < 1 / rate - 1e-9; ++i) main.Action("aSlow")->trigger();
}

void PrintPlay(const CameraSet& set, const SpeedRun& run, const PlayFigures& f) {
  const double due = FramesDue(run.rate);
  const double share = f.framesSlowest / due;
  char aim[48] = "";
  if (run.rate == 1) std::snprintf(aim, sizeof aim, " (aim >= %.2f: %s)", kShareAim, Met(share >= kShareAim));
  std::printf("%s, %s (%s), %.0f s from 0.5 s after Play: frames a second per window %.1f slowest, %.1f mean of "
              "%.1f due: share %.2f slowest%s; clock %.2f s a second\n",
              set.name, run.name, veltro::SpeedCaption(1 / run.rate).c_str(), f.wallSeconds, f.framesSlowest,
              f.framesMean, due, share, aim, f.recordedSeconds / f.wallSeconds);
  std::printf("  spread between windows: ");
  PrintSpread(f.spread, SpreadAimMs(run.rate));
}

// The footage speed reached against the one asked, and for the 1080p sets,
// while the clock ran slower than asked, the share of the usable cores the
// process left idle. The aims are judged where the windows showed their
// share of the frames due: the set's decoding allows the speed there.
void PrintSpeedShare(const CameraSet& set, const SpeedRun& run, const PlayFigures& f) {
  const double reached = f.recordedSeconds / f.wallSeconds;
  const double share = reached / run.rate;
  const bool keptUp = f.framesSlowest / FramesDue(run.rate) >= kShareAim;
  const double aim = run.rate == 1 ? kNormalSpeedAim : kSpeedAim;
  std::printf("  footage speed x%.3f of x%g asked: share %.3f (aim >= %.3f: %s)\n", reached, run.rate, share, aim,
              keptUp ? Met(share >= aim) : "not judged, the windows fell behind");
  if (set.height < 1080 || share >= kNormalSpeedAim) return;
  // Idle as the processors report it: work of other processes on them counts
  // as work.
  std::printf("  while the clock ran slower than asked, %.2f of the %d usable processors left idle (aim <= %.2f: %s); "
              "spread %lld ms 99th percentile (aim <= %d ms: %s)\n",
              f.idleShare, platform::UsableProcessors(), kIdleAim, Met(f.idleShare <= kIdleAim),
              static_cast<long long>(f.spread.p99Ms), kLoadSpreadAimMs,
              Met(f.spread.samples > 0 && f.spread.p99Ms <= kLoadSpreadAimMs));
}

void PrintSeeks(const SpeedRun& run, const SeekFigures& f) {
  std::printf("  after %d seeks into groups of pictures: ", f.seeks);
  if (f.arrived < f.seeks) {
    std::printf("after %d of them some window did not show the new position within %d ms; ", f.seeks - f.arrived,
                kArrivalTimeoutMs);
  }
  if (f.arrived > 0) std::printf("every window at the new position %.0f ms after the seek at most; ", f.slowestArrivalMs);
  std::printf("spread between windows from then on for a group of pictures: ");
  PrintSpread(SpreadOf(f.spreads), SpreadAimMs(run.rate));
}

// The player's CPU time and the reference decoders' on the same frames.
struct CpuTally {
  double player = 0;
  double anchor = 0;
  int64_t failures = 0;
  bool keptUp = true;  // the windows showed their share of the frames due at normal speed
};

// The reference decoders on the frames the clock passed in a run: every
// frame decoded for H.264 (a frame depends on those before it), each of the
// frames the windows were due decoded for JPEG, and those scaled.
double AnchorCpuSeconds(const CameraSet& set, const SpeedRun& run, const PlayFigures& f, const CodedCameras& coded,
                        WindowSize window, int64_t* failures) {
  const auto passed = static_cast<int64_t>(std::llround(f.recordedSeconds * kFps));
  const int64_t due = std::min(passed, static_cast<int64_t>(std::llround(FramesDue(run.rate) * f.wallSeconds)));
  if (IsH264(set)) return H264AnchorCpuSeconds(coded.streams, passed, due, window, failures);
  return JpegAnchorCpuSeconds(coded.streams.front(), kCameras * due, window, failures);
}

void PrintCpu(const PlayFigures& f, double anchor, int64_t failures) {
  std::printf("  GUI thread busy %.1f%%; process CPU %.2f cores a second (the watching, %.2f, left out); the same "
              "decoding and scaling alone %.2f cores a second (%lld failed)\n",
              f.guiCpu / f.wallSeconds * 100, f.processCpu / f.wallSeconds, f.watchCpu / f.wallSeconds,
              anchor / f.wallSeconds, static_cast<long long>(failures));
}

void PrintRatio(const CameraSet& set, WindowSize window, const CpuTally& cpu) {
  const double ratio = cpu.anchor > 0 ? cpu.player / cpu.anchor : 0.0;
  // A player that falls behind skips work, which no ratio should reward.
  char aim[80] = "";
  if (set.cameraLike && cpu.keptUp) {
    std::snprintf(aim, sizeof aim, "; aim <= %.2f: %s", kH264RatioAim, Met(ratio <= kH264RatioAim));
  } else if (set.cameraLike) {
    std::snprintf(aim, sizeof aim, "; aim <= %.2f: not judged, the windows fell behind", kH264RatioAim);
  }
  std::printf("%s: process CPU %.1f s over %.1f s of %s decoding the same frames (%lld failed) and libswscale "
              "scaling each picture due to its %dx%d window (bilinear, one thread a stream)%s; ratio %.2f\n",
              set.name, cpu.player, cpu.anchor, IsH264(set) ? "libavcodec" : "libjpeg-turbo",
              static_cast<long long>(cpu.failures), window.width, window.height, aim, ratio);
}

// What to measure of each set.
struct Measures {
  bool speeds = true;  // play at each speed, with seeks
  bool jumps = true;   // Play, seeks and steps against their limits (sets coded as a camera does)
  int fileSeconds = 0;  // every other camera recorded in adjacent files of this length; 0: one file each
};

// Jumps are held against libavcodec decoding the chains the cameras code,
// each camera's from its one file.
bool MeasuresJumps(const CameraSet& set, const Measures& measures) {
  return measures.jumps && set.cameraLike && measures.fileSeconds == 0;
}

// Plays the cameras of one set at each speed and makes the jumps; false
// when the player failed.
bool PlaySet(const CameraSet& set, const std::string& folder, double seconds, const Measures& measures) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Enough recording for the double speed and the seeks after it, and for
  // the jumps.
  double recordingSeconds = MeasuresJumps(set, measures) ? 12.0 : 0.0;
  for (const SpeedRun& run : kRuns) {
    if (!measures.speeds) break;
    const double seeks = IsFast(run) ? 2 : 4;
    recordingSeconds = std::max(recordingSeconds, std::max(run.rate, 1.0) * (RunSeconds(run, seconds) + 0.5) + seeks);
  }
  const int frames = static_cast<int>(std::ceil(recordingSeconds * kFps));
  const int64_t recordingEndMs = kStartMs + int64_t{frames} * kFrameMs;
  const std::string disk = folder + "/disk";
  const auto written = std::chrono::steady_clock::now();
  CodedCameras coded;
  std::vector<CameraRecording> recordings;
  const int keep = !measures.speeds ? 0
                   : IsH264(set)    ? static_cast<int>(std::ceil((2 * seconds + 2) * kFps))
                                    : std::min(frames, 50);
  if (!WriteCameras(set, disk, frames, measures.fileSeconds * kFps, keep, &coded, &recordings)) return false;
  char files[80] = "";
  if (measures.fileSeconds > 0) {
    std::snprintf(files, sizeof files, ", every other camera in adjacent files of %d s", measures.fileSeconds);
  }
  std::printf("archive: %d cameras x %d frames of %s%s written in %.1f s\n", kCameras, frames, set.name, files,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count());
  const std::string server = platform::AnsiUpperCase(platform::HostName());
  platform::DriveMapping drive;
  drive.letter = 'K';
  drive.folder = disk;
  drive.volumeSerial = 0x4B0000u;
  if (!platform::SetDrive(drive)) return false;
  {
    FILE* ini = std::fopen((disk + "/Korvane/Dorrel.ini").c_str(), "wb");
    if (ini == nullptr) return false;
    const std::string text =
        platform::Utf8ToCp1251("[Arhive]\r\nServerName=" + server + "\r\n[Paths]\r\n\\KORVANE\\=\r\n");
    std::fwrite(text.data(), 1, text.size(), ini);
    std::fclose(ini);
  }
  veltro::TVeltroSettings settings;
  const TDateTime start = kStartMs / kMsPerDay;
  settings.Date = std::floor(start);
  settings.Time = start - settings.Date;
  settings.MashtabIndex = 2;  // ten minutes
  if (!veltro::WriteSettings(folder + "/Veltro.ini", settings)) return false;

  veltro::MainFormOptions options;
  options.programFolder = folder;
  options.monitor.driveWatchMs = 0;
  veltro::TfmMain main(options);
  if (!main.Create()) return false;
  const bool channels =
      Pump([&] { return main.Views() != nullptr && main.Views()->ChannelCount() >= kCameras; }, 60000);
  veltro::MainViews* views = main.Views();
  if (!channels) {
    std::fprintf(stderr, "the catalogue found %d cameras\n", views != nullptr ? views->ChannelCount() : 0);
    return false;
  }
  views->SetTemplate(veltro::kTemplate4x4);
  for (int32_t c = 0; c < kCameras; ++c) {
    const veltro::ChannelKey key = views->Channel(c)->Key();
    views->Control()->UserSetChecked(key, true);
    views->Area()->Windows()[static_cast<size_t>(c)]->AssignChannel(
        key, QString::fromStdString(views->Channel(c)->Caption()));
  }
  const auto barsShown = [&] {
    for (int32_t c = 0; c < kCameras; ++c) {
      if (views->Channel(c)->Bars().empty()) return false;
    }
    return true;
  };
  Pump(barsShown, 60000);
  // Play starts where the diagram does; a user sets 10:00 in the time
  // picker, where every camera has pictures (some begin up to a second
  // earlier).
  auto* timePicker = main.findChild<QTimeEdit*>("TimeBegin");
  if (timePicker == nullptr) return false;
  timePicker->setTime(QTime(10, 0));
  Pump(barsShown, 60000);
  if (std::llround(main.PlayRangeStart() * kMsPerDay) != kStartMs) {
    std::fprintf(stderr, "the diagram does not start at 10:00\n");
    return false;
  }

  const WindowSize window = PictureAreaOf(main);
  CpuTally cpu;
  bool ok = true;
  for (const SpeedRun& run : kRuns) {
    if (!measures.speeds) break;
    SetRate(main, run.rate);
    main.Action("aPlay")->trigger();
    if (!main.Play().PlaybackOn()) {
      std::fprintf(stderr, "playback did not start\n");
      ok = false;
      break;
    }
    Pump([] { return false; }, 500);
    const PlayFigures play = MeasurePlay(main, set, RunSeconds(run, seconds));
    if (IsFast(run)) {
      main.Action("aStop")->trigger();
      PrintPlay(set, run, play);
      PrintSpeedShare(set, run, play);
      std::fflush(stdout);
      continue;
    }
    SeekFigures seeks;
    for (int seek = 0; seek < static_cast<int>(std::size(kSeekOffsetsMs)); ++seek) {
      const auto clockMs = static_cast<int64_t>(std::llround(PlayedTime(main) * kMsPerDay));
      const int64_t target = SeekTargetMs(clockMs, recordingEndMs, seek);
      if (target != 0) MeasureSeek(main, set, run.rate, target, &seeks);
    }
    main.Action("aStop")->trigger();
    int64_t failures = 0;
    const double anchor = AnchorCpuSeconds(set, run, play, coded, window, &failures);
    cpu.player += play.processCpu;
    cpu.anchor += anchor;
    cpu.failures += failures;
    if (run.rate == 1 && play.framesSlowest / FramesDue(run.rate) < kShareAim) cpu.keptUp = false;
    PrintPlay(set, run, play);
    PrintSpeedShare(set, run, play);
    PrintSeeks(run, seeks);
    PrintCpu(play, anchor, failures);
    std::fflush(stdout);
  }
  if (ok && measures.speeds) PrintRatio(set, window, cpu);
  if (ok && MeasuresJumps(set, measures)) {
    SetRate(main, 1);
    ok = MeasureJumps(main, JumpSubject{set.name, set.width, set.height, kFrameMs, recordingEndMs, recordings});
  }
  std::fflush(stdout);
  main.close();
  QCoreApplication::processEvents();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::string chosen = "jpeg,h264,h264-hd,h264-camera,h264-hd-camera,h264-hd-camera-100";
  std::string measured = "speeds,jumps";
  int fileSeconds = 0;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--seconds=")) {
      seconds = std::atof(arg.c_str() + 10);
    } else if (arg.starts_with("--cameras=")) {
      chosen = arg.substr(10);
    } else if (arg.starts_with("--measure=")) {
      measured = arg.substr(10);
    } else if (arg.starts_with("--files=")) {
      fileSeconds = std::atoi(arg.c_str() + 8);
    } else {
      rest.push_back(argv[i]);
    }
  }
  const auto listed = [](const std::string& list, const std::string& item) {
    return ("," + list + ",").find("," + item + ",") != std::string::npos;
  };
  std::vector<const CameraSet*> sets;
  for (const CameraSet& set : kSets) {
    if (listed(chosen, set.id)) sets.push_back(&set);
  }
  Measures measures;
  measures.speeds = listed(measured, "speeds");
  measures.jumps = listed(measured, "jumps");
  measures.fileSeconds = fileSeconds;
  if (!(seconds > 0 && seconds <= 600) || sets.empty() || !(measures.speeds || measures.jumps) ||
      !(fileSeconds >= 0 && fileSeconds <= 600)) {
    std::fprintf(stderr,
                 "usage: bench_player [--seconds=N (0 < N <= 600, default 10)] "
                 "[--cameras=jpeg,h264,h264-hd,h264-camera,h264-hd-camera,h264-hd-camera-100 (default all)] "
                 "[--measure=speeds,jumps (default both)] [--files=S (every other camera in adjacent files of S "
                 "seconds; no jumps)] [folder]\n");
    return 2;
  }
  BenchFolder folder(static_cast<int>(rest.size()), rest.data(), "player");
  if (!folder.ok()) return 1;
  platform::UseRegistryFile(folder.path() + "/registry.ini");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::SetMessageBoxHook([](platform::HWND, std::string_view text, std::string_view, uint32_t type) {
    std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
    return platform::DefaultButton(type);
  });

  QApplication application(argc, argv);
  platform_qt::InstallQtMessageBackend();
  int status = 0;
  for (const CameraSet* set : sets) {
    if (!measures.speeds && !MeasuresJumps(*set, measures)) continue;
    if (!PlaySet(*set, folder.path() + "/" + set->id, seconds, measures)) {
      status = 1;
      break;
    }
  }
  platform_qt::RemoveQtMessageBackend();
  platform::SetMessageBoxHook({});
  return status;
}
