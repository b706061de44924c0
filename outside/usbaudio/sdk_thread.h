// The SDK's own thread: runs the tasks handed to it one at a time, in order,
// each caller waiting for its own. Thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace usbaudio {

class SdkThread {
 public:
  SdkThread();
  ~SdkThread();
  SdkThread(const SdkThread&) = delete;
  SdkThread& operator=(const SdkThread&) = delete;

  // Runs task on the thread and waits until it returned. False when the
  // thread is ending and the task never ran.
  bool run(std::function<void()> task);
  // Lets the running task finish, drops the queued ones and ends the thread.
  // REQUIRES: not called on the thread itself, and by one caller only.
  void stop();

 private:
  struct Task {
    std::function<void()> work;
    bool done = false;
    bool ran = false;
  };
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Task>> tasks_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace usbaudio
