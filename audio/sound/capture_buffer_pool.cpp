/*
 * Hands out descriptors and buffers in pairs, recording each pair in a map until restart or
 * putBack returns it to the free queues.
 */
#include "capture_buffer_pool.h"

namespace wrenna {

CaptureBufferPool::CaptureBufferPool(int count, size_t bufferSize) : bufferSize_(bufferSize) {
  for (int i = 0; i < count; ++i) {
    descriptors_.push_back(std::make_unique<TCaptureBuffer>());
    // Descriptors queue in reverse but buffers in order: with a count of 3, the first take pairs
    // the third descriptor with the first buffer.
    freeDescriptors_.push_front(descriptors_.back().get());
    buffers_.push_back(std::make_unique<uint8_t[]>(bufferSize));
    freeBuffers_.push_back(buffers_.back().get());
  }
}

CaptureBufferPool::Taken CaptureBufferPool::take() {
  const Taken taken{freeDescriptors_.front(), freeBuffers_.front()};
  freeDescriptors_.pop_front();
  freeBuffers_.pop_front();
  handedOut_.emplace(taken.descriptor, taken.data);
  return taken;
}

// REQUIRES: a pair still out; unlike restart, this frees it without looking it up.
void CaptureBufferPool::putBack(const Taken& taken) {
  handedOut_.erase(taken.descriptor);
  freeDescriptors_.push_front(taken.descriptor);
  freeBuffers_.push_front(taken.data);
}

bool CaptureBufferPool::restart(TCaptureBuffer* descriptor) {
  auto out = handedOut_.find(descriptor);
  if (out == handedOut_.end()) return false;
  freeDescriptors_.push_front(out->first);
  freeBuffers_.push_front(out->second);
  handedOut_.erase(out);
  return true;
}

}  // namespace wrenna
