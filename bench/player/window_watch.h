// Watches what the player's video windows show, from a thread of its own so
// that the GUI thread is not held up: takes a copy of every window again and
// again, reads the stamp of the frame each copy shows, counts the distinct
// frames of each window, and after each pass over all windows notes the
// spread between the newest and the oldest frame shown.
// The accessors are for after Stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/window.h"

class WindowWatch {
 public:
  // The windows show pictures of pictureWidth x pictureHeight.
  WindowWatch(std::vector<platform::HWND> windows, int pictureWidth, int pictureHeight);
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  void Stop();
  // Distinct frames each window showed.
  const std::vector<int64_t>& Counts() const { return counts_; }
  // Spread in ms, one for each pass in which every window showed a stamp.
  const std::vector<int64_t>& Spreads() const { return spreads_; }
  // CPU seconds the watching took.
  double CpuSeconds() const { return cpuSeconds_; }

 private:
  void Run();

  std::vector<platform::HWND> windows_;
  int readWidth_ = 0;  // the copies are scaled to this size to read the stamps
  int readHeight_ = 0;
  std::vector<int64_t> counts_;
  std::vector<int64_t> spreads_;
  std::atomic<bool> stop_{false};
  double cpuSeconds_ = 0;
  std::thread thread_;
};
