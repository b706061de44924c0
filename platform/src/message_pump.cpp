// The plain C++ message pump of a thread, and the wake hook through which an
// outside event loop learns that it should pump.
#include <algorithm>
#include <chrono>

#include "platform/clock.h"
#include "window_registry.h"

namespace platform {

using namespace windowing;

namespace {

using SteadyClock = std::chrono::steady_clock;
using Deadline = std::optional<SteadyClock::time_point>;

// PumpUntil looks at its predicate at least this often: what it waits for may
// change without a message.
constexpr auto kPredicatePoll = std::chrono::milliseconds(10);
// A wait with timers pending looks at the clock at least this often, so a
// test clock that jumps ahead is noticed too.
constexpr uint64_t kPumpClockPollMs = 50;

Deadline DeadlineAfter(uint32_t timeoutMs) {
  if (timeoutMs == kInfinite) return std::nullopt;
  return SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
}

bool PendingLocked(const ThreadQueue& queue) {
  return !queue.sent.empty() || !queue.posted.empty() || TimerDueLocked(queue, MonotonicMs());
}

// Waits until the queue has something to handle. False when the deadline passed first.
bool WaitForMessageLocked(ThreadQueue& queue, Lock& lock, Deadline deadline) {
  while (!PendingLocked(queue)) {
    const auto now = SteadyClock::now();
    if (deadline && now >= *deadline) return false;
    std::optional<SteadyClock::time_point> until = deadline;
    if (std::optional<uint64_t> next = NextTimerDueLocked(queue)) {
      const uint64_t mono = MonotonicMs();
      const uint64_t ahead = *next > mono ? *next - mono : 0;
      const auto timerWake = now + std::chrono::milliseconds(std::min(ahead, kPumpClockPollMs));
      until = until ? std::min(*until, timerWake) : timerWake;
    }
    if (until) {
      queue.changed.wait_until(lock, *until);
    } else {
      queue.changed.wait(lock);
    }
  }
  return true;
}

}  // namespace

bool PumpMessages() {
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  std::shared_ptr<ThreadQueue> queue = OwnQueueLocked(registry);
  // Messages that handlers post now wait for the next pump, so a handler
  // that posts to itself cannot keep this call going forever.
  const uint64_t end = queue->nextSequence;
  bool handled = false;
  for (;;) {
    if (DispatchOneSent(registry, *queue, lock)) {
      handled = true;
      continue;
    }
    if (queue->posted.empty() || queue->posted.front().sequence >= end) break;
    const PostedMessage item = queue->posted.front();
    queue->posted.pop_front();
    std::shared_ptr<WindowRecord> record = FindWindowLocked(registry, item.window);
    if (!record) continue;
    std::shared_ptr<const WindowProc> handler = record->handler;
    record.reset();
    lock.unlock();
    CallHandler(*handler, item.window, item.message, item.wParam, item.lParam);
    lock.lock();
    handled = true;
  }
  if (DispatchDueTimers(registry, *queue, lock)) handled = true;
  while (DispatchOneSent(registry, *queue, lock)) handled = true;
  return handled;
}

bool PumpUntil(const std::function<bool()>& predicate, uint32_t timeoutMs) {
  const Deadline deadline = DeadlineAfter(timeoutMs);
  Registry& registry = TheRegistry();
  for (;;) {
    if (predicate()) return true;
    PumpMessages();
    if (predicate()) return true;
    auto until = SteadyClock::now() + kPredicatePoll;
    if (deadline) {
      if (SteadyClock::now() >= *deadline) return false;
      until = std::min(until, *deadline);
    }
    Lock lock(registry.mutex);
    std::shared_ptr<ThreadQueue> queue = OwnQueueLocked(registry);
    WaitForMessageLocked(*queue, lock, until);
  }
}

bool WaitMessageAndPump(uint32_t timeoutMs) {
  const Deadline deadline = DeadlineAfter(timeoutMs);
  Registry& registry = TheRegistry();
  {
    Lock lock(registry.mutex);
    std::shared_ptr<ThreadQueue> queue = OwnQueueLocked(registry);
    if (!WaitForMessageLocked(*queue, lock, deadline)) return false;
  }
  return PumpMessages();
}

bool HasPendingMessages() {
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  return PendingLocked(*OwnQueueLocked(registry));
}

void SetQueueWakeHook(ThreadId thread, std::function<void()> wake) {
  if (thread == 0) return;
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  std::shared_ptr<ThreadQueue> queue =
      thread == CurrentThreadId() ? OwnQueueLocked(registry) : QueueLocked(registry, thread);
  queue->wake = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
  if (!queue->wake) return;
  for (auto& [key, timer] : queue->timers) timer.wakeSignalled = false;
  StartTimerWatcherLocked(registry);
  registry.timersChanged.notify_all();
  // What arrived before the hook was installed must not sit unnoticed.
  const bool pending = PendingLocked(*queue);
  WakeHook hook = queue->wake;
  lock.unlock();
  if (pending) Wake(hook);
}

}  // namespace platform
