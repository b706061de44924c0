// Shared state of the window and message layer: the live windows, one message
// queue per thread, and the helpers the window, pump and timer units share.
//
// Everything here is guarded by Registry::mutex (one lock for the whole layer,
// so senders, receivers and destroyers never need a lock order). Handlers and
// wake hooks are always called with the lock released, so they may call back
// into the layer freely.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/threads.h"
#include "platform/window.h"

namespace platform::windowing {

using Lock = std::unique_lock<std::mutex>;
using WakeHook = std::shared_ptr<const std::function<void()>>;

struct ThreadQueue;

struct PostedMessage {
  uint64_t sequence;  // per queue; a pump handles only what was queued before it started
  HWND window;
  uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
};

// Shared by the waiting sender and the receiving thread.
struct SentMessage {
  HWND window;
  uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<ThreadQueue> sender;  // notified when done
  LRESULT result = 0;
  bool done = false;
  bool handled = false;  // false: the window went away first
};

struct Timer {
  uint32_t intervalMs;
  uint64_t dueMs;             // on MonotonicMs()
  bool wakeSignalled = false;  // the thread's wake hook was told this timer is due
};

using TimerKey = std::pair<uintptr_t, uintptr_t>;  // window handle, timer id

struct ThreadQueue {
  explicit ThreadQueue(ThreadId owner) : thread(owner) {}
  const ThreadId thread;
  std::deque<PostedMessage> posted;
  uint64_t nextSequence = 0;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::map<TimerKey, Timer> timers;
  std::condition_variable changed;  // anything arrived, or a send of this thread completed
  WakeHook wake;
};

struct WindowRecord {
  HWND handle;
  std::shared_ptr<const WindowProc> handler;
  std::shared_ptr<ThreadQueue> queue;  // of the owner thread
  std::string title;
  bool destroying = false;
};

struct Registry {
  std::mutex mutex;
  uintptr_t nextHandle = 0x10000;  // handles count up and are never reused
  std::map<uintptr_t, std::shared_ptr<WindowRecord>> windows;  // in creation order
  std::unordered_map<ThreadId, std::shared_ptr<ThreadQueue>> queues;
  std::condition_variable timersChanged;  // wakes the timer watcher
  bool watcherStarted = false;
};

// Lives for the whole process (never destroyed, so late threads stay safe).
Registry& TheRegistry();

std::shared_ptr<WindowRecord> FindWindowLocked(Registry& registry, HWND window);
// The calling thread's queue, created on demand; it is cleaned up (its
// windows destroyed, its waiting senders released) when the thread ends.
std::shared_ptr<ThreadQueue> OwnQueueLocked(Registry& registry);
// Any thread's queue, created on demand.
std::shared_ptr<ThreadQueue> QueueLocked(Registry& registry, ThreadId thread);
// Forgets the window: drops its posted messages and timers and releases the
// senders still waiting on it.
void RemoveWindowLocked(Registry& registry, const WindowRecord& window);

// Calls the handler, logging instead of letting an exception into the pump.
LRESULT CallHandler(const WindowProc& handler, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Calls the hook, if any. REQUIRES: the registry lock is not held.
void Wake(const WakeHook& hook);
// Handles the oldest message sent to this queue's thread. False when none was waiting.
// REQUIRES: lock holds the registry mutex; it is released during the handler.
bool DispatchOneSent(Registry& registry, ThreadQueue& queue, Lock& lock);

// Timers (window_timers.cpp).
bool TimerDueLocked(const ThreadQueue& queue, uint64_t nowMs);
std::optional<uint64_t> NextTimerDueLocked(const ThreadQueue& queue);
// Sends WM_TIMER for every timer of the queue that is due, once each.
bool DispatchDueTimers(Registry& registry, ThreadQueue& queue, Lock& lock);
// Starts the thread that calls wake hooks when timers become due.
void StartTimerWatcherLocked(Registry& registry);

}  // namespace platform::windowing
