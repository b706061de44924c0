// Shared inside the DirectDraw model: the state behind a Surface, and the
// process-wide controls (display configuration, injected failures, the list
// of live surfaces). SurfaceState fields are guarded by its mutex; the
// controls lock themselves. Lock order: a surface's mutex may be taken while
// the controls' lock is held (LoseSurfaces), so no control function may be
// called while a surface's mutex is held.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/directdraw.h"

namespace platform::dd {

class SurfaceState {
 public:
  std::mutex mutex;
  bool primary = false;
  PixelFormat format = PixelFormat::Rgb32;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;                // bytes, a multiple of 4
  std::vector<uint32_t> storage;    // pitch / 4 * height words; empty for the primary surface
  uint64_t memoryBytes = 0;         // counted against the display's video memory
  bool lost = false;
  bool locked = false;
  bool dcOut = false;               // a GDI DC draws into the pixels
  HDC dc = nullptr;
  std::shared_ptr<Clipper> clipper;

  std::span<uint8_t> Bytes() {
    return {reinterpret_cast<uint8_t*>(storage.data()), storage.size() * sizeof(uint32_t)};
  }
};

namespace control {

DisplayConfig Config();
// Consumes one pending injected failure of the operation; DD_OK when none.
HRESULT TakeFailure(Operation operation);
// Adds a new surface to the live list; DDERR_OUTOFVIDEOMEMORY when its
// memory does not fit beside the surfaces alive.
HRESULT Register(const std::shared_ptr<SurfaceState>& surface);
void Unregister(const SurfaceState* surface);
void CountPresent();

}  // namespace control
}  // namespace platform::dd
