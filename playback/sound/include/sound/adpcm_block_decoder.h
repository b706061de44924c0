// IMA ADPCM sound blocks to PCM through the converter library's object,
// kept while the blocks' bits and rate stay the same. Used by the file's
// sound when playing and by the WAV export.
// Thread-compatible: one owner at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "archive/frame_info.h"

class IImaAdpcmConvert;

namespace brisca {

constexpr int32_t kPackPcm = 0;
constexpr int32_t kPackImaAdpcm = 2;

class AdpcmBlockDecoder {
 public:
  // kvCreateDtcObject of the converter library.
  using CreateConverter = std::function<int32_t(int32_t type, void** object)>;

  explicit AdpcmBlockDecoder(CreateConverter create) : create_(std::move(create)) {}
  ~AdpcmBlockDecoder();
  AdpcmBlockDecoder(const AdpcmBlockDecoder&) = delete;
  AdpcmBlockDecoder& operator=(const AdpcmBlockDecoder&) = delete;

  // The PCM bytes a block of blockBytes decodes to; 0 for a block no longer
  // than its 16-byte header.
  static uint64_t DecodedBytes(uint64_t blockBytes, int32_t bits);
  // Decodes data (a block of info's kind) into target. PCM blocks need no
  // decoding (true, target untouched); kinds other than IMA ADPCM give false,
  // and so does a converter that fails or throws.
  bool Decode(std::span<const uint8_t> data, std::span<uint8_t> target, const TSoundInfo& info);

 private:
  void Release();

  CreateConverter create_;
  IImaAdpcmConvert* converter_ = nullptr;
  int32_t packType_ = 0, bits_ = 0, rate_ = 0;
};

}  // namespace brisca
