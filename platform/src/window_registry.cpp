#include "window_registry.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/log.h"

namespace platform::windowing {
namespace {

void CompleteSent(SentMessage& item, LRESULT result, bool handled) {
  item.result = result;
  item.done = true;
  item.handled = handled;
  item.sender->changed.notify_all();
}

// Like Windows, a thread's windows go with it: nobody could pump them any
// more, and a sender waiting on one would otherwise wait forever.
void ForgetThread(ThreadId thread) {
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  std::vector<std::shared_ptr<WindowRecord>> owned;
  for (const auto& [handle, window] : registry.windows) {
    if (window->queue->thread == thread) owned.push_back(window);
  }
  for (const auto& window : owned) RemoveWindowLocked(registry, *window);
  auto found = registry.queues.find(thread);
  if (found == registry.queues.end()) return;
  for (const auto& item : found->second->sent) CompleteSent(*item, 0, false);
  registry.queues.erase(found);
}

struct ThreadQueueGuard {
  ThreadQueueGuard() : thread(CurrentThreadId()) {}
  ~ThreadQueueGuard() { ForgetThread(thread); }
  ThreadQueueGuard(const ThreadQueueGuard&) = delete;
  ThreadQueueGuard& operator=(const ThreadQueueGuard&) = delete;
  const ThreadId thread;
};

}  // namespace

Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

std::shared_ptr<WindowRecord> FindWindowLocked(Registry& registry, HWND window) {
  auto found = registry.windows.find(reinterpret_cast<uintptr_t>(window));
  return found == registry.windows.end() ? nullptr : found->second;
}

std::shared_ptr<ThreadQueue> QueueLocked(Registry& registry, ThreadId thread) {
  auto& queue = registry.queues[thread];
  if (!queue) queue = std::make_shared<ThreadQueue>(thread);
  return queue;
}

std::shared_ptr<ThreadQueue> OwnQueueLocked(Registry& registry) {
  static thread_local ThreadQueueGuard guard;
  return QueueLocked(registry, guard.thread);
}

void RemoveWindowLocked(Registry& registry, const WindowRecord& window) {
  const auto handle = reinterpret_cast<uintptr_t>(window.handle);
  registry.windows.erase(handle);
  ThreadQueue& queue = *window.queue;
  std::erase_if(queue.posted, [&](const PostedMessage& item) { return item.window == window.handle; });
  std::erase_if(queue.sent, [&](const std::shared_ptr<SentMessage>& item) {
    if (item->window != window.handle) return false;
    CompleteSent(*item, 0, false);
    return true;
  });
  std::erase_if(queue.timers, [&](const auto& timer) { return timer.first.first == handle; });
}

LRESULT CallHandler(const WindowProc& handler, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (!handler) return 0;
  // Handlers must not throw; one that does loses its message, not the pump.
  char where[64];
  try {
    return handler(window, message, wParam, lParam);
  } catch (const std::exception& error) {
    std::snprintf(where, sizeof where, "platform: window handler failed on message 0x%04X: ", message);
    PlatformLog(std::string(where) + error.what());
  } catch (...) {
    std::snprintf(where, sizeof where, "platform: window handler failed on message 0x%04X", message);
    PlatformLog(where);
  }
  return 0;
}

void Wake(const WakeHook& hook) {
  if (!hook || !*hook) return;
  try {
    (*hook)();
  } catch (...) {
    PlatformLog("platform: a queue wake hook failed");
  }
}

bool DispatchOneSent(Registry& registry, ThreadQueue& queue, Lock& lock) {
  if (queue.sent.empty()) return false;
  std::shared_ptr<SentMessage> item = queue.sent.front();
  queue.sent.pop_front();
  std::shared_ptr<WindowRecord> window = FindWindowLocked(registry, item->window);
  if (!window) {
    CompleteSent(*item, 0, false);
    return true;
  }
  std::shared_ptr<const WindowProc> handler = window->handler;
  lock.unlock();
  const LRESULT result = CallHandler(*handler, item->window, item->message, item->wParam, item->lParam);
  lock.lock();
  CompleteSent(*item, result, true);
  return true;
}

}  // namespace platform::windowing
