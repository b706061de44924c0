/*
 * Two small codec objects, each starting with one reference and deleted by the fRelease that
 * brings the count to zero. The splitter does no parsing: it copies its input into a new data
 * buffer. The decoder cuts the fed bytes into packets, queues them and decodes from the front
 * until one gives a picture, so a call returns at most one picture and the remaining packets wait
 * for the next call. A null data pointer starts draining, which then lasts for the decoder's life.
 */
#include "simple_codecs.h"

#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "codec_context.h"
#include "data_buffer.h"

namespace fennick {
namespace {

// Bytes one call may bring; more is a ring overflow in the library's terms.
constexpr int32_t kMaxFeedBytes = 0x200000;
constexpr int32_t kRingOverflow = -10;

class CSimpleSplitter final : public IH264Splitter {
 public:
  int32_t fRelease() override {
    const int32_t count = --references_;
    if (count == 0) delete this;
    return count;
  }
  // a, b and c need only be nonzero; their values are not used. Null data is no error: it answers
  // ok with a null buffer, whatever the length.
  int32_t fSplit(const uint8_t* data, int32_t length, int32_t a, int32_t b, int32_t c, IDataBuffer** out) override {
    if (!a || !b || !c || !out) return kFennickBadArgument;
    *out = nullptr;
    if (!data) return kFennickOk;
    if (length <= 0) return kFennickBadArgument;
    IDataBuffer* buffer = nullptr;
    if (const int32_t made = CreateDataBuffer(static_cast<uint32_t>(length), &buffer); made != kFennickOk) return made;
    std::memcpy(buffer->fGetData(), data, static_cast<size_t>(length));
    buffer->fSetSize(static_cast<uint32_t>(length));
    *out = buffer;
    return kFennickOk;
  }

 private:
  int32_t references_ = 1;
};

class CSimpleDecoder final : public IH264Decoder {
 public:
  explicit CSimpleDecoder(int32_t codecId) : codecId_(codecId) {}
  ~CSimpleDecoder() override {
    if (pictureBuffer_) pictureBuffer_->fRelease();
  }
  CSimpleDecoder(const CSimpleDecoder&) = delete;
  CSimpleDecoder& operator=(const CSimpleDecoder&) = delete;

  int32_t fRelease() override {
    const int32_t count = --references_;
    if (count == 0) delete this;
    return count;
  }
  int32_t fSetValue(int32_t value) override {
    value_ = value;
    return kFennickOk;
  }
  int32_t fDecode(const uint8_t* data, int32_t length, int32_t* bitsPerSample, int32_t* width, int32_t* height,
                  IDataBuffer** picture, int32_t) override {
    if (data && length <= 0) return kFennickBadArgument;
    // Never cleared again, so bytes passed by a later call are not cut into packets.
    if (!data) draining_ = true;
    if (!bitsPerSample || !width || !height || !picture) return kFennickBadArgument;
    *bitsPerSample = *width = *height = 0;
    *picture = nullptr;
    // Opened by the first call with valid arguments, so a codec that cannot be opened shows up
    // here and not at creation.
    if (!context_) {
      if (const int32_t opened = CodecContext::Open(codecId_, context_); opened != kFennickOk) return opened;
    }
    std::vector<std::vector<uint8_t>> packets;
    if (!draining_) {
      // Exactly 0x200000 bytes are still accepted; one more gives -10 before anything is queued.
      if (length > kMaxFeedBytes) return kRingOverflow;
      context_->cutStream(std::span<const uint8_t>(data, static_cast<size_t>(length)), false, packets);
    } else if (!flushed_) {
      // Done once, to get the bytes still held by the cutter; flushed_ keeps later draining calls
      // from repeating it.
      context_->cutStream({}, true, packets);
      flushed_ = true;
    }
    for (auto& packet : packets) pending_.push_back(std::move(packet));

    int32_t decoded = kContextNoPicture;
    while (!pending_.empty() && decoded == kContextNoPicture) {
      // The packet is dropped after this whatever the result, so one that fails is not tried
      // again.
      decoded = context_->decodePacket(pending_.front());
      pending_.pop_front();
    }
    // Reached without a picture only when the queue has run empty, so the empty packet that asks
    // for held-back pictures cannot overtake queued data.
    if (decoded == kContextNoPicture && draining_) decoded = context_->decodePacket({});
    if (decoded < 0) return decoded;
    if (decoded != kFennickOk) return kFennickOk;
    DecodedPicture out;
    if (const int32_t taken = context_->takePicture(pictureBuffer_, out); taken != kFennickOk) {
      return taken == kContextNoPicture ? kFennickOk : taken;
    }
    *bitsPerSample = 16;
    *width = static_cast<int32_t>(out.width);
    *height = static_cast<int32_t>(out.height);
    *picture = out.buffer;
    return kFennickOk;
  }

 private:
  int32_t references_ = 1;
  int32_t codecId_;
  int32_t value_ = 0;
  bool draining_ = false;
  bool flushed_ = false;
  std::unique_ptr<CodecContext> context_;
  std::deque<std::vector<uint8_t>> pending_;
  IDataBuffer* pictureBuffer_ = nullptr;
};

}  // namespace

int32_t CreateSimpleSplitter(IH264Splitter** out) {
  if (!out) return kFennickBadArgument;
  *out = new (std::nothrow) CSimpleSplitter();
  // The nothrow new turns lack of memory into an error code instead of an exception.
  return *out ? kFennickOk : kFennickBadArgument;
}

int32_t CreateSimpleDecoder(int32_t codecId, IH264Decoder** out) {
  if (!out) return kFennickBadArgument;
  *out = new (std::nothrow) CSimpleDecoder(codecId);
  return *out ? kFennickOk : kFennickBadArgument;
}

}  // namespace fennick
