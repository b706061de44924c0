/*
 * Makes reference-counted byte buffers from two allocations, the aligned bytes and the object that
 * owns them. The last fRelease deletes the object, and its destructor frees the bytes. A
 * process-wide counter follows construction and destruction, so it counts objects rather than
 * references.
 */
#include "data_buffer.h"

#include <atomic>
#include <cstring>
#include <new>

namespace fennick {
namespace {

std::atomic<int32_t> gLiveBuffers{0};

constexpr size_t kAlignment = 64;
constexpr size_t kPadding = 64;

class CDataBuffer final : public IDataBuffer {
 public:
  CDataBuffer(uint8_t* data, uint32_t capacity) : data_(data), capacity_(capacity) { ++gLiveBuffers; }
  ~CDataBuffer() override {
    ::operator delete[](data_, std::align_val_t{kAlignment});
    --gLiveBuffers;
  }
  CDataBuffer(const CDataBuffer&) = delete;
  CDataBuffer& operator=(const CDataBuffer&) = delete;

  int32_t fRelease() override {
    // fetch_sub answers the old count, so 1 becomes 0 here. The result is kept in a local because
    // the members are gone after the delete.
    const int32_t count = references_.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return count;
  }
  int32_t fAddRef() override { return references_.fetch_add(1) + 1; }
  uint8_t* fGetData() override { return data_; }
  uint32_t fGetCapacity() override { return capacity_; }
  uint32_t fGetSize() override { return size_; }
  IDataBuffer* fSetSize(uint32_t size) override {
    // A size above the capacity answers null and leaves the old size in place.
    if (size > capacity_) return nullptr;
    size_ = size;
    return this;
  }

 private:
  std::atomic<int32_t> references_{1};
  uint8_t* data_;
  uint32_t capacity_;
  uint32_t size_ = 0;
};

}  // namespace

int32_t CreateDataBuffer(uint32_t capacity, IDataBuffer** out) {
  if (!out) return kFennickBadArgument;
  *out = nullptr;
  if (capacity == 0) return kFennickBadArgument;
  if (capacity > kMaxDataBufferBytes) return kFennickNoMemory;
  auto* data = static_cast<uint8_t*>(
      ::operator new[](size_t{capacity} + kPadding, std::align_val_t{kAlignment}, std::nothrow));
  if (!data) return kFennickNoMemory;
  // Only the padding is zeroed; the capacity bytes before it start out uninitialized.
  std::memset(data + capacity, 0, kPadding);
  auto* buffer = new (std::nothrow) CDataBuffer(data, capacity);
  // No object exists yet to own the bytes, so they are freed by hand.
  if (!buffer) {
    ::operator delete[](data, std::align_val_t{kAlignment});
    return kFennickNoMemory;
  }
  *out = buffer;
  return kFennickOk;
}

bool HeldByCallerAlone(IDataBuffer* buffer) {
  // Nobody else can add a reference to a buffer only the caller holds, so
  // the count read here cannot grow behind the caller's back.
  const int32_t count = buffer->fAddRef();
  buffer->fRelease();
  // The count includes the reference just added: a sole holder reads 2, while a second holder
  // makes it 3 and the answer false.
  return count == 2;
}

int32_t LiveDataBuffers() { return gLiveBuffers.load(); }

}  // namespace fennick
