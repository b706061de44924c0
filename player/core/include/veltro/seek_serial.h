// Tells a file-end message that a seek overtook. The playback library posts
// the end of a port's file once, with nothing in it that names the moment,
// and a seek may put the port back into the file (or into another one)
// before the message is handled. Each seek posts a mark with its serial
// into the same thread's message queue; the queue keeps order, so a message
// handled before the latest mark came back was posted before that seek.
//
// REQUIRES: every call on the thread that owns the video windows (the GUI
// thread). Non-copyable.
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace veltro {

class SeekSerial {
 public:
  SeekSerial() = default;
  ~SeekSerial();
  SeekSerial(const SeekSerial&) = delete;
  SeekSerial& operator=(const SeekSerial&) = delete;

  // Call before the port is positioned or given another file.
  void Seek();
  // Whether a message handled now was posted after the latest seek: true
  // once that seek's mark has come back through the queue.
  bool Settled() const { return returned_ == posted_; }

 private:
  platform::HWND window_ = nullptr;  // made at the first seek, on the GUI thread
  uint64_t posted_ = 0;
  uint64_t returned_ = 0;
};

}  // namespace veltro
