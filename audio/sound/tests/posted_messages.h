// Counts the messages posted to the calling thread while they wait in its
// queue, so that a test can let a capture device's blocks pile up there
// unhandled, as a busy client does, and stop the device before it pumps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/threads.h"
#include "platform/window.h"

namespace wrenna_tests {

class PostedMessages {
 public:
  PostedMessages() {
    platform::SetQueueWakeHook(platform::CurrentThreadId(), [this] {
      std::lock_guard lock(mutex_);
      ++posted_;
      changed_.notify_all();
    });
  }
  ~PostedMessages() { platform::SetQueueWakeHook(platform::CurrentThreadId(), {}); }
  PostedMessages(const PostedMessages&) = delete;
  PostedMessages& operator=(const PostedMessages&) = delete;

  // True once count messages were posted to this thread since the counter
  // was made; the limit only keeps a broken device from hanging the test.
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return posted_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t posted_ = 0;
};

}  // namespace wrenna_tests
