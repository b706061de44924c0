#include "stream_decoder.h"

#include "bit_reader.h"
#include "code_table.h"
#include "ondrel/wavelet_format.h"

#include <span>

namespace ondrel {
namespace {

int16_t ReadValue(BitReader& reader) {
  const CodeEntry entry = LookUpCode(reader.peek16());
  reader.skip(entry.length);
  return entry.value;
}

// 4 bits say which nibbles follow, from the top nibble down.
uint32_t ReadMask(BitReader& reader) {
  const uint32_t nibbles = reader.read(4);
  uint32_t mask = 0;
  for (int n = 3; n >= 0; --n) {
    if (nibbles & (1u << n)) mask |= reader.read(4) << (4 * n);
  }
  return mask;
}

void ReadCoarseGroup(BitReader& reader, int16_t* record) {
  reader.skip(1);
  const uint32_t mask = ReadMask(reader);
  const int16_t dc = static_cast<int16_t>(reader.read(8));
  if (record) record[kCoarseGroup] = dc;
  for (int i = 1; i < 16; ++i) {
    const int16_t value = (mask & (1u << (15 - i))) ? ReadValue(reader) : 0;
    if (record) record[kCoarseGroup + (i % 4) * 4 + i / 4] = value;
  }
}

void ReadBand(BitReader& reader, int16_t* band, std::span<const uint16_t> scan) {
  for (size_t group = 0; group < scan.size() / 16; ++group) {
    const bool present = reader.read(1) != 0;
    const uint32_t mask = present ? ReadMask(reader) : 0;
    for (int i = 0; i < 16; ++i) {
      const int16_t value = (mask & (1u << (15 - i))) ? ReadValue(reader) : 0;
      if (band) band[scan[group * 16 + i]] = value;
    }
  }
}

int16_t* At(int16_t* record, int offset) { return record ? record + offset : nullptr; }

void ReadBlock(BitReader& reader, int16_t* record, bool chroma) {
  ReadCoarseGroup(reader, record);
  for (int group : {kGroupH, kGroupV, kGroupD}) ReadBand(reader, At(record, group + kLevel3), kScan4);
  for (int group : {kGroupH, kGroupV, kGroupD}) ReadBand(reader, At(record, group + kLevel2), kScan8);
  if (chroma) {
    ReadBand(reader, At(record, kGroupV + kLevel1), kScan16);
  } else {
    for (int group : {kGroupH, kGroupV, kGroupD}) ReadBand(reader, At(record, group + kLevel1), kScan16);
  }
}

// Bits of one block at most: every mask full and every value 16 bits long.
constexpr size_t kCoarseBits = 1 + 4 + 16 + 8 + 15 * 16;
constexpr size_t kGroupBits = 1 + 4 + 16 + 16 * 16;
constexpr size_t kLumaBits = kCoarseBits + (3 * 1 + 3 * 4 + 3 * 16) * kGroupBits;
constexpr size_t kChromaBits = kCoarseBits + (3 * 1 + 3 * 4 + 16) * kGroupBits;

}  // namespace

bool IsValidGeometry(int32_t paddedWidth, int32_t paddedHeight) {
  if (paddedWidth < kBlockSide || paddedHeight < kBlockSide) return false;
  if (paddedWidth % kBlockSide != 0 || paddedHeight % kBlockSide != 0) return false;
  const int64_t blocks = int64_t{paddedWidth / kBlockSide} * (paddedHeight / kBlockSide);
  return blocks <= kMaxBlocks && int64_t{paddedWidth} * paddedHeight <= kPlaneBytes;
}

size_t MaxStreamBytes(const FrameGeometry& geometry, bool chroma) {
  const size_t bits = kLumaBits + (chroma ? 2 * kChromaBits : 0);
  return static_cast<size_t>(geometry.blocks()) * ((bits + 7) / 8) + 8;
}

void DecodeFrameStream(BitReader& reader, const FrameGeometry& geometry, int16_t* y, int16_t* u, int16_t* v,
                       bool parseChroma, bool storeChroma) {
  for (int block = 0; block < geometry.blocks(); ++block) {
    const size_t offset = static_cast<size_t>(block) * kRecordValues;
    ReadBlock(reader, y + offset, false);
    if (parseChroma) {
      ReadBlock(reader, storeChroma ? u + offset : nullptr, true);
      ReadBlock(reader, storeChroma ? v + offset : nullptr, true);
    }
  }
}

}  // namespace ondrel
