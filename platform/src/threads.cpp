#include "platform/threads.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/log.h"
#include "platform/never_destroyed.h"

namespace platform {

ThreadId CurrentThreadId() {
  static std::atomic<ThreadId> next{1};
  thread_local const ThreadId id = next.fetch_add(1);
  return id;
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {

// Waits on cv until done() holds or timeoutMs passes; kInfinite waits without limit.
template <class Predicate>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Predicate done) {
  if (timeoutMs == kInfinite) {
    cv.wait(lock, done);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

}  // namespace

// ---- Thread ----------------------------------------------------------------

// Shared by the Thread object and the running body, so that an abandoned
// thread keeps what it uses after its owner is gone.
struct Thread::State {
  std::function<void()> body;
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool finished = false;
  ThreadId id = 0;
  ThreadPriority priority = ThreadPriority::Normal;
  std::thread thread;
};

Thread::Thread(std::function<void()> body, std::string name) : state_(std::make_shared<State>()), name_(std::move(name)) {
  state_->body = std::move(body);
}

Thread::~Thread() {
  std::unique_lock lock(state_->mutex);
  if (!state_->started) return;
  if (!state_->finished) {
    lock.unlock();
    PlatformLog("platform: thread '" + name_ + "' did not end; abandoned");
    state_->thread.detach();
    return;
  }
  lock.unlock();
  state_->thread.join();
}

void Thread::resume() {
  std::lock_guard lock(state_->mutex);
  if (state_->started) return;
  state_->started = true;
  state_->thread = std::thread([state = state_] {
    {
      std::lock_guard inner(state->mutex);
      state->id = CurrentThreadId();
      state->changed.notify_all();
    }
    state->body();
    std::lock_guard inner(state->mutex);
    state->finished = true;
    state->changed.notify_all();
  });
}

bool Thread::join(uint32_t timeoutMs) {
  std::unique_lock lock(state_->mutex);
  if (!state_->started) return false;
  return WaitFor(state_->changed, lock, timeoutMs, [this] { return state_->finished; });
}

bool Thread::finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

void Thread::setPriority(ThreadPriority priority) {
  std::lock_guard lock(state_->mutex);
  state_->priority = priority;
}

ThreadPriority Thread::priority() const {
  std::lock_guard lock(state_->mutex);
  return state_->priority;
}

ThreadId Thread::id() const {
  std::unique_lock lock(state_->mutex);
  if (!state_->started) return 0;
  state_->changed.wait(lock, [this] { return state_->id != 0 || state_->finished; });
  return state_->id;
}

// ---- Events ----------------------------------------------------------------
// All events share one lock and one condition, which makes waiting on any of
// several events simple and exact; events are set rarely enough for that.

namespace {
std::mutex eventMutex;
// Never destroyed: threads still running at process exit set and wait on events.
NeverDestroyed<std::condition_variable> eventChanged;
}  // namespace

struct Event::Impl {
  bool manualReset;
  bool set;
};

Event::Event(bool manualReset, bool initiallySet) : impl_(std::make_unique<Impl>(Impl{manualReset, initiallySet})) {}
Event::~Event() = default;

void Event::set() {
  std::lock_guard lock(eventMutex);
  impl_->set = true;
  eventChanged->notify_all();
}

void Event::reset() {
  std::lock_guard lock(eventMutex);
  impl_->set = false;
}

bool Event::wait(uint32_t timeoutMs) {
  Event* self = this;
  return WaitForAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

int WaitForAny(std::span<Event* const> events, uint32_t timeoutMs) {
  std::unique_lock lock(eventMutex);
  int found = kWaitTimeout;
  auto anySet = [&] {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i]->impl_->set) {
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  };
  if (!WaitFor(*eventChanged, lock, timeoutMs, anySet)) return kWaitTimeout;
  Event::Impl& event = *events[static_cast<size_t>(found)]->impl_;
  if (!event.manualReset) event.set = false;
  return found;
}

}  // namespace platform
