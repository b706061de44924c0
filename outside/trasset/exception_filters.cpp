#include "exception_filters.h"

#include <atomic>
#include <mutex>

namespace trasset {
namespace {

// RemoveAllFilterObjects starts a new generation; a thread's object counts
// only while it belongs to the current one.
std::mutex mutex;
std::atomic<uint64_t> generation{1};
int32_t liveObjects = 0;
thread_local uint64_t threadObjectGeneration = 0;

bool HasObject() { return threadObjectGeneration == generation.load(std::memory_order_acquire); }

}  // namespace

int32_t CreateFilterObject() {
  std::lock_guard lock(mutex);
  if (!HasObject()) {
    threadObjectGeneration = generation.load();
    ++liveObjects;
  }
  return 1;
}

int32_t SetSpecialFilter(int32_t /*mode*/) { return HasObject() ? 1 : 0; }

int32_t DeleteFilterObject() {
  std::lock_guard lock(mutex);
  if (!HasObject()) return 0;
  threadObjectGeneration = 0;
  --liveObjects;
  return 1;
}

int32_t RemoveAllFilterObjects() {
  std::lock_guard lock(mutex);
  generation.fetch_add(1, std::memory_order_release);
  int32_t removed = liveObjects;
  liveObjects = 0;
  return removed;
}

}  // namespace trasset
