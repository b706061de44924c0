// Player benchmark: the main window plays 16 cameras of 704x576 colour JPEG
// at 25 frames a second in the 4x4 template (offscreen), at normal, double
// and half speed, for a chosen number of seconds each. Prints per speed the
// distinct frames each window showed a second (read back from the windows
// on a thread of its own), the spread of the shown frames' times
// between the windows (sampled at every move of the play clock), the GUI
// thread's busy time and the process's CPU time per second, and the ratio of
// that CPU time to libjpeg-turbo decoding the same number of frames.
//
//   bench_player [--seconds=N] [folder]
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.h"
#include "disk_writer.h"
#include "fragment_builder.h"
#include "main_form.h"
#include "main_views.h"
#include "picture.h"
#include "platform/drives.h"
#include "platform/host.h"
#include "platform/messagebox.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/window_surface.h"
#include "platform_qt/qt_message_backend.h"
#include "veltro/settings.h"
#include "veltro_views/camera_list.h"
#include "veltro_views/template_area.h"
#include "veltro_views/template_geometry.h"
#include "veltro_views/video_window.h"

namespace {

constexpr int kCameras = 16;
constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kFps = 25;
constexpr int kFrameMs = 1000 / kFps;
constexpr double kMsPerDay = 86'400'000.0;
constexpr int64_t kStartMs = 3'919'536'000'000 + 10 * 3'600'000;  // 2024-03-14 10:00

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

archive_gen::FragmentSpec CameraFragment(int camera, int frames) {
  archive_gen::FragmentSpec spec;
  spec.kind = archive_gen::FrameKind::JpegColour;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.frames = frames;
  spec.frameIntervalMs = kFrameMs;
  spec.startMs = kStartMs;
  spec.camera = camera;
  spec.cameraName = "Камера " + std::to_string(camera - 1000);
  spec.seed = static_cast<uint32_t>(camera);
  return spec;
}

// One fragment per camera from 10:00, written by four threads.
bool WriteCameras(const std::string& root, int frames) {
  std::vector<std::thread> workers;
  std::vector<std::string> errors(4);
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&, worker] {
      for (int c = worker; c < kCameras; c += 4) {
        std::vector<archive_gen::WrittenFragment> written;
        if (!archive_gen::WritePlannedDisk(root, {{CameraFragment(1001 + c, frames)}}, &written, &errors[worker])) {
          return;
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

// The JPEG frames of one camera's fragment, as the files hold them.
std::vector<std::vector<uint8_t>> JpegFrames(int frames) {
  std::string error;
  const auto fragment = archive_gen::BuildFragment(CameraFragment(1001, frames), &error);
  std::vector<std::vector<uint8_t>> jpegs;
  if (!fragment) return jpegs;
  for (const auto& f : fragment->frames) {
    jpegs.emplace_back(fragment->bytes.begin() + f.offset, fragment->bytes.begin() + f.offset + f.size);
  }
  return jpegs;
}

// CPU seconds libjpeg-turbo takes to decode count frames to RGB32.
double AnchorCpuSeconds(const std::vector<std::vector<uint8_t>>& jpegs, int64_t count, int64_t* failures) {
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 4);
  const double start = ThreadCpuSeconds();
  for (int64_t i = 0; i < count; ++i) {
    const auto& jpeg = jpegs[static_cast<size_t>(i) % jpegs.size()];
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), kWidth, 0, kHeight, TJPF_BGRX, 0) != 0) {
      ++*failures;
    }
  }
  const double seconds = ThreadCpuSeconds() - start;
  tjDestroy(handle);
  return seconds;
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

std::optional<archive_gen::Stamp> StampOf(platform::HWND window) {
  const platform::WindowPixels shown = platform::ReadWindowPixels(window);
  if (shown.width <= 0 || shown.height <= 0) return std::nullopt;
  const QImage image(reinterpret_cast<const uchar*>(shown.pixels.data()), shown.width, shown.height,
                     shown.width * 4, QImage::Format_RGB32);
  // Small enough to read the stamp's cells, large enough for them to survive.
  const QImage grey =
      image.scaled(kWidth / 4, kHeight / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
          .convertToFormat(QImage::Format_Grayscale8);
  return archive_gen::ReadStamp(grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine(), 1);
}

// Counts, on a thread of its own, the distinct frames each window shows:
// every window's stamp is read again and again, and each new one counts.
class FrameCounter {
 public:
  explicit FrameCounter(const std::vector<veltro::TCamera*>& windows) : counts_(windows.size()) {
    for (veltro::TCamera* window : windows) handles_.push_back(window->Handle());
    thread_ = std::thread([this] { Run(); });
  }
  ~FrameCounter() { Stop(); }
  FrameCounter(const FrameCounter&) = delete;
  FrameCounter& operator=(const FrameCounter&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // After Stop.
  const std::vector<int64_t>& Counts() const { return counts_; }
  double CpuSeconds() const { return cpuSeconds_; }

 private:
  void Run() {
    const double start = ThreadCpuSeconds();
    std::vector<int64_t> last(handles_.size(), -1);
    while (!stop_) {
      for (size_t w = 0; w < handles_.size(); ++w) {
        const auto stamp = StampOf(handles_[w]);
        if (stamp && stamp->ms != last[w]) {
          last[w] = stamp->ms;
          ++counts_[w];
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    cpuSeconds_ = ThreadCpuSeconds() - start;
  }

  std::vector<platform::HWND> handles_;
  std::vector<int64_t> counts_;
  std::atomic<bool> stop_{false};
  double cpuSeconds_ = 0;
  std::thread thread_;
};

struct SpeedRun {
  const char* name;
  double rate;  // recording seconds per second
};

struct Figures {
  double framesPerWindow = 0;  // a second, the slowest window
  double framesMean = 0;
  int samples = 0;
  int64_t spreadMaxMs = 0;
  double spreadMeanMs = 0;
  double guiBusy = 0;     // GUI thread CPU seconds a second, the sampling left out
  double processCpu = 0;  // process CPU seconds a second, the sampling left out
  double clockSeconds = 0;  // recording seconds the clock moved a second
};

Figures Measure(veltro::TfmMain& main, double seconds) {
  const std::vector<veltro::TCamera*>& windows = main.Views()->Area()->Windows();
  const double guiStart = ThreadCpuSeconds();
  const double processStart = ProcessCpuSeconds();
  const TDateTime clockStart = main.Play().MasterTime();
  const auto start = std::chrono::steady_clock::now();
  FrameCounter counter(windows);
  Figures f;
  double samplingCpu = 0;
  TDateTime lastMaster = main.Play().MasterTime();
  double spreadSum = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (main.Play().MasterTime() == lastMaster) return;
    const double before = ThreadCpuSeconds();
    lastMaster = main.Play().MasterTime();
    int64_t low = INT64_MAX, high = INT64_MIN;
    for (veltro::TCamera* window : windows) {
      const auto stamp = StampOf(window->Handle());
      if (!stamp) continue;
      low = std::min(low, stamp->ms);
      high = std::max(high, stamp->ms);
    }
    if (high >= low) {
      ++f.samples;
      f.spreadMaxMs = std::max(f.spreadMaxMs, high - low);
      spreadSum += static_cast<double>(high - low);
    }
    samplingCpu += ThreadCpuSeconds() - before;
  });
  sampler.start(5);
  Pump([] { return false; }, static_cast<int>(seconds * 1000));
  sampler.stop();
  counter.Stop();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.guiBusy = (ThreadCpuSeconds() - guiStart - samplingCpu) / wall;
  f.processCpu = (ProcessCpuSeconds() - processStart - samplingCpu - counter.CpuSeconds()) / wall;
  f.clockSeconds = (main.Play().MasterTime() - clockStart) * 86400.0 / wall;
  double slowest = 1e30, sum = 0;
  for (int w = 0; w < kCameras; ++w) {
    const double rate = static_cast<double>(counter.Counts()[w]) / wall;
    slowest = std::min(slowest, rate);
    sum += rate;
  }
  f.framesPerWindow = slowest;
  f.framesMean = sum / kCameras;
  f.spreadMeanMs = f.samples > 0 ? spreadSum / f.samples : 0;
  return f;
}

// Presses aFast or aSlow until the player's factor is 1 / rate.
void SetRate(veltro::TfmMain& main, double rate) {
  for (int i = 0; i < 12 && main.Play().SpeedFactor() > 1 / rate + 1e-9; ++i) main.Action("aFast")->trigger();
  for (int i = 0; i < 12 && main.Play().SpeedFactor() < 1 / rate - 1e-9; ++i) main.Action("aSlow")->trigger();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--seconds=")) {
      seconds = std::atof(arg.c_str() + 10);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!(seconds > 0 && seconds <= 600)) {
    std::fprintf(stderr, "usage: bench_player [--seconds=N (0 < N <= 600, default 10)] [folder]\n");
    return 2;
  }
  BenchFolder folder(static_cast<int>(rest.size()), rest.data(), "player");
  if (!folder.ok()) return 1;
  platform::UseRegistryFile(folder.path() + "/registry.ini");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  // Enough recording for the double speed, and a little more.
  const int frames = static_cast<int>((2 * seconds + 3) * kFps);
  const std::string disk = folder.path() + "/disk";
  const auto written = std::chrono::steady_clock::now();
  if (!WriteCameras(disk, frames)) return 1;
  std::printf("archive: %d cameras x %d frames of %dx%d colour JPEG written in %.1f s\n", kCameras, frames, kWidth,
              kHeight, std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count());
  const std::string server = platform::AnsiUpperCase(platform::HostName());
  platform::DriveMapping drive;
  drive.letter = 'K';
  drive.folder = disk;
  drive.volumeSerial = 0x4B0000u;
  if (!platform::SetDrive(drive)) return 1;
  {
    FILE* ini = std::fopen((disk + "/Korvane/Dorrel.ini").c_str(), "wb");
    if (ini == nullptr) return 1;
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
  if (!veltro::WriteSettings(folder.path() + "/Veltro.ini", settings)) return 1;
  platform::SetMessageBoxHook([](platform::HWND, std::string_view text, std::string_view, uint32_t type) {
    std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
    return platform::DefaultButton(type);
  });

  QApplication application(argc, argv);
  platform_qt::InstallQtMessageBackend();
  int status = 0;
  {
    veltro::MainFormOptions options;
    options.programFolder = folder.path();
    options.monitor.driveWatchMs = 0;
    veltro::TfmMain main(options);
    if (!main.Create()) return 1;
    const bool channels =
        Pump([&] { return main.Views() != nullptr && main.Views()->ChannelCount() >= kCameras; }, 60000);
    veltro::MainViews* views = main.Views();
    if (!channels) {
      std::fprintf(stderr, "the catalogue found %d cameras\n", views != nullptr ? views->ChannelCount() : 0);
      return 1;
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

    const std::vector<std::vector<uint8_t>> jpegs = JpegFrames(std::min(frames, 50));
    const SpeedRun runs[] = {{"normal speed", 1}, {"double speed", 2}, {"half speed", 0.5}};
    for (const SpeedRun& run : runs) {
      SetRate(main, run.rate);
      main.Action("aPlay")->trigger();
      if (!main.Play().PlaybackOn()) {
        std::fprintf(stderr, "playback did not start\n");
        status = 1;
        break;
      }
      const Figures f = Measure(main, seconds);
      main.Action("aStop")->trigger();
      const auto anchorFrames = static_cast<int64_t>(std::llround(kCameras * kFps * run.rate * seconds));
      int64_t failures = 0;
      const double anchor = AnchorCpuSeconds(jpegs, anchorFrames, &failures) / seconds;
      std::printf("%s (%s, %.0f s): frames a second per window %.1f slowest, %.1f mean (aim %.1f); "
                  "clock %.2f s a second\n",
                  run.name, veltro::SpeedCaption(1 / run.rate).c_str(), seconds, f.framesPerWindow, f.framesMean,
                  kFps * run.rate, f.clockSeconds);
      std::printf("  spread between windows: %lld ms at most, %.1f ms mean over %d ticks (aim <= 40 ms)\n",
                  static_cast<long long>(f.spreadMaxMs), f.spreadMeanMs, f.samples);
      std::printf("  GUI thread busy %.1f%%; process CPU %.2f cores a second (aim < 1.00: half of two cores free)\n",
                  f.guiBusy * 100, f.processCpu);
      std::printf("  libjpeg-turbo decoding the same %lld frames: %.2f cores a second (%lld failed); "
                  "%s CPU against decoding alone ratio %.2f\n",
                  static_cast<long long>(anchorFrames), anchor, static_cast<long long>(failures), run.name,
                  anchor > 0 ? f.processCpu / anchor : 0.0);
    }
    main.close();
    QCoreApplication::processEvents();
  }
  platform_qt::RemoveQtMessageBackend();
  platform::SetMessageBoxHook({});
  return status;
}
