/*
 * Creates the thread object, sets its priority before it runs, and starts it.
 */
#include "capture_thread.h"

#include <system_error>

namespace wrenna {

std::unique_ptr<platform::Thread> StartCaptureThread(std::function<void()> body, std::string name) {
  auto thread = std::make_unique<platform::Thread>(std::move(body), std::move(name));
  thread->setPriority(platform::ThreadPriority::TimeCritical);
  // Only std::system_error becomes null; other exceptions pass to the caller.
  try {
    thread->resume();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return thread;
}

}  // namespace wrenna
