// Window timers. Like Windows, WM_TIMER is not queued: a pump generates it
// when a timer is due, so a thread that falls behind gets one WM_TIMER per
// timer, not a backlog.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "window_registry.h"

namespace platform {

using namespace windowing;

namespace {

// Windows' smallest timer interval; shorter ones would keep a pump busy.
constexpr uint32_t kMinimumIntervalMs = 10;
// The watcher looks at the clock at least this often, so a test clock that
// jumps ahead is noticed too.
constexpr uint64_t kWatcherClockPollMs = 50;

// Calls the wake hook of a thread once for each of its timers that becomes
// due, so an event loop that sleeps outside our pump still hears of them.
void WatchTimers() {
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  for (;;) {
    // The clock is read only when some hooked thread has timers.
    std::optional<uint64_t> clock;
    std::vector<WakeHook> hooks;
    std::optional<uint64_t> next;
    for (const auto& [thread, queue] : registry.queues) {
      if (!queue->wake || queue->timers.empty()) continue;
      if (!clock) clock = MonotonicMs();
      const uint64_t now = *clock;
      bool due = false;
      for (auto& [key, timer] : queue->timers) {
        if (timer.wakeSignalled) continue;
        if (timer.dueMs <= now) {
          timer.wakeSignalled = true;
          due = true;
        } else {
          next = std::min(next.value_or(timer.dueMs), timer.dueMs);
        }
      }
      if (due) hooks.push_back(queue->wake);
    }
    if (!hooks.empty()) {
      lock.unlock();
      for (const auto& hook : hooks) Wake(hook);
      lock.lock();
      continue;
    }
    if (next) {
      registry.timersChanged.wait_for(lock, std::chrono::milliseconds(std::min(*next - *clock, kWatcherClockPollMs)));
    } else {
      registry.timersChanged.wait(lock);
    }
  }
}

}  // namespace

namespace windowing {

bool TimerDueLocked(const ThreadQueue& queue, uint64_t nowMs) {
  return std::any_of(queue.timers.begin(), queue.timers.end(),
                     [&](const auto& timer) { return timer.second.dueMs <= nowMs; });
}

std::optional<uint64_t> NextTimerDueLocked(const ThreadQueue& queue) {
  std::optional<uint64_t> next;
  for (const auto& [key, timer] : queue.timers) next = std::min(next.value_or(timer.dueMs), timer.dueMs);
  return next;
}

bool DispatchDueTimers(Registry& registry, ThreadQueue& queue, Lock& lock) {
  const uint64_t now = MonotonicMs();
  std::vector<std::pair<uint64_t, TimerKey>> due;
  for (const auto& [key, timer] : queue.timers) {
    if (timer.dueMs <= now) due.emplace_back(timer.dueMs, key);
  }
  if (due.empty()) return false;
  std::sort(due.begin(), due.end());
  bool handled = false;
  for (const auto& [dueMs, key] : due) {
    // A handler may have killed or restarted a timer meanwhile.
    auto found = queue.timers.find(key);
    if (found == queue.timers.end() || found->second.dueMs > now) continue;
    // Rescheduled before the call, so a nested pump does not deliver it again.
    found->second.dueMs = now + found->second.intervalMs;
    found->second.wakeSignalled = false;
    const HWND window = reinterpret_cast<HWND>(key.first);
    std::shared_ptr<WindowRecord> record = FindWindowLocked(registry, window);
    if (!record) continue;
    std::shared_ptr<const WindowProc> handler = record->handler;
    lock.unlock();
    CallHandler(*handler, window, WM_TIMER, key.second, 0);
    lock.lock();
    handled = true;
  }
  registry.timersChanged.notify_all();
  return handled;
}

void StartTimerWatcherLocked(Registry& registry) {
  if (registry.watcherStarted) return;
  registry.watcherStarted = true;
  // Runs for the life of the process; it only ever waits on the registry.
  std::thread(WatchTimers).detach();
}

}  // namespace windowing

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t intervalMs) {
  if (id == 0) return 0;
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  std::shared_ptr<WindowRecord> record = FindWindowLocked(registry, window);
  if (!record) return 0;
  const uint32_t interval = std::max(intervalMs, kMinimumIntervalMs);
  ThreadQueue& queue = *record->queue;
  queue.timers[{reinterpret_cast<uintptr_t>(window), id}] = Timer{interval, MonotonicMs() + interval};
  // A waiting pump and the watcher both sleep until the next due time.
  queue.changed.notify_all();
  registry.timersChanged.notify_all();
  return id;
}

bool KillTimer(HWND window, uintptr_t id) {
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  std::shared_ptr<WindowRecord> record = FindWindowLocked(registry, window);
  if (!record) return false;
  return record->queue->timers.erase({reinterpret_cast<uintptr_t>(window), id}) != 0;
}

}  // namespace platform
