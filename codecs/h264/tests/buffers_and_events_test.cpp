// Data buffers, EVENT nodes, the events heap and the node list.
#include <gtest/gtest.h>

#include "data_buffer.h"
#include "events_heap.h"

namespace fennick_tests {
namespace {

struct BufferCase {
  uint32_t capacity;
  int32_t expected;
};

class BufferSizes : public ::testing::TestWithParam<BufferCase> {};

// Zero is a bad argument, while a capacity above 64000000 bytes counts as lack of memory; the
// limit itself must still succeed. The out pointer has to be set exactly when the answer is 0.
TEST_P(BufferSizes, AllocationAnswers) {
  IDataBuffer* buffer = nullptr;
  EXPECT_EQ(GetParam().expected, fennick::CreateDataBuffer(GetParam().capacity, &buffer));
  EXPECT_EQ(GetParam().expected == 0, buffer != nullptr);
  if (!buffer) return;
  EXPECT_EQ(GetParam().capacity, buffer->fGetCapacity());
  EXPECT_EQ(0u, buffer->fGetSize());
  // The data must start on a 64-byte boundary, even for a buffer of one byte.
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer->fGetData()) % 64);
  EXPECT_EQ(0, buffer->fRelease());
}

INSTANTIATE_TEST_SUITE_P(Limits, BufferSizes,
                         ::testing::Values(BufferCase{0, kFennickBadArgument}, BufferCase{1, 0}, BufferCase{4, 0},
                                           BufferCase{64000000, 0}, BufferCase{64000001, kFennickNoMemory},
                                           BufferCase{0xFFFFFFFF, kFennickNoMemory}));

TEST(DataBuffer, CountsAndSizes) {
  EXPECT_EQ(kFennickBadArgument, fennick::CreateDataBuffer(10, nullptr));
  // The live count is process-wide, so the test compares with its starting value and not with
  // zero.
  const int32_t live = fennick::LiveDataBuffers();
  IDataBuffer* buffer = nullptr;
  ASSERT_EQ(0, fennick::CreateDataBuffer(100, &buffer));
  // Success returns the buffer itself and refusal returns null; the refused 101 leaves the size at
  // 100.
  EXPECT_EQ(buffer, buffer->fSetSize(100));
  EXPECT_EQ(nullptr, buffer->fSetSize(101)) << "above the capacity";
  EXPECT_EQ(100u, buffer->fGetSize());
  EXPECT_EQ(2, buffer->fAddRef());
  EXPECT_EQ(1, buffer->fRelease());
  EXPECT_EQ(live + 1, fennick::LiveDataBuffers());
  EXPECT_EQ(0, buffer->fRelease());
  EXPECT_EQ(live, fennick::LiveDataBuffers());
}

// fFree refuses a node with any slot set, because a slot may hold an interface that would be lost.
// The caller has to clear the slots first, as is done here with the last one.
TEST(EventsHeap, NodesAreFreedOnlyWhenEmpty) {
  IEventsHeap* heap = fennick::CreateEventsHeap();
  ASSERT_NE(nullptr, heap);
  EVENT* event = nullptr;
  EXPECT_EQ(kFennickBadArgument, heap->fAllocate(nullptr, 3));
  EXPECT_EQ(kFennickBadArgument, heap->fAllocate(&event, 0));
  ASSERT_EQ(0, heap->fAllocate(&event, 7));
  EXPECT_EQ(7u, event->slotCount);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(0u, event->slots[i]);
  event->slots[6] = 1;
  EXPECT_EQ(kFennickBadArgument, heap->fFree(event)) << "kept while a slot is set";
  event->slots[6] = 0;
  EXPECT_EQ(0, heap->fFree(event));
  EXPECT_EQ(kFennickBadArgument, heap->fFree(nullptr));
  EXPECT_EQ(0, heap->fRelease());
}

TEST(EventsHeap, DisposingReleasesTheSlotInterfaces) {
  const int32_t live = fennick::LiveDataBuffers();
  EVENT* event = nullptr;
  ASSERT_EQ(0, fennick::AllocateEvent(&event, 8));
  IDataBuffer* a = nullptr;
  IDataBuffer* b = nullptr;
  ASSERT_EQ(0, fennick::CreateDataBuffer(8, &a));
  ASSERT_EQ(0, fennick::CreateDataBuffer(8, &b));
  // The slots take over the only references to both buffers, so DisposeEvent alone must bring the
  // live count back. This is the counterpart to fFree, which refuses such a node.
  event->slots[5] = reinterpret_cast<uintptr_t>(a);
  event->slots[6] = reinterpret_cast<uintptr_t>(b);
  fennick::DisposeEvent(event);
  EXPECT_EQ(live, fennick::LiveDataBuffers());
}

TEST(EventList, AppendPrependUnlinkDetach) {
  const int32_t live = fennick::LiveEvents();
  fennick::EventList list;
  EVENT* nodes[3];
  for (EVENT*& node : nodes) ASSERT_EQ(0, fennick::AllocateEvent(&node, 1));
  list.append(nodes[1]);
  list.append(nodes[2]);
  // The order is now 0, 1, 2.
  list.prepend(nodes[0]);
  EXPECT_EQ(3u, list.count());
  EXPECT_EQ(nodes[0], list.head());
  // Unlinking returns the following node, which lets a walk go on after a removal. The removed
  // node belongs to the caller, who disposes it.
  EXPECT_EQ(nodes[2], list.unlink(nodes[1]));
  fennick::DisposeEvent(nodes[1]);
  // Detaching passes the whole chain, now 0 and 2, to the caller and leaves the list empty.
  EVENT* chain = list.detach();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(nodes[0], chain);
  EXPECT_EQ(nullptr, chain->previous);
  EXPECT_EQ(nodes[2], chain->next);
  EXPECT_EQ(nullptr, chain->next->next);
  // Node 2 goes back into the list before node 0 is disposed on its own.
  list.append(chain->next);
  fennick::DisposeEvent(chain);
  // The list disposes what it still holds.
  {
    fennick::EventList owner;
    owner.append(list.detach());
  }
  EXPECT_EQ(live, fennick::LiveEvents());
}

}  // namespace
}  // namespace fennick_tests
