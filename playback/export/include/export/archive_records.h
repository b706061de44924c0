// Bytes of the archive files the library writes: the file header, version-3
// record headers, index record and tail, and the version-2 frame header and
// tail. Each header comes out sealed (its check word makes the XOR of its
// words 0). Pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "archive/archive_format.h"
#include "archive/frame_info.h"
#include "common/date_time.h"

namespace brisca {

// One 16-byte entry of a version-3 index record.
struct IndexEntry {
  int32_t recType = 0;
  int64_t offset = 0;  // the record's data
  int32_t difTime = 0;
};

// Sets the last word of header so that the XOR of all its words is 0.
// REQUIRES: header.size() is a multiple of 4 and at least 4.
void SealHeader(std::span<uint8_t> header);

// The 56-byte file header; the camera name (cp1251) is cut to 31 bytes.
std::array<uint8_t, kFileHeaderSize> EncodeFileHeader(uint32_t version, TDateTime fileDate,
                                                      std::string_view cameraName);
// A 48-byte video record header from time, dataSize, the picture fields and sIdx.
std::array<uint8_t, kVideoRecordSize> EncodeVideoRecord(const RecordHeader& header);
// A 44-byte sound record header from time, dataSize, sps, bps, len and packType.
std::array<uint8_t, kSoundRecordSize> EncodeSoundRecord(const RecordHeader& header);
// The 40-byte index record header followed by the entries.
std::vector<uint8_t> EncodeIndexRecord(std::span<const IndexEntry> entries);
// The version-3 tail: the index record's offset, the last frame's time, EOF_MARK.
std::array<uint8_t, kTailV2V3Size> EncodeTailV3(int64_t indexOffset, TDateTime lastFrameTime);

// A 36-byte frame header of versions 1 and 2.
std::array<uint8_t, kFrameHeaderSize> EncodeFrameHeaderV2(const FrameHeader& header);
// One 8-byte entry of the version-2 frame index.
struct IndexEntryV2 {
  uint32_t offset = 0;
  int32_t difTime = 0;
};
// The version-2 frame index with its check word, then the tail: the index's
// offset, the last frame's time, the frame count and EOF_MARK.
std::vector<uint8_t> EncodeIndexAndTailV2(std::span<const IndexEntryV2> entries, uint32_t indexOffset,
                                          TDateTime lastFrameTime);

// The picture's fields of a frame header of either version, as the frame was read.
template <typename Header>
void CopyPictureFields(const TFrameInfo& info, Header& header) {
  header.time = info.Time;
  header.bwc = static_cast<uint16_t>(info.BWC);
  header.width = static_cast<uint16_t>(info.Width);
  header.height = static_cast<uint16_t>(info.Height);
  header.cmp = static_cast<uint16_t>(info.Cmp);
  header.type = static_cast<uint16_t>(info.Type);
  header.odd = static_cast<uint16_t>(info.Odd);
}

}  // namespace brisca
