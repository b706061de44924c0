// The converter library's IMA ADPCM converter, wrapped so that a decode may
// throw: before each decode the wrapper calls beforeDecode with the number
// of decodes so far, and whatever that throws leaves the converter as the
// client's exception. Not thread-safe, as the converter.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>

#include "tellam/tellam_api.h"

namespace playback_testing {

class ThrowingConverter final : public IImaAdpcmConvert {
 public:
  ThrowingConverter(IImaAdpcmConvert* real, std::function<void(int decode)> beforeDecode)
      : real_(real), beforeDecode_(std::move(beforeDecode)) {}
  // Throws std::runtime_error at decode throwAt only.
  ThrowingConverter(IImaAdpcmConvert* real, int throwAt)
      : ThrowingConverter(real, [throwAt](int decode) {
          if (decode == throwAt) throw std::runtime_error("the converter failed");
        }) {}
  int32_t AddRef() override { return ++references_; }
  int32_t Release() override {
    if (--references_ > 0) return references_;
    real_->Release();
    delete this;
    return 0;
  }
  int32_t fInitialize(int32_t bits, int32_t rate) override { return real_->fInitialize(bits, rate); }
  int32_t fEncode(IDataBuffer* pcm, IDataBuffer* block) override { return real_->fEncode(pcm, block); }
  int32_t fDecode(IDataBuffer* block, IDataBuffer* pcm) override { return real_->fDecode(block, pcm); }
  int32_t fDecodeData(const uint8_t* block, int32_t bytes, IDataBuffer* pcm) override {
    return real_->fDecodeData(block, bytes, pcm);
  }
  int32_t fDecodeRaw(const uint8_t* block, int32_t bytes, uint8_t* pcm, int32_t capacity) override {
    beforeDecode_(decodes_++);
    return real_->fDecodeRaw(block, bytes, pcm, capacity);
  }
  int32_t fDeinitialize() override { return real_->fDeinitialize(); }

 private:
  ~ThrowingConverter() = default;
  IImaAdpcmConvert* real_;
  std::function<void(int)> beforeDecode_;
  int decodes_ = 0;
  int32_t references_ = 1;
};

}  // namespace playback_testing
