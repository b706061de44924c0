#include "archive/archive_format.h"

#include <algorithm>

namespace brisca {
namespace {

constexpr char kFileMagic[8] = {'K', 'O', 'R', 'V', 'F', 'I', 'L', 'E'};
constexpr char kHeaderMagic[8] = {'I', 'D', 'H', 'E', 'A', 'D', 'E', 'R'};

bool HasMagic(std::span<const uint8_t> bytes, const char (&magic)[8]) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), magic, 8) == 0;
}

// The least RecLength that holds the fields of a known record type.
int32_t MinimumLength(int32_t recType) {
  switch (recType) {
    case REC_VIDEO: return kVideoRecordSize;
    case REC_SOUND: return kSoundRecordSize;
    case REC_TEXT: return kTextRecordSize;
    case REC_INDEX: return kIndexRecordSize;
    default: return kRecordPrefixSize + 12;  // Time and DataSize, then the check word
  }
}

}  // namespace

uint32_t XorWords(std::span<const uint8_t> bytes) {
  uint32_t x = 0;
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) x ^= LoadU32(bytes, at);
  return x;
}

bool HasFileMagic(std::span<const uint8_t> bytes) { return HasMagic(bytes, kFileMagic); }

std::optional<FileHeader> ParseFileHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kFileHeaderSize || !HasMagic(bytes, kFileMagic)) return std::nullopt;
  auto header = bytes.first(kFileHeaderSize);
  if (XorWords(header) != 0) return std::nullopt;
  FileHeader out;
  out.version = LoadU32(header, 8);
  out.fileDate = LoadF64(header, 12);
  const auto* name = reinterpret_cast<const char*>(header.data() + 20);
  out.cameraName.assign(name, std::find(name, name + 32, '\0'));
  return out;
}

FrameHeader ParseFrameHeaderV0(std::span<const uint8_t> bytes) {
  FrameHeader out;
  out.time = LoadF64(bytes, 0);
  out.size = LoadI32(bytes, 8);
  return out;
}

std::optional<FrameHeader> ParseFrameHeaderV1(std::span<const uint8_t> bytes) {
  if (bytes.size() < kFrameHeaderSize || !HasMagic(bytes, kHeaderMagic)) return std::nullopt;
  if (XorWords(bytes.first(kFrameHeaderSize)) != 0) return std::nullopt;
  FrameHeader out;
  out.time = LoadF64(bytes, 8);
  out.size = LoadI32(bytes, 16);
  out.bwc = LoadU16(bytes, 20);
  out.width = LoadU16(bytes, 22);
  out.height = LoadU16(bytes, 24);
  out.cmp = LoadU16(bytes, 26);
  out.type = LoadU16(bytes, 28);
  out.odd = LoadU16(bytes, 30);
  return out;
}

std::optional<FrameHeader> ParseUsableFrameHeader(int32_t version, std::span<const uint8_t> bytes) {
  std::optional<FrameHeader> header;
  if (version == 0) {
    if (bytes.size() >= kFrameHeaderV0Size) header = ParseFrameHeaderV0(bytes);
  } else {
    header = ParseFrameHeaderV1(bytes);
  }
  if (header && header->size < 0) header.reset();
  return header;
}

std::optional<int32_t> RecordLength(std::span<const uint8_t> prefix) {
  if (prefix.size() < kRecordPrefixSize) return std::nullopt;
  const int32_t length = LoadI32(prefix, 8);
  if (length < kRecordPrefixSize || length > kMaxRecordSize) return std::nullopt;
  return length;
}

std::optional<RecordHeader> ParseRecordHeader(std::span<const uint8_t> bytes) {
  const auto length = RecordLength(bytes);
  if (!length || bytes.size() < static_cast<size_t>(*length)) return std::nullopt;
  const auto header = bytes.first(*length);
  if (!HasMagic(header, kHeaderMagic) || XorWords(header) != 0) return std::nullopt;
  RecordHeader out;
  out.recLength = *length;
  out.recType = LoadI32(header, 12);
  if (out.recLength < MinimumLength(out.recType)) return std::nullopt;
  out.time = LoadF64(header, 16);
  out.dataSize = LoadI32(header, 24);
  if (out.dataSize < 0) return std::nullopt;
  switch (out.recType) {
    case REC_VIDEO:
      out.bwc = LoadU16(header, 28);
      out.width = LoadU16(header, 30);
      out.height = LoadU16(header, 32);
      out.cmp = LoadU16(header, 34);
      out.type = LoadU16(header, 36);
      out.odd = LoadU16(header, 38);
      out.sIdx = LoadI32(header, 40);
      break;
    case REC_SOUND:
      out.sps = LoadU16(header, 28);
      out.bps = header[30];
      out.len = LoadI32(header, 32);
      out.packType = LoadI32(header, 36);
      break;
    case REC_TEXT:
      out.strCount = LoadI32(header, 28);
      break;
    case REC_INDEX:
      out.indexCount = LoadU32(header, 28);
      out.indexSeed = LoadU32(header, 32);
      break;
    default:
      break;
  }
  return out;
}

}  // namespace brisca
