/*
 * Samples video windows in a loop on its own thread and turns the stamps read from their pixels
 * into arrival times, frame counts and spreads. Run copies the windows, has StampMs read each
 * copy, passes the stamps to NoteWindows and, once all windows have been in range together, to
 * Note as well. The plain result members belong to that thread until Stop has joined it; atomics
 * carry progress before then.
 */
#include "window_watch.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>

#include "cpu_time.h"
#include "picture.h"
#include "platform/window_surface.h"

namespace {

// Scaled to readWidth x readHeight, the stamp's cells are whole pixels again.
std::optional<int64_t> StampMs(const platform::WindowPixels& shown, int readWidth, int readHeight) {
  if (shown.width <= 0 || shown.height <= 0) return std::nullopt;
  // The QImage borrows the pixels, so shown must outlive it.
  const QImage image(reinterpret_cast<const uchar*>(shown.pixels.data()), shown.width, shown.height,
                     shown.width * 4, QImage::Format_RGB32);
  const QImage grey = image.scaled(readWidth, readHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_Grayscale8);
  const auto stamp = archive_gen::ReadStamp(grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine(), 1);
  if (!stamp) return std::nullopt;
  return stamp->ms;
}

}  // namespace

// Cells of 8 pixels: small enough to read quickly, large enough to survive
// the scaling.
constexpr int kReadCell = 8;

WindowWatch::WindowWatch(std::vector<platform::HWND> windows, int pictureWidth, int pictureHeight,
                         StampRange arrival, std::chrono::steady_clock::time_point start)
    : windows_(std::move(windows)),
      arrival_(arrival),
      start_(start),
      firstInRange_(windows_.size()),
      reachedSeconds_(windows_.size(), -1),
      movingSeconds_(windows_.size(), -1),
      counts_(windows_.size()) {
  // Shrinks the picture so that a cell becomes 8 pixels: with a cell of 24, 1920x1080 is read at
  // 640x360. The floor of 1 keeps the divisions defined.
  const int cell = std::max(1, archive_gen::StampCellSize(pictureWidth, pictureHeight));
  readWidth_ = pictureWidth * kReadCell / cell;
  readHeight_ = pictureHeight * kReadCell / cell;
  // Started last, since Run reads the members set above.
  thread_ = std::thread([this] { Run(); });
}

WindowWatch::~WindowWatch() { Stop(); }

void WindowWatch::Stop() {
  stop_ = true;
  // Run ends after its current pass; the joinable test lets the destructor call Stop again.
  if (thread_.joinable()) thread_.join();
}

void WindowWatch::Note(const std::vector<std::optional<int64_t>>& stamps, std::vector<int64_t>* last) {
  int64_t low = INT64_MAX, high = INT64_MIN;
  size_t stamped = 0;
  for (size_t w = 0; w < stamps.size(); ++w) {
    const auto& ms = stamps[w];
    if (!ms) continue;
    ++stamped;
    low = std::min(low, *ms);
    high = std::max(high, *ms);
    // Compares with the previous stamp only: 100, 100, 130 adds two, and a return to 100 adds a
    // third.
    if (*ms != (*last)[w]) {
      (*last)[w] = *ms;
      ++counts_[w];
    }
  }
  // 1000, 1030 and 1060 ms give 60; a pass with an unread window gives no spread.
  if (stamped == stamps.size() && stamped > 0) spreads_.push_back(high - low);
}

void WindowWatch::NoteWindows(const std::vector<std::optional<int64_t>>& stamps, double seconds) {
  for (size_t w = 0; w < stamps.size(); ++w) {
    const auto& ms = stamps[w];
    if (!ms || *ms < arrival_.first || *ms > arrival_.last) continue;
    // The first stamp in range marks the window as reached, the first different one as moving:
    // 500, 500, 530 sets movingSeconds_ at the third pass.
    if (!firstInRange_[w]) {
      firstInRange_[w] = ms;
      reachedSeconds_[w] = seconds;
      ++reached_;
    } else if (*ms != *firstInRange_[w] && movingSeconds_[w] < 0) {
      movingSeconds_[w] = seconds;
      ++moving_;
    }
  }
}

double WindowWatch::Latest(const std::vector<double>& seconds) {
  double latest = 0;
  for (const double s : seconds) {
    // One window that never got there makes the whole answer -1, not the latest of the rest.
    if (s < 0) return -1;
    latest = std::max(latest, s);
  }
  return latest;
}

void WindowWatch::Run() {
  const double start = ThreadCpuSeconds();
  std::vector<int64_t> last(windows_.size(), -1);
  std::vector<platform::WindowPixels> copies(windows_.size());
  while (!stop_) {
    // All copies first, so that a pass stands for one moment.
    for (size_t w = 0; w < windows_.size(); ++w) copies[w] = platform::ReadWindowPixels(windows_[w]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::vector<std::optional<int64_t>> stamps(windows_.size());
    for (size_t w = 0; w < windows_.size(); ++w) stamps[w] = StampMs(copies[w], readWidth_, readHeight_);
    NoteWindows(stamps, seconds);
    if (!arrived_ && std::all_of(stamps.begin(), stamps.end(), [this](const std::optional<int64_t>& ms) {
          return ms && *ms >= arrival_.first && *ms <= arrival_.last;
        })) {
      // Stored before the flag, so a thread that sees Arrived true finds the time already set.
      arrivalSeconds_ = seconds;
      arrived_ = true;
    }
    // The pass that sets arrived_ is itself counted, and later passes count even if a stamp leaves
    // the range.
    if (arrived_) Note(stamps, &last);
    // A frame stays at least one clock step (30 ms): a pass every few ms sees
    // each one.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Written before the thread ends, so the join in Stop makes it readable elsewhere.
  cpuSeconds_ = ThreadCpuSeconds() - start;
}
