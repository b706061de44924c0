/*
 * Passes disk events to a window through a bounded queue and reuses the event objects through a
 * bounded pool. Add queues an event and posts WM_DISK_EVENT; the receiver calls Pop until it
 * returns null and hands events back with Release. One lock guards the queue, the pool and
 * notified_, which holds back further messages while one is outstanding.
 */
#include "catalogue/disk_event_log.h"

#include <new>
#include <utility>

#include "diagnostics/diag_bridge.h"

namespace korvane {

TDiskEventLog::TDiskEventLog(platform::HWND window, int32_t driveIndex)
    : TDiskEventLog(window, driveIndex, &platform::PostMessage) {}

TDiskEventLog::TDiskEventLog(platform::HWND window, int32_t driveIndex, PostFunction post)
    : driveIndex_(driveIndex), window_(window), post_(std::move(post)) {}

TDiskEventLog::~TDiskEventLog() = default;

std::unique_ptr<TDiskEvent> TDiskEventLog::TakeSpare() {
  platform::CriticalSectionLock hold(lock_);
  if (pool_.empty()) return nullptr;
  std::unique_ptr<TDiskEvent> spare = std::move(pool_.back());
  pool_.pop_back();
  return spare;
}

void TDiskEventLog::Recycle(std::unique_ptr<TDiskEvent> event) {
  platform::CriticalSectionLock hold(lock_);
  // With a full pool the event is not kept and is freed with the parameter.
  if (pool_.size() < kMaxPooled) pool_.push_back(std::move(event));
}

void TDiskEventLog::Add(int32_t kind, int32_t code, intptr_t value, std::string text) {
  std::unique_ptr<TDiskEvent> event = TakeSpare();
  if (!event) {
    event.reset(new (std::nothrow) TDiskEvent);
    if (!event) {
      DiagAssertHook(text.c_str(), __FILE__, __LINE__, nullptr);
      return;
    }
  }
  // A recycled event still holds its previous values, so a field added to TDiskEvent must be
  // assigned here too.
  event->driveIndex = driveIndex_;
  event->time = Now();
  event->kind = kind;
  event->code = code;
  event->value = value;
  event->text = std::move(text);

  // Keeps the evicted event until the lock is released, since Recycle takes the lock itself.
  std::unique_ptr<TDiskEvent> dropped;
  {
    platform::CriticalSectionLock hold(lock_);
    // A full queue gives up its oldest event to make room for the new one.
    if (queue_.size() >= kMaxQueued) {
      DiagAssertHook(event->text.c_str(), __FILE__, __LINE__, nullptr);
      dropped = std::move(queue_.front());
      queue_.pop_front();
    }
    // If memory runs out the new event is lost but the queue is unchanged, so the notification
    // below still runs for what it holds.
    try {
      queue_.push_back(std::move(event));
    } catch (const std::bad_alloc&) {
      DiagAssertHook("TDiskEventLog.Add: no memory to queue the event", __FILE__, __LINE__, nullptr);
    }
    // The receiver drains the whole queue on one message; a post that failed
    // leaves it unaware, so the next Add tries again.
    if (!queue_.empty() && !notified_) {
      // Runs with lock_ held, so post_ must not wait for the receiver, whose Pop needs the same
      // lock.
      notified_ = post_(window_, WM_DISK_EVENT, static_cast<platform::WPARAM>(driveIndex_), 0);
      DIAG_ASSERT_MSG(notified_, "TDiskEventLog.Add: WM_DISK_EVENT could not be posted");
    }
  }
  if (dropped) Recycle(std::move(dropped));
}

std::unique_ptr<TDiskEvent> TDiskEventLog::Pop() {
  platform::CriticalSectionLock hold(lock_);
  if (queue_.empty()) return nullptr;
  std::unique_ptr<TDiskEvent> event = std::move(queue_.front());
  queue_.pop_front();
  // Reset only when the last event leaves. A receiver that stops earlier gets no fresh message for
  // the remainder.
  if (queue_.empty()) notified_ = false;
  return event;
}

void TDiskEventLog::Release(std::unique_ptr<TDiskEvent> event) {
  DIAG_ASSERT_MSG(event != nullptr, "TDiskEventLog.Release: no event");
  if (event) Recycle(std::move(event));
}

size_t TDiskEventLog::QueuedCount() const {
  platform::CriticalSectionLock hold(lock_);
  return queue_.size();
}

size_t TDiskEventLog::PooledCount() const {
  platform::CriticalSectionLock hold(lock_);
  return pool_.size();
}

}  // namespace korvane
