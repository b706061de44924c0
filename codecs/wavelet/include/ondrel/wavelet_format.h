// Layout of the wavelet frame format: the payload header, the block record,
// the quality table, padded sizes and the coefficient scan orders. Shared by
// the decoder and the test encoder. Constants only; thread-safe.
#pragma once

#include <array>
#include <cstdint>

namespace ondrel {

// Payload header of a wavelet frame: five little-endian 32-bit words, then a
// word the decoder skips, then the bit stream. The decoder's source starts at
// kStreamWordOffset.
inline constexpr uint32_t kHeaderColourOffset = 0;
inline constexpr uint32_t kHeaderQualityOffset = 4;
inline constexpr uint32_t kHeaderWidthOffset = 8;
inline constexpr uint32_t kHeaderHeightOffset = 12;
inline constexpr uint32_t kStreamWordOffset = 20;
inline constexpr uint32_t kBitStreamOffset = 24;

inline constexpr int kBlockSide = 32;

// One block record: 1344 signed 16-bit values.
inline constexpr int kRecordValues = 1344;
inline constexpr int kCoarseGroup = 0;     // 16 values
inline constexpr int kApprox8 = 16;        // 8 x 8, written by stage 2
inline constexpr int kApprox16 = 80;       // 16 x 16, written by stage 1
inline constexpr int kGroupH = 336;        // level 3, 2, 1 details
inline constexpr int kGroupV = 672;
inline constexpr int kGroupD = 1008;
inline constexpr int kLevel3 = 0;          // offsets inside a detail group
inline constexpr int kLevel2 = 16;
inline constexpr int kLevel1 = 80;

// Room of the library's working storage: 1 MiB of records per component.
inline constexpr int kMaxBlocks = (1 << 20) / (kRecordValues * 2);
inline constexpr int kPlaneBytes = 1 << 20;

struct QualityShifts {
  uint8_t stage2;
  uint8_t stage1;
  uint8_t last;
};
inline constexpr int kQualityCount = 15;
inline constexpr std::array<QualityShifts, kQualityCount> kQualityShifts = {{
    {0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 0, 2}, {0, 0, 3},
    {0, 0, 4}, {0, 0, 5}, {0, 1, 3}, {0, 1, 4}, {0, 2, 3},
    {0, 2, 4}, {0, 3, 4}, {0, 3, 5}, {1, 3, 5}, {2, 3, 5},
}};

// The recorder's widths 176, 352 and 720 have their own padding; every other
// width is coded in a 192-wide picture, so wider ones cannot be coded.
// Answers 0 for a width the format cannot hold.
constexpr int32_t PaddedWidth(int32_t width) {
  if (width == 176) return 192;
  if (width == 352) return 384;
  if (width == 720) return 736;
  if (width >= 1 && width <= 192) return 192;
  return 0;
}

// Whole blocks; the recorder's 136 and 272 give 160 and 288. Answers 0 for a
// height that is not positive.
constexpr int32_t PaddedHeight(int32_t height) {
  if (height < 1 || height > (1 << 16)) return 0;
  return (height + kBlockSide - 1) / kBlockSide * kBlockSide;
}

// Z order: the column takes the index bits 0, 2, 4 ..., the row bits 1, 3, 5 ...
constexpr int ZOrderPosition(int index, int side) {
  int row = 0;
  int column = 0;
  for (int bit = 0; (1 << bit) < side; ++bit) {
    column |= ((index >> (2 * bit)) & 1) << bit;
    row |= ((index >> (2 * bit + 1)) & 1) << bit;
  }
  return row * side + column;
}

template <int Side>
constexpr std::array<uint16_t, Side * Side> MakeScan() {
  std::array<uint16_t, Side * Side> scan{};
  for (int i = 0; i < Side * Side; ++i) scan[i] = static_cast<uint16_t>(ZOrderPosition(i, Side));
  if constexpr (Side == 16) {
    // The format's level-1 order sends coefficients 65 and 193 onto the
    // positions of 64 and 192; positions 9 and 137 are never coded.
    scan[65] = 8;
    scan[193] = 136;
  }
  return scan;
}

inline constexpr std::array<uint16_t, 16> kScan4 = MakeScan<4>();
inline constexpr std::array<uint16_t, 64> kScan8 = MakeScan<8>();
inline constexpr std::array<uint16_t, 256> kScan16 = MakeScan<16>();

// Variable-length values lie within this range; 0 has no code.
inline constexpr int kMaxCodedMagnitude = 92;

}  // namespace ondrel
