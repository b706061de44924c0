/*
 * Moves a fixed set of descriptors and buffers between free queues and a map of lent pairs. A
 * buffer goes out in two steps, takeBuffer and then lend; giveBack reverses both, and putBuffer
 * returns one that was not lent.
 */
#include "capture_blocks.h"

namespace wrenna {

CaptureBlocks::CaptureBlocks(int count, size_t bufferSize) {
  for (int i = 0; i < count; ++i) {
    // The vectors own the memory throughout; the queues and map hold plain pointers into it.
    descriptors_.push_back(std::make_unique<TCaptureBuffer>());
    freeDescriptors_.push_back(descriptors_.back().get());
    buffers_.push_back(std::make_unique<uint8_t[]>(bufferSize));
    freeBuffers_.push_back(buffers_.back().get());
  }
}

uint8_t* CaptureBlocks::takeBuffer() {
  if (freeBuffers_.empty()) return nullptr;
  uint8_t* buffer = freeBuffers_.front();
  freeBuffers_.pop_front();
  return buffer;
}

void CaptureBlocks::putBuffer(uint8_t* buffer) { freeBuffers_.push_front(buffer); }

TCaptureBuffer* CaptureBlocks::lend(uint8_t* buffer) {
  if (freeDescriptors_.empty()) return nullptr;
  TCaptureBuffer* descriptor = freeDescriptors_.front();
  freeDescriptors_.pop_front();
  lent_[descriptor] = buffer;
  return descriptor;
}

bool CaptureBlocks::giveBack(TCaptureBuffer* descriptor) {
  auto out = lent_.find(descriptor);
  if (out == lent_.end()) return false;
  freeDescriptors_.push_front(out->first);
  freeBuffers_.push_front(out->second);
  lent_.erase(out);
  return true;
}

}  // namespace wrenna
