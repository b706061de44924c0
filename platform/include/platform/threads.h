// Threads, critical sections, events and interlocked counters.
// Threads are never killed: a thread that does not end in time is abandoned
// (left running, detached) with a diagnostic line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFF;
// Result of WaitForAny when no event was set in time.
constexpr int kWaitTimeout = -1;

using ThreadId = uint64_t;
ThreadId CurrentThreadId();

void Sleep(uint32_t ms);

enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

// A thread created suspended: its body runs after resume(). The host thread
// carries its name (the first 15 characters).
// Thread-safe except destruction, which belongs to the creator.
class Thread {
 public:
  explicit Thread(std::function<void()> body, std::string name = {});
  ~Thread();  // joins a finished thread; abandons a running one (diagnostic line)
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the body; a second call does nothing. std::system_error when the
  // host gives no thread (the thread then stays unstarted).
  void resume();
  // True once the body has returned; waits at most timeoutMs (kInfinite: no limit).
  bool join(uint32_t timeoutMs);
  bool finished() const;
  // Recorded, and given to the host thread (now, or when it starts) as a
  // nice value relative to the process's: Idle +19, Lowest +10, BelowNormal
  // +5, Normal 0, AboveNormal -5, Highest -10, TimeCritical -20, within
  // -20..19. Where the host refuses a raise, the thread gets what
  // RLIMIT_NICE allows or keeps its scheduling, quietly; priority() still
  // answers what was asked.
  void setPriority(ThreadPriority priority);
  ThreadPriority priority() const;
  // Valid after resume(); 0 before.
  ThreadId id() const;
  const std::string& name() const { return name_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::string name_;
};

// Recursive lock with try-enter, like a Windows critical section.
class CriticalSection {
 public:
  void enter() { mutex_.lock(); }
  bool tryEnter() { return mutex_.try_lock(); }
  void leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.enter(); }
  ~CriticalSectionLock() { section_.leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

// An auto-reset event releases one waiter and resets itself; a manual-reset
// event stays set until reset().
class Event {
 public:
  Event(bool manualReset, bool initiallySet);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // True when the event was set within timeoutMs.
  bool wait(uint32_t timeoutMs);

 private:
  friend int WaitForAny(std::span<Event* const> events, uint32_t timeoutMs);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Waits until one of the events is set. Returns the index of the first set
// event (an auto-reset event is reset by the wait), or kWaitTimeout.
int WaitForAny(std::span<Event* const> events, uint32_t timeoutMs);

// Windows-style interlocked counters: the new value is returned.
inline int32_t InterlockedIncrement(std::atomic<int32_t>& value) { return value.fetch_add(1) + 1; }
inline int32_t InterlockedDecrement(std::atomic<int32_t>& value) { return value.fetch_sub(1) - 1; }
// Returns the previous value.
inline int32_t InterlockedExchange(std::atomic<int32_t>& value, int32_t next) { return value.exchange(next); }
// Sets value to next when it equals expected; returns the previous value.
inline int32_t InterlockedCompareExchange(std::atomic<int32_t>& value, int32_t next, int32_t expected) {
  value.compare_exchange_strong(expected, next);
  return expected;
}

}  // namespace platform
