/*
 * Decodes IMA ADPCM sound blocks through one converter object, made at the first such block and
 * kept for the next ones. Decode replaces the object when a block's bits or rate differ, and
 * Release, shared with the destructor, ends it.
 */
#include "sound/adpcm_block_decoder.h"

#include "diagnostics/diag_bridge.h"
#include "tellam/tellam_api.h"

namespace brisca {
namespace {

constexpr uint64_t kAdpcmHeaderBytes = 16;
// What a converter that throws is taken to have answered.
constexpr int32_t kDecodeThrew = -6;

}  // namespace

AdpcmBlockDecoder::~AdpcmBlockDecoder() { Release(); }

uint64_t AdpcmBlockDecoder::DecodedBytes(uint64_t blockBytes, int32_t bits) {
  // The test also keeps the unsigned subtraction below from wrapping. A block of 4096 bytes gives
  // 4080 x 4 = 16320 bytes, or 8160 at 8 bits.
  if (blockBytes <= kAdpcmHeaderBytes) return 0;
  const uint64_t bytes = (blockBytes - kAdpcmHeaderBytes) * 4;
  return bits == 8 ? bytes / 2 : bytes;
}

bool AdpcmBlockDecoder::Decode(std::span<const uint8_t> data, std::span<uint8_t> target, const TSoundInfo& info) {
  if (info.PackType == kPackPcm) return true;
  if (info.PackType != kPackImaAdpcm) return false;
  if (converter_ != nullptr && (packType_ != info.PackType || bits_ != info.BPS || rate_ != info.SPS)) Release();
  if (converter_ == nullptr) {
    void* object = nullptr;
    if (!create_ || create_(info.PackType, &object) != 0 || object == nullptr) return false;
    converter_ = static_cast<IImaAdpcmConvert*>(object);
    if (converter_->fInitialize(info.BPS, info.SPS) != 0) {
      DiagAssertHook("IImaAdpcmConvert.fInitialize", __FILE__, __LINE__, nullptr);
      Release();
      return false;
    }
    // Recorded only once fInitialize succeeded; after a failure converter_ is null again, so the
    // next block makes a new object.
    packType_ = info.PackType;
    bits_ = info.BPS;
    rate_ = info.SPS;
  }
  // The converter takes signed 32-bit sizes, which the casts below would otherwise cut.
  if (target.size() > static_cast<size_t>(INT32_MAX) || data.size() > static_cast<size_t>(INT32_MAX)) return false;
  int32_t result;
  try {
    result = converter_->fDecodeRaw(data.data(), static_cast<int32_t>(data.size()), target.data(),
                                    static_cast<int32_t>(target.size()));
  } catch (...) {
    result = kDecodeThrew;
  }
  return result == 0;
}

void AdpcmBlockDecoder::Release() {
  if (converter_ == nullptr) return;
  // A failure here is only reported: the object must still be released.
  if (converter_->fDeinitialize() != 0) DiagAssertHook("IImaAdpcmConvert.fDeinitialize", __FILE__, __LINE__, nullptr);
  converter_->Release();
  converter_ = nullptr;
}

}  // namespace brisca
