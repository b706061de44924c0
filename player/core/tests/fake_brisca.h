// A playback library for channel tests: a table of entry points backed by
// one scripted port. Files "play" one frame a second (or at the times the
// test gives) from the start time
// that the test gives each path; paths in `failing` refuse to open. Every
// call is logged with its port. One FakeBrisca at a time.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "veltro/playback_library.h"

namespace veltro_test {

class FakeBrisca {
 public:
  FakeBrisca();
  ~FakeBrisca();
  FakeBrisca(const FakeBrisca&) = delete;
  FakeBrisca& operator=(const FakeBrisca&) = delete;

  const veltro::PlaybackApi& Api() const { return api_; }

  // Script.
  int32_t portToGive = 3;
  std::set<std::string> failing;
  std::map<std::string, TDateTime> fileStart;  // by path
  int32_t fileSeconds = 600;                    // what GetFileTime answers
  int32_t framesPerFile = 10;
  std::string cameraName = "Cam1";
  bool stopSucceeds = true;

  // A clock the test moves: with `clocked`, the port's time is `clock`, set
  // by SetPlayedDTimeEx and moved by Advance; a file's first frame comes
  // `firstFrameDelay` seconds after its start.
  bool clocked = false;
  std::map<std::string, double> firstFrameDelay;  // by path
  bool shiftSucceeds = true;
  // Seconds each start of play and each drawing take; a playing port's clock
  // runs on meanwhile.
  double drawSeconds = 0;
  // Without `clocked`: SetPlayedDTimeEx puts the port on the frame of that
  // time, the last one at or before it.
  bool positionsFrames = false;
  // Without `clocked`: the seconds of each frame after the file's start, as
  // its index holds them; empty: frame n at n seconds.
  std::vector<double> frameSeconds;
  // A step back from this frame leaves the port where it is, as a library
  // that cannot pass a frame without picture does (-1: none).
  int32_t stepBackStuckAt = -1;

  // State of the scripted port.
  std::map<int32_t, brisca_api::PortKey> keys;  // port -> key
  std::string openPath;                        // "" when no file is open
  bool playing = false;
  int32_t frame = 0;
  bool paused = false;
  TDateTime clock = 0;

  // Moves the clock of a playing, unpaused port; true when that reaches the
  // open file's end (the port then stands on the last frame, and the test
  // delivers the fragment-end message). SetPlayedDTimeEx puts a clocked
  // port back on the first frame, or on the last one at or after the end.
  bool Advance(double seconds);

  // "Name port" for every call, in order ("OpenFile 3 <path>", "Pause -1 1").
  std::vector<std::string> calls;
  int Count(const std::string& prefix) const;
  bool AnyCallWithPort(int32_t port) const;

 private:
  veltro::PlaybackApi api_;
};

}  // namespace veltro_test
