// Pixel surfaces of windows, kept beside the window registry and keyed by
// handle. Entries of windows that have gone are dropped lazily: handles are
// never reused, so a stale entry can only waste memory, never be found again
// by a live window.
#include "platform/window_surface.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct SurfaceEntry {
  std::mutex mutex;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  POINT origin;
  uint64_t changeCount = 0;
  std::shared_ptr<const std::function<void()>> hook;
};

struct Surfaces {
  std::mutex mutex;
  std::map<HWND, std::shared_ptr<SurfaceEntry>> byWindow;
  size_t pruneAt = 64;
};

Surfaces& AllSurfaces() {
  static Surfaces* surfaces = new Surfaces;  // outlives every thread that may still draw at exit
  return *surfaces;
}

// The window's entry, made on first use; null when not a window.
std::shared_ptr<SurfaceEntry> EntryOf(HWND window) {
  if (!IsWindow(window)) return nullptr;
  Surfaces& all = AllSurfaces();
  std::lock_guard lock(all.mutex);
  auto found = all.byWindow.find(window);
  if (found != all.byWindow.end()) return found->second;
  if (all.byWindow.size() >= all.pruneAt) {
    std::erase_if(all.byWindow, [](const auto& item) { return !IsWindow(item.first); });
    all.pruneAt = std::max<size_t>(64, all.byWindow.size() * 2);
  }
  auto entry = std::make_shared<SurfaceEntry>();
  all.byWindow.emplace(window, entry);
  return entry;
}

void CallHook(const std::shared_ptr<const std::function<void()>>& hook) {
  if (hook && *hook) (*hook)();
}

}  // namespace

bool SetWindowClientSize(HWND window, int32_t width, int32_t height) {
  if (width < 0 || height < 0 || width > kMaxClientExtent || height > kMaxClientExtent) return false;
  auto entry = EntryOf(window);
  if (!entry) return false;
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(entry->mutex);
    if (width != entry->width || height != entry->height) {
      std::vector<uint32_t> resized(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
      const int32_t keepWidth = std::min(width, entry->width);
      const int32_t keepHeight = std::min(height, entry->height);
      for (int32_t row = 0; row < keepHeight; ++row) {
        std::copy_n(entry->pixels.begin() + static_cast<ptrdiff_t>(row) * entry->width, keepWidth,
                    resized.begin() + static_cast<ptrdiff_t>(row) * width);
      }
      entry->pixels = std::move(resized);
      entry->width = width;
      entry->height = height;
      ++entry->changeCount;
      hook = entry->hook;
    }
  }
  CallHook(hook);
  return true;
}

bool GetClientRect(HWND window, RECT* rect) {
  auto entry = EntryOf(window);
  if (!entry || rect == nullptr) return false;
  std::lock_guard lock(entry->mutex);
  *rect = RECT{0, 0, entry->width, entry->height};
  return true;
}

bool SetWindowScreenOrigin(HWND window, POINT origin) {
  auto entry = EntryOf(window);
  if (!entry) return false;
  std::lock_guard lock(entry->mutex);
  entry->origin = origin;
  return true;
}

bool ClientToScreen(HWND window, POINT* point) {
  auto entry = EntryOf(window);
  if (!entry || point == nullptr) return false;
  std::lock_guard lock(entry->mutex);
  point->x += entry->origin.x;
  point->y += entry->origin.y;
  return true;
}

WindowPixels ReadWindowPixels(HWND window) {
  WindowPixels result;
  auto entry = EntryOf(window);
  if (!entry) return result;
  std::lock_guard lock(entry->mutex);
  result.width = entry->width;
  result.height = entry->height;
  result.pixels = entry->pixels;
  result.changeCount = entry->changeCount;
  return result;
}

uint64_t WindowPixelsChangeCount(HWND window) {
  auto entry = EntryOf(window);
  if (!entry) return 0;
  std::lock_guard lock(entry->mutex);
  return entry->changeCount;
}

bool DrawIntoWindow(HWND window, const std::function<void(const PixelView& pixels)>& draw) {
  auto entry = EntryOf(window);
  if (!entry) return false;
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(entry->mutex);
    draw(PixelView{entry->pixels.data(), entry->width, entry->height, entry->width});
    ++entry->changeCount;
    hook = entry->hook;
  }
  CallHook(hook);
  return true;
}

void SetWindowPixelsChangedHook(HWND window, std::function<void()> hook) {
  auto entry = EntryOf(window);
  if (!entry) return;
  std::lock_guard lock(entry->mutex);
  entry->hook = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
}

}  // namespace platform
