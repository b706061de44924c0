// Cima_adpcm: the IMA ADPCM block converter behind IImaAdpcmConvert.
#pragma once

#include <atomic>
#include <cstdint>

#include "ima_adpcm_codec.h"
#include "tellam/tellam_api.h"

namespace tellam {

class Cima_adpcm final : public IImaAdpcmConvert {
 public:
  Cima_adpcm() = default;
  Cima_adpcm(const Cima_adpcm&) = delete;
  Cima_adpcm& operator=(const Cima_adpcm&) = delete;

  int32_t AddRef() override;
  int32_t Release() override;
  int32_t fInitialize(int32_t bits, int32_t unused) override;
  int32_t fEncode(IDataBuffer* pcm, IDataBuffer* block) override;
  int32_t fDecode(IDataBuffer* block, IDataBuffer* pcm) override;
  int32_t fDecodeData(const uint8_t* block, int32_t blockBytes, IDataBuffer* pcm) override;
  int32_t fDecodeRaw(const uint8_t* block, int32_t blockBytes, uint8_t* pcm, int32_t capacity) override;
  int32_t fDeinitialize() override;

 private:
  ~Cima_adpcm() = default;
  // fDecode and fDecodeData once the output buffer is read and emptied.
  int32_t decodeInto(const uint8_t* block, uint32_t blockBytes, IDataBuffer* pcm, uint8_t* out,
                     uint32_t capacity);
  void encodeSamples(const uint8_t* pcm, uint32_t bytes, uint8_t* codes);

  AdpcmState state_;  // predictor and step index, shared by both directions
  std::atomic<int32_t> references_{1};
  int32_t initialised_ = 0;
  int32_t bits_ = 0;
  int32_t seedPending_ = 0;
};

}  // namespace tellam
