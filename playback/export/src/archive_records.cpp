/*
 * Builds the byte images of the headers, indexes and tails of version 2 and version 3 archive
 * files. Nothing is written to disk here: each function returns bytes for its caller to append.
 * Fields go through Put one after another, so the order and the types of the Value calls are the
 * file layout itself. Where a block has a check word, SealHeader fills it in last, over the
 * finished fields.
 */
#include "export/archive_records.h"

#include <algorithm>
#include <cstring>

namespace brisca {
namespace {

constexpr char kFileMagic[] = "KORVFILE";
constexpr char kHeaderMagic[] = "IDHEADER";

// Little-endian stores into a fixed buffer.
class Put {
 public:
  explicit Put(std::span<uint8_t> out) : out_(out) {}
  // Does not check the room left: the fields put must fit the span given.
  Put& Raw(const void* data, size_t size) {
    std::memcpy(out_.data() + at_, data, size);
    at_ += size;
    return *this;
  }
  template <class T>
  Put& Value(T value) {
    // The field's width is that of the argument's type, so changing the type of a struct member
    // moves every field after it in the file.
    return Raw(&value, sizeof value);
  }

 private:
  std::span<uint8_t> out_;
  size_t at_ = 0;
};

// The start shared by the version 3 records. length is the size of the header itself, dataSize
// that of the bytes following it.
void Prefix(Put& put, int32_t length, int32_t recType, TDateTime time, int32_t dataSize) {
  put.Raw(kHeaderMagic, 8).Value(length).Value(recType).Value(time).Value(dataSize);
}

}  // namespace

// The last four bytes of the span hold the check word. They are cleared first because the sum runs
// over them too, and an old value would spoil it. A field changed afterwards needs the header
// sealed again.
void SealHeader(std::span<uint8_t> header) {
  const size_t check = header.size() - 4;
  std::memset(header.data() + check, 0, 4);
  const uint32_t x = XorWords(header);
  std::memcpy(header.data() + check, &x, 4);
}

std::array<uint8_t, kFileHeaderSize> EncodeFileHeader(uint32_t version, TDateTime fileDate,
                                                      std::string_view cameraName) {
  std::array<uint8_t, kFileHeaderSize> out{};
  char name[32] = {};
  // At most 31 bytes are taken, so the field of 32 always ends in a zero: a name of 40 bytes keeps
  // its first 31.
  if (!cameraName.empty()) std::memcpy(name, cameraName.data(), std::min<size_t>(cameraName.size(), 31));
  Put(out).Raw(kFileMagic, 8).Value(version).Value(fileDate).Raw(name, sizeof name);
  SealHeader(out);
  return out;
}

std::array<uint8_t, kVideoRecordSize> EncodeVideoRecord(const RecordHeader& h) {
  std::array<uint8_t, kVideoRecordSize> out{};
  Put put(out);
  Prefix(put, kVideoRecordSize, REC_VIDEO, h.time, h.dataSize);
  put.Value(h.bwc).Value(h.width).Value(h.height).Value(h.cmp).Value(h.type).Value(h.odd).Value(h.sIdx);
  SealHeader(out);
  return out;
}

std::array<uint8_t, kSoundRecordSize> EncodeSoundRecord(const RecordHeader& h) {
  std::array<uint8_t, kSoundRecordSize> out{};
  Put put(out);
  Prefix(put, kSoundRecordSize, REC_SOUND, h.time, h.dataSize);
  // The byte between bps and len is written as 1 whatever the header passed in holds.
  put.Value(h.sps).Value(h.bps).Value(uint8_t{1}).Value(h.len).Value(h.packType);
  SealHeader(out);
  return out;
}

std::vector<uint8_t> EncodeIndexRecord(std::span<const IndexEntry> entries) {
  std::vector<uint8_t> out(static_cast<size_t>(kIndexRecordSize) + entries.size() * kIndexEntrySize);
  const std::span<uint8_t> body = std::span<uint8_t>(out).subspan(kIndexRecordSize);
  // The entries are filled in before the header, since the header stores their count and a
  // checksum over them. Without entries the record is the header alone, with a count of 0.
  Put put(body);
  for (const IndexEntry& e : entries) put.Value(e.recType).Value(e.offset).Value(e.difTime);
  const std::span<uint8_t> header = std::span<uint8_t>(out).first(kIndexRecordSize);
  Put head(header);
  Prefix(head, kIndexRecordSize, REC_INDEX, 0.0, static_cast<int32_t>(body.size()));
  head.Value(static_cast<uint32_t>(entries.size())).Value(XorWords(body));
  SealHeader(header);
  return out;
}

// The tail has no check word; it ends with EOF_MARK.
std::array<uint8_t, kTailV2V3Size> EncodeTailV3(int64_t indexOffset, TDateTime lastFrameTime) {
  std::array<uint8_t, kTailV2V3Size> out{};
  Put(out).Value(indexOffset).Value(lastFrameTime).Value(EOF_MARK);
  return out;
}

std::array<uint8_t, kFrameHeaderSize> EncodeFrameHeaderV2(const FrameHeader& h) {
  std::array<uint8_t, kFrameHeaderSize> out{};
  Put(out).Raw(kHeaderMagic, 8).Value(h.time).Value(h.size).Value(h.bwc).Value(h.width).Value(h.height)
      .Value(h.cmp).Value(h.type).Value(h.odd);
  SealHeader(out);
  return out;
}

std::vector<uint8_t> EncodeIndexAndTailV2(std::span<const IndexEntryV2> entries, uint32_t indexOffset,
                                          TDateTime lastFrameTime) {
  // The 4 bytes extra are the check word that follows the last entry.
  const size_t indexBytes = entries.size() * kV2IndexEntrySize + 4;
  std::vector<uint8_t> out(indexBytes + kTailV2V3Size);
  Put put(out);
  for (const IndexEntryV2& e : entries) put.Value(e.offset).Value(e.difTime);
  // Here the sealed block is the whole entry table. The tail lies outside it and carries the
  // number of entries, as this index has no header to hold it.
  SealHeader(std::span<uint8_t>(out).first(indexBytes));
  Put tail(std::span<uint8_t>(out).subspan(indexBytes));
  tail.Value(indexOffset).Value(lastFrameTime).Value(static_cast<uint32_t>(entries.size())).Value(EOF_MARK);
  return out;
}

}  // namespace brisca
