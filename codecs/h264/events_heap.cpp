/*
 * Allocates and frees event nodes and links them into lists. A node is one zeroed block with its
 * slots at the end. FreeEvent takes back only a node whose slots are all zero, while DisposeEvent
 * first releases the buffers the slots hold and then frees it. EventList owns its linked nodes and
 * disposes of them when destroyed, unless unlink or detach handed them out.
 */
#include "events_heap.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace fennick {
namespace {

std::atomic<int32_t> gLiveEvents{0};

// The count covers the heap object alone. Nodes hold no reference to it and may outlive it.
class CEventsHeap final : public IEventsHeap {
 public:
  CEventsHeap() = default;
  CEventsHeap(const CEventsHeap&) = delete;
  CEventsHeap& operator=(const CEventsHeap&) = delete;

  int32_t fRelease() override {
    const int32_t count = references_.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return count;
  }
  int32_t fAllocate(EVENT** out, uint32_t slotCount) override { return AllocateEvent(out, slotCount); }
  int32_t fFree(EVENT* event) override { return FreeEvent(event); }
  void addRef() { references_.fetch_add(1); }

 private:
  std::atomic<int32_t> references_{1};
};

constexpr uint32_t kMaxSlots = 1 << 16;

}  // namespace

int32_t AllocateEvent(EVENT** out, uint32_t slotCount) {
  if (!out) return kFennickBadArgument;
  *out = nullptr;
  if (slotCount == 0 || slotCount > kMaxSlots) return kFennickBadArgument;
  // The slots follow the fixed fields directly: with 8-byte slots, 7 of them add 56 bytes. The
  // limit of kMaxSlots keeps this product small.
  const size_t bytes = offsetof(EVENT, slots) + sizeof(uintptr_t) * slotCount;
  auto* event = static_cast<EVENT*>(std::calloc(1, bytes));
  if (!event) return kFennickNoMemory;
  event->slotCount = slotCount;
  ++gLiveEvents;
  *out = event;
  return kFennickOk;
}

int32_t FreeEvent(EVENT* event) {
  if (!event) return kFennickBadArgument;
  for (uint32_t i = 0; i < event->slotCount; ++i) {
    // A non-zero slot may still hold a reference, so the node is left untouched and remains the
    // caller's.
    if (event->slots[i] != 0) return kFennickBadArgument;
  }
  std::free(event);
  --gLiveEvents;
  return kFennickOk;
}

void DisposeEvent(EVENT* event) {
  if (!event) return;
  // Slots 0 to 4 hold plain values and are not released. With 5 and 6 set and 7 zero, two buffers
  // are released.
  for (uint32_t i = 5; i < event->slotCount && event->slots[i] != 0; ++i) {
    reinterpret_cast<IDataBuffer*>(event->slots[i])->fRelease();
  }
  // FreeEvent would refuse the node if a slot were still set.
  for (uint32_t i = 0; i < event->slotCount; ++i) event->slots[i] = 0;
  FreeEvent(event);
}

void DisposeChain(EVENT* chain) {
  while (chain) {
    // Read first, because the node is freed by the next call.
    EVENT* next = chain->next;
    DisposeEvent(chain);
    chain = next;
  }
}

int32_t LiveEvents() { return gLiveEvents.load(); }

IEventsHeap* CreateEventsHeap() { return new (std::nothrow) CEventsHeap(); }

IEventsHeap* ShareEventsHeap(IEventsHeap* heap) {
  // The cast is unchecked, and addRef is not part of the interface, so the heap must come from
  // CreateEventsHeap.
  static_cast<CEventsHeap*>(heap)->addRef();
  return heap;
}

EventList::~EventList() { DisposeChain(detach()); }

// Overwrites both links, so the node must not be in a list already. The list owns it from here on.
void EventList::append(EVENT* event) {
  event->previous = tail_;
  event->next = nullptr;
  if (tail_) tail_->next = event; else head_ = event;
  tail_ = event;
  ++count_;
}

void EventList::prepend(EVENT* event) {
  event->previous = nullptr;
  event->next = head_;
  if (head_) head_->previous = event; else tail_ = event;
  head_ = event;
  ++count_;
}

// The node must be in this list, since null links are taken to mean its head or tail. It belongs
// to the caller afterwards, and the answer lets a loop go on past it.
EVENT* EventList::unlink(EVENT* event) {
  EVENT* next = event->next;
  if (event->previous) event->previous->next = next; else head_ = next;
  if (next) next->previous = event->previous; else tail_ = event->previous;
  event->previous = event->next = nullptr;
  --count_;
  return next;
}

// The nodes keep their links, so the chain can go straight to DisposeChain; whoever takes it owns
// it.
EVENT* EventList::detach() {
  EVENT* chain = head_;
  head_ = tail_ = nullptr;
  count_ = 0;
  return chain;
}

}  // namespace fennick
