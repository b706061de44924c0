// Process-wide side of the DirectDraw model: what the display offers, the
// failures tests inject, and the live surfaces a mode change loses.
#include <algorithm>
#include <array>

#include "directdraw_state.h"

namespace platform::dd {
namespace {

struct LiveSurface {
  const SurfaceState* state;
  std::weak_ptr<SurfaceState> weak;
};

struct PendingFailure {
  int count = 0;
  HRESULT error = DD_OK;
};

constexpr size_t kOperationCount = static_cast<size_t>(Operation::Restore) + 1;

struct Controls {
  std::mutex mutex;
  DisplayConfig config;
  std::array<PendingFailure, kOperationCount> failures;
  std::vector<LiveSurface> live;
  uint64_t liveBytes = 0;
  uint64_t presents = 0;
};

Controls& TheControls() {
  static Controls* controls = new Controls;  // surfaces may be released during exit
  return *controls;
}

}  // namespace

namespace control {

DisplayConfig Config() {
  Controls& c = TheControls();
  std::lock_guard lock(c.mutex);
  return c.config;
}

HRESULT TakeFailure(Operation operation) {
  Controls& c = TheControls();
  std::lock_guard lock(c.mutex);
  PendingFailure& pending = c.failures[static_cast<size_t>(operation)];
  if (pending.count <= 0) return DD_OK;
  --pending.count;
  return pending.error;
}

HRESULT Register(const std::shared_ptr<SurfaceState>& surface) {
  Controls& c = TheControls();
  std::lock_guard lock(c.mutex);
  if (surface->memoryBytes > c.config.videoMemoryBytes ||
      c.liveBytes > c.config.videoMemoryBytes - surface->memoryBytes) {
    return DDERR_OUTOFVIDEOMEMORY;
  }
  c.liveBytes += surface->memoryBytes;
  c.live.push_back(LiveSurface{surface.get(), surface});
  return DD_OK;
}

void Unregister(const SurfaceState* surface) {
  Controls& c = TheControls();
  std::lock_guard lock(c.mutex);
  auto found = std::find_if(c.live.begin(), c.live.end(), [&](const LiveSurface& item) { return item.state == surface; });
  if (found == c.live.end()) return;
  c.liveBytes -= surface->memoryBytes;
  c.live.erase(found);
}

void CountPresent() {
  Controls& c = TheControls();
  std::lock_guard lock(c.mutex);
  ++c.presents;
}

}  // namespace control

void SetDisplayConfig(const DisplayConfig& config) {
  Controls& c = TheControls();
  std::lock_guard lock(c.mutex);
  c.config = config;
}

DisplayConfig GetDisplayConfig() { return control::Config(); }

void FailNext(Operation operation, int count, HRESULT error) {
  Controls& c = TheControls();
  std::lock_guard lock(c.mutex);
  c.failures[static_cast<size_t>(operation)] = PendingFailure{std::max(count, 0), error};
}

void LoseSurfaces(Lose which) {
  Controls& c = TheControls();
  std::lock_guard lock(c.mutex);
  for (const auto& item : c.live) {
    auto surface = item.weak.lock();
    if (!surface) continue;
    std::lock_guard surfaceLock(surface->mutex);
    if (which == Lose::All || (which == Lose::Primary) == surface->primary) surface->lost = true;
  }
}

void SimulateModeChange() { LoseSurfaces(Lose::All); }

size_t LiveSurfaceCount() {
  Controls& c = TheControls();
  std::lock_guard lock(c.mutex);
  return c.live.size();
}

uint64_t PresentCount() {
  Controls& c = TheControls();
  std::lock_guard lock(c.mutex);
  return c.presents;
}

void ResetForTests() {
  Controls& c = TheControls();
  std::lock_guard lock(c.mutex);
  c.config = DisplayConfig{};
  c.failures = {};
}

}  // namespace platform::dd
