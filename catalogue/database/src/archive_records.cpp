/*
 * Converts four fixed-size record types to and from little-endian bytes. Each Read and Write pair
 * shares one set of offsets, so a layout change is made in a single place. Times take six bytes,
 * and paths are stored as upper-case CP1251 but held in memory as UTF-8.
 */
#include "catalogue/archive_records.h"

#include <algorithm>

#include "little_endian.h"
#include "platform/text.h"

namespace korvane {
namespace {

// An archive time takes a u32 (low bits) and a u16 (high bits).
ArcTime ReadTime(std::span<const uint8_t> bytes, size_t at) {
  return MakeArcTime(le::Read32(bytes, at), le::Read16(bytes, at + 4));
}

// Stores the low 48 bits and drops anything above them. For 0x123456789ABC, 0x56789ABC goes to at
// and 0x1234 to at + 4.
void WriteTime(std::span<uint8_t> bytes, size_t at, ArcTime time) {
  le::Write32(bytes, at, static_cast<uint32_t>(time));
  le::Write16(bytes, at + 4, static_cast<uint16_t>(time >> 32));
}

namespace arhiv {
constexpr size_t kTime = 0, kOrdinal = 6, kDuration = 8, kPathIndex = 10, kSizeKb = 12;
// Ties the end of the last field to the record size: 12 + 4 = 16. A gap or overlap among the
// earlier fields would not be caught here.
static_assert(kSizeKb + 4 == TArhivRecord::kSize);
}  // namespace arhiv

namespace index {
constexpr size_t kTime = 0, kCount = 6;
static_assert(kCount + 2 == TIndexRecord::kSize);
}  // namespace index

namespace path {
constexpr size_t kPathIndex = 0, kPath = 2;
static_assert(kPath + TPathRecord::kPathBytes == TPathRecord::kSize);
}  // namespace path

namespace queue {
// sizeKb starts at 10, which is not a multiple of four, so an ordinary struct laid over these
// bytes would not normally match. Access goes through the offsets instead.
constexpr size_t kTime = 0, kChannel = 6, kPathIndex = 8, kSizeKb = 10, kBudget = 14;
static_assert(kBudget + 2 == TDeleteQueueRecord::kSize);
}  // namespace queue

}  // namespace

// The fixed-extent span obliges the caller to supply kSize bytes, so the field reads need no
// length check of their own.
TArhivRecord TArhivRecord::Read(std::span<const uint8_t, kSize> bytes) {
  TArhivRecord record;
  record.time = ReadTime(bytes, arhiv::kTime);
  record.ordinal = le::Read16(bytes, arhiv::kOrdinal);
  record.duration = le::Read16(bytes, arhiv::kDuration);
  record.pathIndex = le::Read16(bytes, arhiv::kPathIndex);
  record.sizeKb = le::Read32(bytes, arhiv::kSizeKb);
  return record;
}

TArhivRecord::Bytes TArhivRecord::Write() const {
  Bytes bytes{};
  WriteTime(bytes, arhiv::kTime, time);
  le::Write16(bytes, arhiv::kOrdinal, ordinal);
  le::Write16(bytes, arhiv::kDuration, duration);
  le::Write16(bytes, arhiv::kPathIndex, pathIndex);
  le::Write32(bytes, arhiv::kSizeKb, sizeKb);
  return bytes;
}

TIndexRecord TIndexRecord::Read(std::span<const uint8_t, kSize> bytes) {
  TIndexRecord record;
  record.time = ReadTime(bytes, index::kTime);
  record.count = le::Read16(bytes, index::kCount);
  return record;
}

TIndexRecord::Bytes TIndexRecord::Write() const {
  Bytes bytes{};
  WriteTime(bytes, index::kTime, time);
  le::Write16(bytes, index::kCount, count);
  return bytes;
}

TPathRecord TPathRecord::Read(std::span<const uint8_t, kSize> bytes) {
  TPathRecord record;
  record.pathIndex = le::Read16(bytes, path::kPathIndex);
  const auto text = bytes.subspan(path::kPath, kPathBytes);
  // A path that fills the whole field has no zero after it; find then returns the end and all
  // kPathBytes are taken.
  const auto end = std::find(text.begin(), text.end(), uint8_t{0});
  const std::string cp1251(text.begin(), end);
  // Upper-casing is applied to the UTF-8 form, both here and in Write, so a path set in lower case
  // does not come back with its original spelling.
  record.path = platform::AnsiUpperCase(platform::Cp1251ToUtf8(cp1251));
  return record;
}

TPathRecord::Bytes TPathRecord::Write() const {
  // The zero fill ends and pads a path shorter than the field, which Read relies on to find where
  // the text stops.
  Bytes bytes{};
  le::Write16(bytes, path::kPathIndex, pathIndex);
  const std::string cp1251 = platform::Utf8ToCp1251(platform::AnsiUpperCase(path));
  // Bytes beyond kPathBytes are cut off, and a path of exactly that length is stored without a
  // terminator.
  std::copy_n(cp1251.begin(), std::min(cp1251.size(), kPathBytes), bytes.begin() + path::kPath);
  return bytes;
}

TDeleteQueueRecord TDeleteQueueRecord::Read(std::span<const uint8_t, kSize> bytes) {
  TDeleteQueueRecord record;
  record.time = ReadTime(bytes, queue::kTime);
  record.channel = le::Read16(bytes, queue::kChannel);
  record.pathIndex = le::Read16(bytes, queue::kPathIndex);
  record.sizeKb = le::Read32(bytes, queue::kSizeKb);
  record.retryBudget = le::Read16(bytes, queue::kBudget);
  return record;
}

TDeleteQueueRecord::Bytes TDeleteQueueRecord::Write() const {
  Bytes bytes{};
  WriteTime(bytes, queue::kTime, time);
  le::Write16(bytes, queue::kChannel, channel);
  le::Write16(bytes, queue::kPathIndex, pathIndex);
  le::Write32(bytes, queue::kSizeKb, sizeKb);
  le::Write16(bytes, queue::kBudget, retryBudget);
  return bytes;
}

// Counts bytes in the stored encoding, the figure to hold against kPathBytes. A Cyrillic letter
// takes two bytes in UTF-8 but one in CP1251.
size_t StoredPathLength(std::string_view utf8Path) { return platform::Utf8ToCp1251(utf8Path).size(); }

}  // namespace korvane
