// The shape of an archive disk's index database: archive time, the table
// numbering, and the four record layouts, read and written byte for byte
// (little-endian; the engine hands out pointers into its pages, which are
// read field by field, never cast to a struct). Pure; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

// 0.1 s since 1601-01-01 in local time, 48 bits: a FILETIME div 1,000,000.
using ArcTime = uint64_t;
constexpr ArcTime kArcTimePerDay = 864'000;
// Fragment file names give times in whole seconds.
constexpr ArcTime kArcTimePerSecond = 10;
constexpr int64_t kFileTimePerArcTime = 1'000'000;
constexpr ArcTime kArcTimeMask = 0xFFFF'FFFF'FFFFull;

constexpr ArcTime MakeArcTime(uint32_t low, uint16_t high) { return (ArcTime{high} << 32) | low; }
constexpr int64_t ArcTimeToFileTime(ArcTime time) { return static_cast<int64_t>(time) * kFileTimePerArcTime; }
constexpr ArcTime FileTimeToArcTime(int64_t fileTime) {
  return static_cast<ArcTime>(fileTime / kFileTimePerArcTime) & kArcTimeMask;
}

// Day number of an archive time; 0 means no day.
constexpr uint32_t ArcTimeToDay(ArcTime time) { return static_cast<uint32_t>(time / kArcTimePerDay); }
constexpr uint32_t ArcTimeToDay(uint32_t low, uint16_t high) { return ArcTimeToDay(MakeArcTime(low, high)); }

// Tables: three per channel, then the delete queue and a spare one.
constexpr int32_t kChannelCount = 120;
constexpr int32_t kTablesPerChannel = 3;
constexpr int32_t kDeleteQueueTable = 360;
constexpr int32_t kSpareTable = 361;
constexpr int32_t kTableCount = 362;
constexpr int32_t ArhivTableOf(int32_t channel) { return channel * kTablesPerChannel; }
constexpr int32_t IndexTableOf(int32_t channel) { return channel * kTablesPerChannel + 1; }
constexpr int32_t PathTableOf(int32_t channel) { return channel * kTablesPerChannel + 2; }

// Type words stored with each table.
constexpr int32_t kArhivTableType = 1;
constexpr int32_t kIndexTableType = 2;
constexpr int32_t kPathTableType = 3;
constexpr int32_t kDeleteQueueType = 4;

// Archive paths are kept without the drive letter, at most this many characters.
constexpr size_t kMaxArchivePathLength = 30;

// A record the engine hands out, as the bytes it points at.
template <size_t Size>
std::span<const uint8_t, Size> RecordBytes(const void* record) {
  return std::span<const uint8_t, Size>(static_cast<const uint8_t*>(record), Size);
}

// One fragment file.
struct TArhivRecord {
  static constexpr size_t kSize = 16;
  using Bytes = std::array<uint8_t, kSize>;

  ArcTime time = 0;        // start of the fragment
  uint16_t ordinal = 0;    // within its day, from 1
  uint16_t duration = 0;   // seconds; 0 = not recorded
  uint16_t pathIndex = 0;  // position of its path in the channel's PathTable
  uint32_t sizeKb = 0;     // file size >> 10

  static TArhivRecord Read(std::span<const uint8_t, kSize> bytes);
  static TArhivRecord Read(const void* record) { return Read(RecordBytes<kSize>(record)); }
  Bytes Write() const;
};

// One day of a channel.
struct TIndexRecord {
  static constexpr size_t kSize = 8;
  using Bytes = std::array<uint8_t, kSize>;

  ArcTime time = 0;     // newest fragment of the day
  uint16_t count = 0;   // fragments of the day

  static TIndexRecord Read(std::span<const uint8_t, kSize> bytes);
  static TIndexRecord Read(const void* record) { return Read(RecordBytes<kSize>(record)); }
  Bytes Write() const;
};

// One archive path of a channel.
struct TPathRecord {
  static constexpr size_t kSize = 32;
  static constexpr size_t kPathBytes = 30;
  using Bytes = std::array<uint8_t, kSize>;

  uint16_t pathIndex = 0;  // equal to the record's position
  std::string path;        // UTF-8, upper case, "\...\" without drive letter

  // The path is bytes 2..31 up to the first NUL, from cp1251, upper-cased.
  static TPathRecord Read(std::span<const uint8_t, kSize> bytes);
  static TPathRecord Read(const void* record) { return Read(RecordBytes<kSize>(record)); }
  // The path goes out upper-cased in cp1251, NUL-padded.
  // REQUIRES: FitsPathRecord(path).
  Bytes Write() const;
};

// One fragment waiting for its file to be deleted (also a delete candidate).
struct TDeleteQueueRecord {
  static constexpr size_t kSize = 16;
  using Bytes = std::array<uint8_t, kSize>;
  static constexpr uint16_t kFullRetryBudget = 10000;

  ArcTime time = 0;
  uint16_t channel = 0;    // 0..119
  uint16_t pathIndex = 0;  // in that channel's PathTable
  uint32_t sizeKb = 0;
  uint16_t retryBudget = 0;

  static TDeleteQueueRecord Read(std::span<const uint8_t, kSize> bytes);
  static TDeleteQueueRecord Read(const void* record) { return Read(RecordBytes<kSize>(record)); }
  Bytes Write() const;
};

// Characters of a path as the database stores them (cp1251, one byte each).
size_t StoredPathLength(std::string_view utf8Path);
// True when the path fits the 30 bytes of a TPathRecord.
inline bool FitsPathRecord(std::string_view utf8Path) { return StoredPathLength(utf8Path) <= TPathRecord::kPathBytes; }

// 1 when a's time is not later than b's, else -1; for any two records with a `time`.
template <class A, class B>
int CompareArcTime(const A& a, const B& b) {
  return a.time <= b.time ? 1 : -1;
}

}  // namespace korvane
