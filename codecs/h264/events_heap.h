// EVENT list nodes and the events heap object that hands them out, plus the
// intrusive list of nodes the objects queue frames and parameter sets in.
// Node allocation is thread-safe; a list belongs to its owner's lock.
#pragma once

#include <cstdint>

#include "fennick/fennick_api.h"

namespace fennick {

// A zeroed node: 0; -15 for a null out or no slots; -16 without memory.
int32_t AllocateEvent(EVENT** out, uint32_t slotCount);
// 0; -15 for null or while any slot is non-zero (the node is kept).
int32_t FreeEvent(EVENT* event);
// Releases the interfaces in slots 5 on (up to the first null one), zeroes
// the slots and frees the node.
void DisposeEvent(EVENT* event);
// Disposes every node of a null-terminated chain.
void DisposeChain(EVENT* chain);
int32_t LiveEvents();

// The heap object of kvInitialize, with a reference count.
IEventsHeap* CreateEventsHeap();
// Adds a reference to a heap made by CreateEventsHeap and answers it.
IEventsHeap* ShareEventsHeap(IEventsHeap* heap);

// Doubly linked list of nodes, owned by the list until detached.
class EventList {
 public:
  EventList() = default;
  ~EventList();  // disposes the nodes still listed
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  bool empty() const { return head_ == nullptr; }
  uint32_t count() const { return count_; }
  EVENT* head() const { return head_; }
  void append(EVENT* event);
  void prepend(EVENT* event);
  // Unlinks the node and answers the one after it.
  EVENT* unlink(EVENT* event);
  // The whole list as a null-terminated chain; the list becomes empty.
  EVENT* detach();

 private:
  EVENT* head_ = nullptr;
  EVENT* tail_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace fennick
