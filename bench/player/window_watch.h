// Watches what the player's video windows show, from a thread of its own so
// that the GUI thread is not held up: takes a copy of every window again and
// again, reads the stamp of the frame each copy shows, counts the distinct
// frames of each window, and after each pass over all windows notes the
// spread between the newest and the oldest frame shown.
// After a seek it counts from the first pass in which every window shows a
// frame of the new position, a stamp within the range it was given. It also
// notes, window by window, when each first showed a stamp within the range
// and when each then showed another one there (its pictures move).
// The accessors are for after Stop, but for Arrived, EveryWindowReached and
// EveryWindowMoving.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "platform/window.h"

// Stamps in ms, as archive_gen::Stamp has them; both ends included.
struct StampRange {
  int64_t first = std::numeric_limits<int64_t>::min();
  int64_t last = std::numeric_limits<int64_t>::max();
};

class WindowWatch {
 public:
  // The windows show pictures of pictureWidth x pictureHeight; nothing is
  // counted until every window shows a stamp within arrival. Times are
  // counted from start.
  WindowWatch(std::vector<platform::HWND> windows, int pictureWidth, int pictureHeight, StampRange arrival = {},
              std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now());
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  void Stop();
  // Every window has shown a stamp within the arrival range at once.
  bool Arrived() const { return arrived_; }
  // Seconds from the start of the watch to that pass; negative when never.
  double ArrivalSeconds() const { return arrivalSeconds_; }
  // Every window has shown a stamp within the arrival range, not
  // necessarily at once.
  bool EveryWindowReached() const { return reached_ == windows_.size(); }
  // Every window has shown two different stamps within the arrival range.
  bool EveryWindowMoving() const { return moving_ == windows_.size(); }
  // Seconds from the start of the watch until the last window did so;
  // negative when some window never did.
  double EveryWindowReachedSeconds() const { return Latest(reachedSeconds_); }
  double EveryWindowMovingSeconds() const { return Latest(movingSeconds_); }
  // Distinct frames each window showed.
  const std::vector<int64_t>& Counts() const { return counts_; }
  // Spread in ms, one for each pass in which every window showed a stamp.
  const std::vector<int64_t>& Spreads() const { return spreads_; }
  // CPU seconds the watching took.
  double CpuSeconds() const { return cpuSeconds_; }

 private:
  void Run();
  // Counts one pass's stamps; last holds each window's previous one.
  void Note(const std::vector<std::optional<int64_t>>& stamps, std::vector<int64_t>* last);
  // Notes which windows reached the arrival range or move within it.
  void NoteWindows(const std::vector<std::optional<int64_t>>& stamps, double seconds);
  static double Latest(const std::vector<double>& seconds);

  std::vector<platform::HWND> windows_;
  int readWidth_ = 0;  // the copies are scaled to this size to read the stamps
  int readHeight_ = 0;
  StampRange arrival_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<bool> arrived_{false};
  double arrivalSeconds_ = -1;
  std::vector<std::optional<int64_t>> firstInRange_;
  std::vector<double> reachedSeconds_;
  std::vector<double> movingSeconds_;
  std::atomic<size_t> reached_{0};
  std::atomic<size_t> moving_{0};
  std::vector<int64_t> counts_;
  std::vector<int64_t> spreads_;
  std::atomic<bool> stop_{false};
  double cpuSeconds_ = 0;
  std::thread thread_;
};
