// The descriptors and data buffers a capture device hands its blocks over
// in: a block takes one of each, goes to the client, and comes back with
// kpxRestartSound. Not thread-safe: the device's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "wrenna/wrenna_api.h"

namespace wrenna {

class CaptureBufferPool {
 public:
  // Throws std::bad_alloc.
  CaptureBufferPool(int count, size_t bufferSize);
  CaptureBufferPool(const CaptureBufferPool&) = delete;
  CaptureBufferPool& operator=(const CaptureBufferPool&) = delete;

  size_t freeDescriptors() const { return freeDescriptors_.size(); }
  size_t freeBuffers() const { return freeBuffers_.size(); }
  size_t bufferSize() const { return bufferSize_; }

  struct Taken {
    TCaptureBuffer* descriptor;
    uint8_t* data;  // bufferSize() bytes
  };
  // The first free descriptor and buffer, out with the client from now on.
  // REQUIRES: one of each free.
  Taken take();
  // A taken pair that never reached the client.
  void putBack(const Taken& taken);
  // A descriptor back from the client, with the buffer it took along whatever
  // its Data says now. False for one that is not out: nothing is freed then.
  bool restart(TCaptureBuffer* descriptor);

 private:
  const size_t bufferSize_;
  std::vector<std::unique_ptr<TCaptureBuffer>> descriptors_;
  std::deque<TCaptureBuffer*> freeDescriptors_;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::deque<uint8_t*> freeBuffers_;
  std::map<TCaptureBuffer*, uint8_t*> handedOut_;
};

}  // namespace wrenna
