// Byte layouts of archive fragment files: file header, frame headers of
// versions 0 to 2, record headers of version 3, index entries and tails.
// Parsers take exactly the bytes read and trust none of them: every check
// word, magic and length is tested before a field is handed out.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "common/date_time.h"

namespace brisca {

constexpr uint32_t EOF_MARK = 0x13572468;

constexpr int32_t REC_INDEX = 1;
constexpr int32_t REC_VIDEO = 2;
constexpr int32_t REC_SOUND = 3;
constexpr int32_t REC_TEXT = 4;

constexpr int64_t kFileHeaderSize = 56;
constexpr int64_t kFrameHeaderV0Size = 12;
constexpr int64_t kFrameHeaderSize = 36;
constexpr int64_t kRecordPrefixSize = 16;
constexpr int64_t kVideoRecordSize = 48;
constexpr int64_t kSoundRecordSize = 44;
constexpr int64_t kTextRecordSize = 36;
constexpr int64_t kIndexRecordSize = 40;
constexpr int64_t kMaxRecordSize = 48;
constexpr int64_t kIndexEntrySize = 16;
constexpr int64_t kV2IndexEntrySize = 8;
constexpr int64_t kTailV0V1Size = 16;
constexpr int64_t kTailV2V3Size = 20;

// Upper bound for the entries of one list: far beyond any recording period
// (more than 20 hours of 25 frames a second), it keeps a forged count from
// making millions of placeholders.
constexpr int64_t kMaxListEntries = 1 << 21;

inline uint16_t LoadU16(std::span<const uint8_t> b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
inline uint32_t LoadU32(std::span<const uint8_t> b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
inline int32_t LoadI32(std::span<const uint8_t> b, size_t at) { return static_cast<int32_t>(LoadU32(b, at)); }
inline int64_t LoadI64(std::span<const uint8_t> b, size_t at) {
  int64_t v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
inline double LoadF64(std::span<const uint8_t> b, size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// XOR of the whole 32-bit words of bytes (a trailing partial word is left out).
uint32_t XorWords(std::span<const uint8_t> bytes);

struct FileHeader {
  uint32_t version = 0;
  TDateTime fileDate = 0;
  std::string cameraName;  // as stored (cp1251), up to the first zero byte
};
// The 56-byte header of versions 1 to 3: nullopt unless the magic is
// "KORVFILE" and the check word holds.
std::optional<FileHeader> ParseFileHeader(std::span<const uint8_t> bytes);
// True when bytes start with "KORVFILE".
bool HasFileMagic(std::span<const uint8_t> bytes);

// A frame header of versions 0 to 2. Size keeps its stored sign; a negative
// size is a damaged frame and the caller must stop there.
struct FrameHeader {
  TDateTime time = 0;
  int32_t size = 0;
  uint16_t bwc = 0, width = 0, height = 0, cmp = 0, type = 0, odd = 0;
};
// 12 bytes of version 0 (no check exists at this level).
FrameHeader ParseFrameHeaderV0(std::span<const uint8_t> bytes);
// 36 bytes of versions 1 and 2: nullopt on a bad magic or check word.
std::optional<FrameHeader> ParseFrameHeaderV1(std::span<const uint8_t> bytes);
// The frame header of a version 0 to 2 file (12 or 36 bytes) that a reader
// can use: nullopt when bytes are too few, on a bad magic or check word, or
// for a damaged frame (negative size).
std::optional<FrameHeader> ParseUsableFrameHeader(int32_t version, std::span<const uint8_t> bytes);

// A version-3 record header, with the fields of its type.
struct RecordHeader {
  int32_t recLength = 0;
  int32_t recType = 0;
  TDateTime time = 0;
  int32_t dataSize = 0;
  uint16_t bwc = 0, width = 0, height = 0, cmp = 0, type = 0, odd = 0;
  int32_t sIdx = -1;
  uint16_t sps = 0;
  uint8_t bps = 0;
  int32_t len = 0;
  int32_t packType = 0;
  int32_t strCount = 0;
  uint32_t indexCount = 0;
  uint32_t indexSeed = 0;
};
// RecLength from the first 16 bytes, or nullopt when it is outside 16..48.
std::optional<int32_t> RecordLength(std::span<const uint8_t> prefix);
// The whole header (bytes.size() >= its RecLength): nullopt on a bad magic or
// check word, a negative DataSize, or a RecLength too short for the fields of
// its type (such a record is damaged, not skippable).
std::optional<RecordHeader> ParseRecordHeader(std::span<const uint8_t> bytes);

}  // namespace brisca
