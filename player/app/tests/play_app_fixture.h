// The program playing cameras of a generated disk with the real playback
// library: recordings of a day at 10:00 written as the test lists them, and
// a debug-log viewer of the test's own that catches the lines the program
// sends it. The test's thread is the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive_app_fixture.h"
#include "disk_writer.h"
#include "platform/window.h"

namespace veltro {
class TCamera;
}

// The lines the program sends to the debug-log viewer, as text. The program
// looks for the viewer when it starts: make this before the window.
class DebugViewer {
 public:
  DebugViewer();
  ~DebugViewer();
  DebugViewer(const DebugViewer&) = delete;
  DebugViewer& operator=(const DebugViewer&) = delete;

  const std::vector<std::string>& Lines() const { return lines_; }
  // The lines of the clock's ticks: each tick sends exactly one of these.
  std::vector<std::string> TickLines() const;
  // Called with each line as it comes, on the thread that sent it.
  std::function<void(const std::string& line)> onLine;

 private:
  platform::HWND window_;
  std::vector<std::string> lines_;
};

class PlayAppTest : public ArchiveAppFixture {
 protected:
  static constexpr int64_t kDayMs = 3'919'536'000'000;  // 2024-03-14 00:00
  static constexpr int kFrameMs = 200;
  static constexpr int kCameraA = 1001;
  static constexpr int kCameraB = 1002;

  static constexpr int64_t At(int minute, int second) { return kDayMs + ((10 * 60 + minute) * 60 + second) * 1000; }

  struct Recording {
    int camera;
    int64_t startMs;
    int seconds;
    archive_gen::Damage damage = archive_gen::Damage::None;
    bool sound = false;
  };

  void WriteArchive(const std::vector<Recording>& recordings);
  // Starts the program with a diagram window of the scale (ten minutes
  // unless told) from 10:00 and the first count cameras in the 2x2
  // template's windows.
  void StartWithCameras(int count, int32_t scaleIndex = 2);

  veltro::TCamera* Window(size_t index) const;
  // Whether the camera's intact recording holds ms with margin to spare at both ends.
  bool RecordsWellInside(int camera, int64_t ms, int64_t margin) const;

  std::vector<archive_gen::WrittenFragment> written_;
};
