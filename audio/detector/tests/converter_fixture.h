// Test helpers: a plain IDataBuffer over a vector, a converter owned by a
// smart pointer, and block builders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ima_adpcm_converter.h"
#include "tellam/tellam_api.h"

namespace tellam_tests {

using Bytes = std::vector<uint8_t>;

// A buffer whose data is exactly its capacity, so that AddressSanitizer
// sees any read or write past it.
class VectorBuffer final : public IDataBuffer {
 public:
  explicit VectorBuffer(uint32_t capacity) : storage_(new uint8_t[capacity == 0 ? 1 : capacity]), capacity_(capacity) {}
  explicit VectorBuffer(const Bytes& data) : VectorBuffer(static_cast<uint32_t>(data.size())) {
    if (!data.empty()) std::memcpy(storage_.get(), data.data(), data.size());
    size_ = capacity_;
  }
  int32_t fRelease() override { return 1; }
  int32_t fAddRef() override { return 1; }
  uint8_t* fGetData() override { return storage_.get(); }
  uint32_t fGetCapacity() override { return capacity_; }
  uint32_t fGetSize() override { return size_; }
  IDataBuffer* fSetSize(uint32_t size) override {
    if (size > capacity_) return nullptr;
    size_ = size;
    return this;
  }
  Bytes bytes() const { return Bytes(storage_.get(), storage_.get() + size_); }

 private:
  std::unique_ptr<uint8_t[]> storage_;
  uint32_t capacity_;
  uint32_t size_ = 0;
};

struct ReleaseConverter {
  void operator()(IImaAdpcmConvert* converter) const { converter->Release(); }
};
using Converter = std::unique_ptr<IImaAdpcmConvert, ReleaseConverter>;

inline Converter MakeConverter(int32_t bits = 0) {
  Converter converter(new tellam::Cima_adpcm());
  if (bits != 0) converter->fInitialize(bits, 8000);
  return converter;
}

inline Bytes Pcm16(const std::vector<int16_t>& samples) {
  Bytes bytes;
  for (int16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(s));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return bytes;
}

inline std::vector<int16_t> Samples16(const Bytes& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// A block header followed by body bytes.
inline Bytes Block(uint32_t version, uint32_t bits, uint32_t sizes, int16_t predictor, uint8_t stepIndex,
                   const Bytes& body) {
  ADPCM_BLOCK_HEADER header{version, bits, sizes, predictor, stepIndex, 0};
  // Sized once: growing a vector just filled by memcpy trips a false
  // out-of-bounds warning of GCC 12 when inlined.
  Bytes block(sizeof header + body.size());
  std::memcpy(block.data(), &header, sizeof header);
  std::copy(body.begin(), body.end(), block.begin() + sizeof header);
  return block;
}

// One encode into a block of ample room: the block's bytes, empty on failure.
inline Bytes Encode(IImaAdpcmConvert& converter, const Bytes& pcm) {
  VectorBuffer in(pcm);
  VectorBuffer out(static_cast<uint32_t>(16 + pcm.size()));
  if (converter.fEncode(&in, &out) != 0) return {};
  return out.bytes();
}

}  // namespace tellam_tests
