#include "fake_brisca.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace veltro_test {
namespace {

using brisca_api::Bool;
using brisca_api::HWND;
using brisca_api::PortKey;

FakeBrisca* active = nullptr;

// The entry points a channel must not need answer as the library does for a
// port without a file.
template <class F>
struct Neutral;
template <class R, class... A>
struct Neutral<R (*)(A...)> {
  static R Call(A...) {
    active->calls.push_back("unexpected");
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

void Log(const std::string& name, int32_t port, const std::string& rest = "") {
  active->calls.push_back(name + " " + std::to_string(port) + (rest.empty() ? "" : " " + rest));
}

bool IsOpen(int32_t port) { return port == active->portToGive && !active->openPath.empty(); }

TDateTime OpenStart() { return active->fileStart.count(active->openPath) ? active->fileStart[active->openPath] : 0; }

TDateTime FirstFrame() {
  const auto delay = active->firstFrameDelay.find(active->openPath);
  return OpenStart() + (delay != active->firstFrameDelay.end() ? delay->second : 0) / 86400;
}

// Seconds of frame n after the file's start.
double FrameSeconds(int32_t n) {
  const auto& seconds = active->frameSeconds;
  return n >= 0 && static_cast<size_t>(n) < seconds.size() ? seconds[static_cast<size_t>(n)] : n;
}

}  // namespace

FakeBrisca::FakeBrisca() {
  active = this;
#define VELTRO_FAKE_NEUTRAL(name) api_.name = &Neutral<decltype(api_.name)>::Call;
  VELTRO_PLAYBACK_FUNCTIONS(VELTRO_FAKE_NEUTRAL)
#undef VELTRO_FAKE_NEUTRAL
  api_.GetPlayPort = [](PortKey key) {
    active->calls.push_back("GetPlayPort " + std::to_string(key));
    active->keys[active->portToGive] = key;
    return active->portToGive;
  };
  api_.FreePlayPort = [](int32_t port) {
    Log("FreePlayPort", port);
    active->keys.erase(port);
    return int32_t{1};
  };
  api_.GetHandleByPort = [](int32_t port) { return active->keys.count(port) ? active->keys[port] : PortKey{0}; };
  api_.OpenFile = [](int32_t port, const char* path) {
    Log("OpenFile", port, path);
    if (active->failing.count(path) != 0) return Bool{0};
    active->openPath = path;
    active->frame = 0;
    return Bool{1};
  };
  api_.CloseFile = [](int32_t port) {
    Log("CloseFile", port);
    const bool was = IsOpen(port);
    if (was) active->openPath.clear(), active->playing = false;
    return Bool{was};
  };
  api_.SetFileEndMsg = [](int32_t port, HWND window, uint32_t message) {
    Log("SetFileEndMsg", port, std::to_string(reinterpret_cast<intptr_t>(window)) + " " + std::to_string(message));
    return Bool{1};
  };
  api_.SetPostFrameMsg = [](int32_t port, HWND window, uint32_t message) {
    Log("SetPostFrameMsg", port, std::to_string(reinterpret_cast<intptr_t>(window)) + " " + std::to_string(message));
    return Bool{1};
  };
  api_.SetCurrentSpeed = [](int32_t port, double speed) {
    Log("SetCurrentSpeed", port, std::to_string(speed));
    return Bool{1};
  };
  api_.GetFileTotalFrames = [](int32_t port) { return IsOpen(port) ? active->framesPerFile : 0; };
  api_.GetFileTime = [](int32_t port) {
    Log("GetFileTime", port);
    return IsOpen(port) ? active->fileSeconds : 0;
  };
  api_.GetCameraName = [](int32_t port) { return IsOpen(port) ? active->cameraName.c_str() : nullptr; };
  api_.SetPlayedDTimeEx = [](int32_t port, TDateTime time) {
    Log("SetPlayedDTimeEx", port);
    if (port == -1 && !active->shiftSucceeds) return Bool{0};
    if (port != -1 && port != active->portToGive) return Bool{1};
    active->clock = time;
    // The port stands on the frame of that time: the last one at or after the file's end.
    if (active->clocked) active->frame = time >= OpenStart() + active->fileSeconds / 86400.0 ? active->framesPerFile - 1 : 0;
    if (!active->clocked && active->positionsFrames) {
      const double second = (time - OpenStart()) * 86400.0;
      int32_t frame = 0;
      while (frame + 1 < active->framesPerFile && FrameSeconds(frame + 1) <= second) ++frame;
      active->frame = frame;
    }
    return Bool{1};
  };
  api_.PlayEx = [](int32_t port, HWND, int32_t mode) {
    Log("PlayEx", port, std::to_string(mode));
    active->playing = IsOpen(port);
    active->Advance(active->drawSeconds);
    return Bool{active->playing};
  };
  api_.Stop = [](int32_t port) {
    Log("Stop", port);
    if (active->stopSucceeds) active->playing = false;
    return Bool{active->stopSucceeds};
  };
  api_.Pause = [](int32_t port, int32_t pause) {
    Log("Pause", port, std::to_string(pause));
    active->paused = pause != 0;
    return Bool{1};
  };
  api_.RefreshPlay = [](int32_t port) {
    Log("RefreshPlay", port);
    active->Advance(active->drawSeconds);
    return Bool{1};
  };
  api_.GetPlayedTimeEx = [](int32_t port) {
    if (!IsOpen(port)) return -2000;
    if (!active->clocked) return (active->frame + 1) * 1000;
    return static_cast<int32_t>(std::lround((active->clock - FirstFrame()) * 86'400'000.0));
  };
  api_.GetFileDate = [](int32_t port) { return IsOpen(port) ? std::floor(OpenStart()) : 0.0; };
  api_.GetCurrentFrgTime = [](int32_t port) {
    if (!IsOpen(port)) return 0.0;
    if (active->clocked) return active->clock - std::floor(OpenStart());
    return OpenStart() - std::floor(OpenStart()) + FrameSeconds(active->frame) / 86400.0;
  };
  api_.GetFirstFrameTime = [](int32_t port) { return IsOpen(port) ? FirstFrame() - std::floor(OpenStart()) : 0.0; };
  // The last frame stands at the file's end.
  api_.GetFileDurationMS = [](int32_t port) {
    if (!IsOpen(port)) return uint32_t{0};
    const double ms = (OpenStart() + active->fileSeconds / 86400.0 - FirstFrame()) * 86'400'000.0;
    return static_cast<uint32_t>(std::max(0L, std::lround(ms)));
  };
  api_.Fast = [](int32_t port) {
    Log("Fast", port);
    return Bool{1};
  };
  api_.Slow = [](int32_t port) {
    Log("Slow", port);
    return Bool{1};
  };
  api_.GetCurrentFrameTime = api_.GetCurrentFrgTime;
  api_.GetCurrentFrameNum = [](int32_t port) { return IsOpen(port) ? active->frame : -1; };
  // Of the gap to the frame before (at frame 0, to the one after).
  api_.GetCurrentFrameRate = [](int32_t port) {
    if (!IsOpen(port)) return 0.0;
    const int32_t frame = active->frame;
    const double gap = frame > 0 ? FrameSeconds(frame) - FrameSeconds(frame - 1) : FrameSeconds(1) - FrameSeconds(0);
    return gap > 0 ? 1 / gap : 0.0;
  };
  api_.SetCurrentFrameNum = [](int32_t port, int32_t index) {
    Log("SetCurrentFrameNum", port, std::to_string(index));
    if (IsOpen(port) && index >= 0 && index < active->framesPerFile) active->frame = index;
    return Bool{1};
  };
  api_.OneByOne = [](int32_t port) {
    Log("OneByOne", port);
    if (IsOpen(port) && active->frame + 1 < active->framesPerFile) ++active->frame;
    return Bool{1};
  };
  api_.OneByOneBack = [](int32_t port) {
    Log("OneByOneBack", port);
    if (IsOpen(port) && active->frame > 0 && active->frame != active->stepBackStuckAt) --active->frame;
    return Bool{1};
  };
  api_.PlaySound = [](int32_t port, int32_t device) {
    Log("PlaySound", port, std::to_string(device));
    return Bool{1};
  };
  api_.StopSound = [](int32_t port) {
    Log("StopSound", port);
    return Bool{1};
  };
  api_.SaveCurrentFrameToFile = [](int32_t port, const char* path) {
    Log("SaveCurrentFrameToFile", port, path);
    return Bool{1};
  };
}

FakeBrisca::~FakeBrisca() { active = nullptr; }

bool FakeBrisca::Advance(double seconds) {
  if (!playing || paused || openPath.empty()) return false;
  clock += seconds / 86400;
  if (clock < OpenStart() + fileSeconds / 86400.0) return false;
  frame = framesPerFile - 1;
  return true;
}

int FakeBrisca::Count(const std::string& prefix) const {
  int count = 0;
  for (const std::string& call : calls) count += call.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

bool FakeBrisca::AnyCallWithPort(int32_t port) const {
  const std::string mark = " " + std::to_string(port);
  for (const std::string& call : calls) {
    const size_t blank = call.find(' ');
    if (blank != std::string::npos && call.compare(blank, mark.size(), mark) == 0 &&
        (call.size() == blank + mark.size() || call[blank + mark.size()] == ' ')) {
      return true;
    }
  }
  return false;
}

}  // namespace veltro_test
