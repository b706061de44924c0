#include "platform/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The nice value the process started with: thread priorities are taken
// relative to it, so a program started with "nice" keeps its place.
const int kBaseNice = [] {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  return errno == 0 ? nice : 0;
}();

int NiceOffset(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::Idle:
      return 19;
    case ThreadPriority::Lowest:
      return 10;
    case ThreadPriority::BelowNormal:
      return 5;
    case ThreadPriority::Normal:
      return 0;
    case ThreadPriority::AboveNormal:
      return -5;
    case ThreadPriority::Highest:
      return -10;
    case ThreadPriority::TimeCritical:
      return -20;
  }
  return 0;
}

// Gives the host thread the nice value of the priority. Raising a thread
// above the others needs a right the host may not grant: then it gets as
// much as RLIMIT_NICE allows, or stays as it is, without a word.
void ApplyHostPriority(pid_t hostThread, ThreadPriority priority) {
  const int wanted = std::clamp(kBaseNice + NiceOffset(priority), -20, 19);
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(hostThread), wanted) == 0) return;
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return;
  const int allowed = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
  if (allowed > wanted && allowed < 20) setpriority(PRIO_PROCESS, static_cast<id_t>(hostThread), allowed);
}

pid_t HostThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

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
  pid_t hostThread = 0;  // once the body's thread runs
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
  // Marked started only once the host gave a thread (std::system_error
  // otherwise); the thread waits for this lock before it runs.
  state_->thread = std::thread([state = state_, name = name_] {
    {
      std::lock_guard inner(state->mutex);
      state->id = CurrentThreadId();
      state->hostThread = HostThreadId();
      // The priority asked for before the thread ran; a new thread starts
      // at its creator's, which is not necessarily normal.
      ApplyHostPriority(state->hostThread, state->priority);
      state->changed.notify_all();
    }
    // Seen in the host's tools (15 characters at most), once the thread runs as asked.
    if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    state->body();
    std::lock_guard inner(state->mutex);
    state->finished = true;
    state->changed.notify_all();
  });
  state_->started = true;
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
  if (state_->hostThread != 0 && !state_->finished) ApplyHostPriority(state_->hostThread, priority);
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
