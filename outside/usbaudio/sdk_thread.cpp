/*
 * Runs queued tasks on one worker thread while their callers sleep. run() queues a task and waits
 * until loop() marks it done; both share mutex_ and one condition variable, hence notify_all.
 * After stop() sets ending_, loop() releases waiting callers without running their tasks, and
 * later run() calls return false at once.
 */
#include "sdk_thread.h"

namespace usbaudio {

// thread_ is the last member, so everything loop() uses exists before the thread starts.
SdkThread::SdkThread() : thread_([this] { loop(); }) {}

SdkThread::~SdkThread() { stop(); }

void SdkThread::stop() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SdkThread::run(std::function<void()> task) {
  std::shared_ptr<Task> queued(new Task);
  queued->work = std::move(task);
  std::unique_lock lock(mutex_);
  if (ending_) return false;
  tasks_.push_back(queued);
  changed_.notify_all();
  changed_.wait(lock, [&] { return queued->done; });
  return queued->ran;
}

void SdkThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return ending_ || !tasks_.empty(); });
    if (ending_) {
      for (const std::shared_ptr<Task>& dropped : tasks_) dropped->done = true;
      tasks_.clear();
      changed_.notify_all();
      return;
    }
    std::shared_ptr<Task> task = tasks_.front();
    tasks_.pop_front();
    // Unlocked during the work, so others can queue tasks or call stop() meanwhile.
    lock.unlock();
    task->work();
    lock.lock();
    task->ran = task->done = true;
    changed_.notify_all();
  }
}

}  // namespace usbaudio
