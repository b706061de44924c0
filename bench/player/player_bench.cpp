// Player benchmark: the main window plays 16 cameras at 25 frames a second
// in the 4x4 template (offscreen), at normal, double and half speed, for a
// chosen number of seconds each. The cameras are, in turn, colour JPEG of
// 704x576, H.264 of 704x576 and H.264 of 1920x1080 (a key frame every 25),
// the H.264 once as archive-gen codes it the quickest way and once as a
// camera codes it (sensor noise, CABAC, deblocking), which costs a decoder
// several times as much while everything after decoding stays the same.
// Each camera's groups of pictures begin at a frame of its own, and the
// figures are taken once every camera has passed a key frame.
// Prints per speed the distinct frames each window showed a second and
// their share of the frames due (read back from the windows on a thread of
// its own), the spread of the shown frames' times between the windows
// (largest and 99th percentile), the GUI thread's busy time and the
// process's CPU time per second, and the ratio of that CPU time to the
// reference decoder decoding the same frames alone (libjpeg-turbo; libavcodec
// with one thread a stream).
//
//   bench_player [--seconds=N] [--cameras=jpeg,h264,h264-hd,h264-camera,h264-hd-camera] [folder]
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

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
#include "main_form.h"
#include "main_views.h"
#include "platform/drives.h"
#include "platform/host.h"
#include "platform/messagebox.h"
#include "platform/registry.h"
#include "platform/text.h"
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
constexpr double kMsPerDay = 86'400'000.0;
constexpr int64_t kStartMs = 3'919'536'000'000 + 10 * 3'600'000;  // 2024-03-14 10:00
constexpr double kH264RatioAim = 1.3;
constexpr double kShareAim = 0.97;

struct CameraSet {
  const char* id;    // on the command line
  const char* name;  // in the output
  archive_gen::FrameKind kind;
  int width;
  int height;
  bool cameraLike = false;
};

constexpr CameraSet kSets[] = {
    {"jpeg", "colour JPEG 704x576", archive_gen::FrameKind::JpegColour, 704, 576},
    {"h264", "H.264 704x576", archive_gen::FrameKind::H264, 704, 576},
    {"h264-hd", "H.264 1920x1080", archive_gen::FrameKind::H264, 1920, 1080},
    {"h264-camera", "H.264 704x576 coded as a camera does", archive_gen::FrameKind::H264, 704, 576, true},
    {"h264-hd-camera", "H.264 1920x1080 coded as a camera does", archive_gen::FrameKind::H264, 1920, 1080, true},
};

bool IsH264(const CameraSet& set) { return set.kind == archive_gen::FrameKind::H264; }

// Cameras do not start their groups of pictures together: each camera's
// recording begins a few frames before 10:00, a different number for each,
// so that their key frames, which take several times as long to decode,
// fall on different steps of the clock.
int LeadFrames(int camera) { return camera * 7 % kGop; }

archive_gen::FragmentSpec CameraFragment(const CameraSet& set, int camera, int frames) {
  archive_gen::FragmentSpec spec;
  const int lead = LeadFrames(camera);
  spec.kind = set.kind;
  spec.width = set.width;
  spec.height = set.height;
  spec.frames = frames + lead;
  spec.frameIntervalMs = kFrameMs;
  spec.gop = kGop;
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

// One fragment per camera from 10:00, built and written by four threads;
// keeps up to keep frames of each stream for the reference decoder.
bool WriteCameras(const CameraSet& set, const std::string& root, int frames, int keep, CodedCameras* coded) {
  coded->streams.assign(IsH264(set) ? kCameras : 1, {});
  std::vector<std::thread> workers;
  std::vector<std::string> errors(4);
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&, worker] {
      for (int c = worker; c < kCameras; c += 4) {
        const archive_gen::FragmentSpec spec = CameraFragment(set, 1001 + c, frames);
        const auto fragment = archive_gen::BuildFragment(spec, &errors[worker]);
        if (!fragment ||
            !archive_gen::WriteBuiltFragment(root, spec, *fragment, archive_gen::Damage::None, nullptr,
                                             &errors[worker])) {
          if (errors[worker].empty()) errors[worker] = "cannot build camera " + std::to_string(1001 + c);
          return;
        }
        if (static_cast<size_t>(c) >= coded->streams.size()) continue;
        auto& stream = coded->streams[static_cast<size_t>(c)];
        for (const auto& f : fragment->frames) {
          if (static_cast<int>(stream.size()) == keep) break;
          stream.emplace_back(fragment->bytes.begin() + f.offset, fragment->bytes.begin() + f.offset + f.size);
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

// Runs the event loop until predicate() holds or timeoutMs pass; the
// predicate is looked at every 10 ms.
bool Pump(const std::function<bool()>& predicate, int timeoutMs) {
  if (predicate()) return true;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (predicate()) loop.quit();
  });
  poll.start(10);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return predicate();
}

struct SpeedRun {
  const char* name;
  double rate;  // recording seconds per second
};

// Frames a window can show a second: those the recording holds, but at most
// one for each step of the playback thread's clock.
double FramesDue(double rate) { return std::min(kFps * rate, 1000.0 / kStepMs); }

// The spread the windows may show: one step of the clock, and never less
// than one frame.
int SpreadAimMs(double rate) { return std::max(kFrameMs, static_cast<int>(std::lround(kStepMs * rate))); }

struct Figures {
  double framesSlowest = 0;  // a second
  double framesMean = 0;
  size_t samples = 0;
  int64_t spreadMaxMs = 0;
  int64_t spreadP99Ms = 0;
  double spreadMeanMs = 0;
  double guiBusy = 0;       // GUI thread CPU seconds a second
  double processCpu = 0;    // process CPU seconds a second, the watching left out
  double clockSeconds = 0;  // recording seconds the clock moved a second
  double watchCpu = 0;      // CPU seconds a second the reading of the windows took
};

Figures Measure(veltro::TfmMain& main, const CameraSet& set, double seconds) {
  std::vector<platform::HWND> handles;
  for (veltro::TCamera* window : main.Views()->Area()->Windows()) handles.push_back(window->Handle());
  const double guiStart = ThreadCpuSeconds();
  const double processStart = ProcessCpuSeconds();
  const TDateTime clockStart = main.Play().MasterTime();
  const auto start = std::chrono::steady_clock::now();
  WindowWatch watch(handles, set.width, set.height);
  Pump([] { return false; }, static_cast<int>(seconds * 1000));
  watch.Stop();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Figures f;
  f.guiBusy = (ThreadCpuSeconds() - guiStart) / wall;
  f.processCpu = (ProcessCpuSeconds() - processStart - watch.CpuSeconds()) / wall;
  f.watchCpu = watch.CpuSeconds() / wall;
  f.clockSeconds = (main.Play().MasterTime() - clockStart) * 86400.0 / wall;
  double slowest = 1e30, sum = 0;
  for (const int64_t count : watch.Counts()) {
    const double rate = static_cast<double>(count) / wall;
    slowest = std::min(slowest, rate);
    sum += rate;
  }
  f.framesSlowest = slowest;
  f.framesMean = sum / static_cast<double>(watch.Counts().size());
  std::vector<int64_t> spreads = watch.Spreads();
  f.samples = spreads.size();
  if (!spreads.empty()) {
    std::sort(spreads.begin(), spreads.end());
    f.spreadMaxMs = spreads.back();
    f.spreadP99Ms = spreads[std::min(spreads.size() - 1, spreads.size() * 99 / 100)];
    double total = 0;
    for (const int64_t s : spreads) total += static_cast<double>(s);
    f.spreadMeanMs = total / static_cast<double>(spreads.size());
  }
  return f;
}

// Presses aFast or aSlow until the player's factor is 1 / rate.
void SetRate(veltro::TfmMain& main, double rate) {
  for (int i = 0; i < 12 && main.Play().SpeedFactor() > 1 / rate + 1e-9; ++i) main.Action("aFast")->trigger();
  for (int i = 0; i < 12 && main.Play().SpeedFactor() < 1 / rate - 1e-9; ++i) main.Action("aSlow")->trigger();
}

void PrintFigures(const CameraSet& set, const SpeedRun& run, double seconds, const Figures& f) {
  const double due = FramesDue(run.rate);
  char aim[32];
  std::snprintf(aim, sizeof aim, " (aim >= %.2f)", kShareAim);
  std::printf("%s, %s (%s, %.0f s): frames a second per window %.1f slowest, %.1f mean of %.1f due: "
              "share %.2f slowest%s; clock %.2f s a second\n",
              set.name, run.name, veltro::SpeedCaption(1 / run.rate).c_str(), seconds, f.framesSlowest, f.framesMean,
              due, f.framesSlowest / due, run.rate == 1 ? aim : "", f.clockSeconds);
  std::printf("  spread between windows: %lld ms at most, %lld ms 99th percentile, %.1f ms mean over %zu samples "
              "(aim <= %d ms)\n",
              static_cast<long long>(f.spreadMaxMs), static_cast<long long>(f.spreadP99Ms), f.spreadMeanMs, f.samples,
              SpreadAimMs(run.rate));
  std::printf("  GUI thread busy %.1f%%; process CPU %.2f cores a second (the watching, %.2f, left out)\n",
              f.guiBusy * 100, f.processCpu, f.watchCpu);
}

// The reference decoder on the frames the windows were due in the run.
void PrintAnchor(const CameraSet& set, const SpeedRun& run, double seconds, const Figures& f,
                 const CodedCameras& coded) {
  const auto perCamera = static_cast<int64_t>(std::llround(kFps * run.rate * seconds));
  int64_t failures = 0;
  double anchor = 0;
  if (IsH264(set)) {
    anchor = H264AnchorCpuSeconds(coded.streams, perCamera, &failures) / seconds;
    std::printf("  FFmpeg (libavcodec, one thread a stream) decoding the same %d streams alone, %lld frames each: "
                "%.2f cores a second (%lld failed)\n",
                kCameras, static_cast<long long>(perCamera), anchor, static_cast<long long>(failures));
  } else {
    anchor = JpegAnchorCpuSeconds(coded.streams.front(), set.width, set.height, kCameras * perCamera, &failures) /
             seconds;
    std::printf("  libjpeg-turbo decoding the same %lld frames alone: %.2f cores a second (%lld failed)\n",
                static_cast<long long>(kCameras * perCamera), anchor, static_cast<long long>(failures));
  }
  const double ratio = anchor > 0 ? f.processCpu / anchor : 0.0;
  if (IsH264(set)) {
    std::printf("  ratio %.2f (process CPU / decoding alone; aim <= %.2f)\n", ratio, kH264RatioAim);
  } else {
    std::printf("  ratio %.2f (process CPU / decoding alone)\n", ratio);
  }
}

// Plays the cameras of one set at each speed; false when the player failed.
bool PlaySet(const CameraSet& set, const std::string& folder, double seconds) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Enough recording for the double speed, and a little more.
  const int frames = static_cast<int>((2 * seconds + 3) * kFps);
  const std::string disk = folder + "/disk";
  const auto written = std::chrono::steady_clock::now();
  CodedCameras coded;
  const int keep = IsH264(set) ? static_cast<int>(std::ceil(2 * seconds * kFps)) : std::min(frames, 50);
  if (!WriteCameras(set, disk, frames, keep, &coded)) return false;
  std::printf("archive: %d cameras x %d frames of %s written in %.1f s\n", kCameras, frames, set.name,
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
  Pump([&] {
    for (int32_t c = 0; c < kCameras; ++c) {
      if (views->Channel(c)->Bars().empty()) return false;
    }
    return true;
  }, 60000);

  bool ok = true;
  const SpeedRun runs[] = {{"normal speed", 1}, {"double speed", 2}, {"half speed", 0.5}};
  for (const SpeedRun& run : runs) {
    SetRate(main, run.rate);
    main.Action("aPlay")->trigger();
    if (!main.Play().PlaybackOn()) {
      std::fprintf(stderr, "playback did not start\n");
      ok = false;
      break;
    }
    // Measured from the first key frame of every camera on: until then an
    // H.264 window started inside a group of pictures shows that group from
    // its key frame and catches up, which is starting, not playing.
    Pump([] { return false; }, static_cast<int>(std::lround(kGop * kFrameMs / run.rate)));
    const Figures f = Measure(main, set, seconds);
    main.Action("aStop")->trigger();
    PrintFigures(set, run, seconds, f);
    PrintAnchor(set, run, seconds, f, coded);
    std::fflush(stdout);
  }
  main.close();
  QCoreApplication::processEvents();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::string chosen = "jpeg,h264,h264-hd,h264-camera,h264-hd-camera";
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--seconds=")) {
      seconds = std::atof(arg.c_str() + 10);
    } else if (arg.starts_with("--cameras=")) {
      chosen = arg.substr(10);
    } else {
      rest.push_back(argv[i]);
    }
  }
  std::vector<const CameraSet*> sets;
  for (const CameraSet& set : kSets) {
    if (("," + chosen + ",").find("," + std::string(set.id) + ",") != std::string::npos) sets.push_back(&set);
  }
  if (!(seconds > 0 && seconds <= 600) || sets.empty()) {
    std::fprintf(stderr,
                 "usage: bench_player [--seconds=N (0 < N <= 600, default 10)] "
                 "[--cameras=jpeg,h264,h264-hd,h264-camera,h264-hd-camera (default all)] [folder]\n");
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
    if (!PlaySet(*set, folder.path() + "/" + set->id, seconds)) {
      status = 1;
      break;
    }
  }
  platform_qt::RemoveQtMessageBackend();
  platform::SetMessageBoxHook({});
  return status;
}
