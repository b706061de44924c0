#include "ima_adpcm_converter.h"

#include <climits>
#include <cstring>

namespace tellam {
namespace {

constexpr uint32_t kHeaderBytes = sizeof(ADPCM_BLOCK_HEADER);

int16_t ReadSample(const uint8_t* pcm, uint32_t index, int32_t bits) {
  if (bits == 8) return SampleFromByte(pcm[index]);
  return static_cast<int16_t>(pcm[2 * index] | (pcm[2 * index + 1] << 8));
}

void WriteSample(uint8_t* pcm, uint64_t index, int32_t bits, int16_t sample) {
  if (bits == 8) {
    pcm[index] = ByteFromSample(sample);
  } else {
    pcm[2 * index] = static_cast<uint8_t>(sample);
    pcm[2 * index + 1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
  }
}

bool KnownBits(uint32_t headerBits) {
  const uint8_t bits = static_cast<uint8_t>(headerBits);  // the low byte counts
  return bits == 8 || bits == 16;
}

}  // namespace

int32_t Cima_adpcm::AddRef() { return references_.fetch_add(1) + 1; }

int32_t Cima_adpcm::Release() {
  const int32_t left = references_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

int32_t Cima_adpcm::fInitialize(int32_t bits, int32_t /*unused: the sampling rate*/) {
  if (bits != 8 && bits != 16) return kTellamBadArgument;
  if (initialised_ || bits_ != 0) return kTellamWrongState;
  initialised_ = 1;
  bits_ = bits;
  seedPending_ = 1;
  return kTellamOk;
}

int32_t Cima_adpcm::fDeinitialize() {
  initialised_ = 0;
  bits_ = 0;
  return kTellamOk;
}

int32_t Cima_adpcm::fEncode(IDataBuffer* pcm, IDataBuffer* block) {
  if (pcm == nullptr || block == nullptr) return kTellamBadArgument;
  const uint8_t* in = pcm->fGetData();
  const uint32_t length = pcm->fGetSize() & ~3u;  // whole groups of 4 bytes
  uint8_t* out = block->fGetData();
  const uint64_t capacity = block->fGetCapacity();
  block->fSetSize(0);
  const uint32_t codeBytes = bits_ == 8 ? length / 2 : length / 4;
  if (capacity < kHeaderBytes + uint64_t{codeBytes}) return kTellamTooSmall;
  if (length < 2) return kTellamBadArgument;
  if (in == nullptr || out == nullptr) return kTellamBadArgument;
  if (codeBytes > kAdpcmCodeBytesMask) return kTellamBadArgument;  // the header cannot count them
  if (!initialised_) return kTellamWrongState;

  const uint32_t samples = 2 * codeBytes;
  if (seedPending_) {
    seedPending_ = 0;
    state_ = SeedState(ReadSample(in, 0, bits_), ReadSample(in, 1, bits_));
  }
  ADPCM_BLOCK_HEADER header{};
  header.version = kAdpcmBlockVersion;
  header.bitsPerSample = static_cast<uint32_t>(bits_);
  header.sizes = codeBytes;  // no raw trailing samples
  header.predictor = state_.predictor;
  header.stepIndex = state_.stepIndex;
  std::memcpy(out, &header, kHeaderBytes);
  uint8_t* codes = out + kHeaderBytes;
  for (uint32_t i = 0; i < samples; i += 2) {
    const uint8_t low = EncodeSample(state_, ReadSample(in, i, bits_));
    const uint8_t high = EncodeSample(state_, ReadSample(in, i + 1, bits_));
    codes[i / 2] = static_cast<uint8_t>(low | (high << 4));
  }
  block->fSetSize(kHeaderBytes + codeBytes);
  return kTellamOk;
}

int32_t Cima_adpcm::fDecodeRaw(const uint8_t* block, int32_t blockBytes, uint8_t* pcm, int32_t capacity) {
  if (block == nullptr || pcm == nullptr) return kTellamBadArgument;
  if (blockBytes <= static_cast<int32_t>(kHeaderBytes)) return kTellamTooSmall;
  ADPCM_BLOCK_HEADER header;
  std::memcpy(&header, block, kHeaderBytes);
  if (header.version != kAdpcmBlockVersion || !KnownBits(header.bitsPerSample)) return kTellamBadArgument;
  if (header.stepIndex > kMaxStepIndex) return kTellamBadArgument;
  const int32_t bits = static_cast<uint8_t>(header.bitsPerSample);
  const uint32_t bytesPerSample = bits / 8;
  const uint64_t codeBytes = header.sizes & kAdpcmCodeBytesMask;
  const uint64_t rawSamples = header.sizes >> kAdpcmRawSamplesShift;
  const uint64_t samples = rawSamples + 2 * codeBytes;
  if (capacity < 0 || static_cast<uint64_t>(capacity) < samples * bytesPerSample) return kTellamBadArgument;
  // Raw trailing samples sit behind the codes and must lie inside the block.
  const uint64_t bodyBytes = static_cast<uint64_t>(blockBytes) - kHeaderBytes;
  if (codeBytes + rawSamples * bytesPerSample != bodyBytes) return kTellamBadArgument;
  if (!initialised_) return kTellamWrongState;

  state_.predictor = header.predictor;
  state_.stepIndex = header.stepIndex;
  const uint8_t* codes = block + kHeaderBytes;
  for (uint64_t i = 0; i < codeBytes; ++i) {
    WriteSample(pcm, 2 * i, bits, DecodeSample(state_, codes[i] & 0x0F));
    WriteSample(pcm, 2 * i + 1, bits, DecodeSample(state_, codes[i] >> 4));
  }
  // Raw samples are already in the output's format.
  std::memcpy(pcm + 2 * codeBytes * bytesPerSample, codes + codeBytes, rawSamples * bytesPerSample);
  return kTellamOk;
}

int32_t Cima_adpcm::decodeInto(const uint8_t* block, uint32_t blockBytes, IDataBuffer* pcm, uint8_t* out,
                               uint32_t capacity) {
  // The header is read only once the block is known to hold it.
  if (block == nullptr) return kTellamBadArgument;
  if (blockBytes <= kHeaderBytes) return kTellamTooSmall;
  if (blockBytes > INT32_MAX) return kTellamBadArgument;
  ADPCM_BLOCK_HEADER header;
  std::memcpy(&header, block, kHeaderBytes);
  if (!KnownBits(header.bitsPerSample)) return kTellamBadArgument;
  const int32_t clamped = capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity);
  const int32_t result = fDecodeRaw(block, static_cast<int32_t>(blockBytes), out, clamped);
  if (result != kTellamOk) return result;
  const uint32_t bytesPerSample = static_cast<uint8_t>(header.bitsPerSample) / 8;
  const uint32_t samples = (header.sizes >> kAdpcmRawSamplesShift) + 2 * (header.sizes & kAdpcmCodeBytesMask);
  pcm->fSetSize(samples * bytesPerSample);
  return kTellamOk;
}

int32_t Cima_adpcm::fDecode(IDataBuffer* block, IDataBuffer* pcm) {
  if (block == nullptr || pcm == nullptr) return kTellamBadArgument;
  const uint8_t* in = block->fGetData();
  const uint32_t blockBytes = block->fGetSize();
  uint8_t* out = pcm->fGetData();
  const uint32_t capacity = pcm->fGetCapacity();
  pcm->fSetSize(0);
  return decodeInto(in, blockBytes, pcm, out, capacity);
}

int32_t Cima_adpcm::fDecodeData(const uint8_t* block, int32_t blockBytes, IDataBuffer* pcm) {
  if (block == nullptr || pcm == nullptr) return kTellamBadArgument;
  uint8_t* out = pcm->fGetData();
  const uint32_t capacity = pcm->fGetCapacity();
  pcm->fSetSize(0);
  if (blockBytes < 0) return kTellamTooSmall;
  return decodeInto(block, static_cast<uint32_t>(blockBytes), pcm, out, capacity);
}

}  // namespace tellam
