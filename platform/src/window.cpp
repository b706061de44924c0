// Windows, posting and sending.
#include "platform/window.h"

#include "window_registry.h"

namespace platform {

using namespace windowing;

HWND CreateMessageWindow(WindowProc handler, std::string title) {
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  auto record = std::make_shared<WindowRecord>();
  const uintptr_t handle = registry.nextHandle++;
  record->handle = reinterpret_cast<HWND>(handle);
  record->handler = std::make_shared<const WindowProc>(std::move(handler));
  record->queue = OwnQueueLocked(registry);
  record->title = std::move(title);
  registry.windows.emplace(handle, record);
  return record->handle;
}

bool DestroyWindow(HWND window) {
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  std::shared_ptr<WindowRecord> record = FindWindowLocked(registry, window);
  if (!record || record->destroying) return false;
  record->destroying = true;
  if (record->queue->thread == CurrentThreadId()) {
    std::shared_ptr<const WindowProc> handler = record->handler;
    lock.unlock();
    CallHandler(*handler, window, WM_DESTROY, 0, 0);
    lock.lock();
  }
  RemoveWindowLocked(registry, *record);
  return true;
}

bool IsWindow(HWND window) {
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  return FindWindowLocked(registry, window) != nullptr;
}

HWND FindWindow(std::string_view title) {
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  for (const auto& [handle, record] : registry.windows) {
    if (record->title == title) return record->handle;
  }
  return nullptr;
}

ThreadId WindowThread(HWND window) {
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  std::shared_ptr<WindowRecord> record = FindWindowLocked(registry, window);
  return record ? record->queue->thread : 0;
}

bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  std::shared_ptr<WindowRecord> record = FindWindowLocked(registry, window);
  if (!record) return false;
  ThreadQueue& queue = *record->queue;
  queue.posted.push_back({queue.nextSequence++, window, message, wParam, lParam});
  queue.changed.notify_all();
  WakeHook hook = queue.wake;
  lock.unlock();
  Wake(hook);
  return true;
}

LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  SendMessageChecked(window, message, wParam, lParam, &result);
  return result;
}

bool SendMessageChecked(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                        uint32_t* error) {
  auto fail = [&] {
    if (result) *result = 0;
    if (error) *error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  };
  Registry& registry = TheRegistry();
  Lock lock(registry.mutex);
  std::shared_ptr<WindowRecord> record = FindWindowLocked(registry, window);
  if (!record) return fail();

  if (record->queue->thread == CurrentThreadId()) {
    std::shared_ptr<const WindowProc> handler = record->handler;
    lock.unlock();
    const LRESULT value = CallHandler(*handler, window, message, wParam, lParam);
    if (result) *result = value;
    return true;
  }

  std::shared_ptr<ThreadQueue> own = OwnQueueLocked(registry);
  auto item = std::make_shared<SentMessage>(SentMessage{window, message, wParam, lParam, own});
  ThreadQueue& target = *record->queue;
  target.sent.push_back(item);
  target.changed.notify_all();
  WakeHook hook = target.wake;
  record.reset();
  lock.unlock();
  Wake(hook);
  lock.lock();
  // While waiting, handle what other threads send to this one (they may be
  // waiting on us in turn), but nothing posted.
  while (!item->done) {
    if (DispatchOneSent(registry, *own, lock)) continue;
    own->changed.wait(lock);
  }
  if (!item->handled) return fail();
  if (result) *result = item->result;
  return true;
}

}  // namespace platform
