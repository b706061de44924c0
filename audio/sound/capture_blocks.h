// The descriptors and data buffers a capture device lends its client: which
// are free, and which buffer went out with each descriptor. A descriptor
// comes back only while it is out, with the buffer it took along, whatever
// the client left in its Data. Not locked: its device's lock guards it, and
// once the device is gone the lock of the retired blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "wrenna/wrenna_api.h"

namespace wrenna {

// Blocks a capture device may have out with its client at once.
constexpr int kCaptureDescriptors = 4;

class CaptureBlocks {
 public:
  // std::bad_alloc when the buffers cannot be had.
  CaptureBlocks(int count, size_t bufferSize);

  size_t freeDescriptors() const { return freeDescriptors_.size(); }
  size_t freeBuffers() const { return freeBuffers_.size(); }
  // Whether a descriptor is out with the client.
  bool anyLent() const { return !lent_.empty(); }
  // The first free buffer, taken; null when none is free.
  uint8_t* takeBuffer();
  // A taken buffer back to the front of the free ones.
  void putBuffer(uint8_t* buffer);
  // Lends the first free descriptor along with a taken buffer; null (the
  // buffer stays taken) when no descriptor is free.
  TCaptureBuffer* lend(uint8_t* buffer);
  // A lent descriptor and its buffer back to the front of the free ones;
  // false, freeing nothing, for a descriptor that is not out.
  bool giveBack(TCaptureBuffer* descriptor);

 private:
  std::vector<std::unique_ptr<TCaptureBuffer>> descriptors_;
  std::deque<TCaptureBuffer*> freeDescriptors_;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::deque<uint8_t*> freeBuffers_;
  std::map<TCaptureBuffer*, uint8_t*> lent_;
};

}  // namespace wrenna
