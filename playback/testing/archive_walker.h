// A second account of written archive files, independent of the library's
// readers: the records of a version-3 file walked from its header with
// every check word tested, and the frames of a version-2 file through its
// index and tail, straight from the file layouts.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace playback_testing {

constexpr uint32_t kEofMark = 0x13572468;

template <class T>
T At(const std::vector<uint8_t>& b, size_t at) {
  T v{};
  if (at + sizeof v <= b.size()) std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

inline uint32_t XorOf(const std::vector<uint8_t>& b, size_t from, size_t bytes) {
  uint32_t x = 0;
  for (size_t at = from; at + 4 <= from + bytes; at += 4) x ^= At<uint32_t>(b, at);
  return x;
}

// One record as the bytes hold it.
struct WalkedRecord {
  int32_t recType = 0;
  double time = 0;
  int32_t length = 0;  // of the header, which ends at dataAt
  int64_t dataAt = 0;
  int32_t size = 0;
  int32_t type = 0, odd = 0, sIdx = -1;
};

// The records of a version-3 file, walked from its header: every header
// sealed, its data inside the file. With an index and tail, they are checked
// too (*indexed set): every entry points at a walked record of its type.
struct WalkedFile {
  bool headerSealed = false;
  uint32_t version = 0;
  double fileDate = 0;
  std::string cameraName;
  std::vector<WalkedRecord> records;
  bool indexed = false;   // a valid index record and tail close the file
  bool wellFormed = true;  // no damaged header, no stray bytes
  std::vector<int32_t> difTimes;  // of the index entries, in order
};

inline WalkedFile WalkV3(const std::vector<uint8_t>& b) {
  WalkedFile w;
  if (b.size() < 56) return w;
  w.headerSealed = std::memcmp(b.data(), "KORVFILE", 8) == 0 && XorOf(b, 0, 56) == 0;
  w.version = At<uint32_t>(b, 8);
  w.fileDate = At<double>(b, 12);
  w.cameraName.assign(reinterpret_cast<const char*>(b.data() + 20), strnlen(reinterpret_cast<const char*>(b.data() + 20), 32));
  size_t at = 56;
  while (at < b.size()) {
    const int32_t length = At<int32_t>(b, at + 8);
    if (at + 16 > b.size() || std::memcmp(b.data() + at, "IDHEADER", 8) != 0 || length < 16 || length > 48 ||
        at + length > b.size() || XorOf(b, at, static_cast<size_t>(length)) != 0) {
      w.wellFormed = false;
      return w;
    }
    WalkedRecord r;
    r.recType = At<int32_t>(b, at + 12);
    r.time = At<double>(b, at + 16);
    r.size = At<int32_t>(b, at + 24);
    r.length = length;
    r.dataAt = static_cast<int64_t>(at) + length;
    if (r.size < 0 || static_cast<size_t>(r.dataAt) + r.size > b.size()) {
      w.wellFormed = false;
      return w;
    }
    if (r.recType == 1) {
      // The index record, its entries, then exactly the tail.
      const uint32_t count = At<uint32_t>(b, at + 28);
      const size_t end = static_cast<size_t>(r.dataAt) + r.size;
      w.indexed = length == 40 && r.size == static_cast<int32_t>(count * 16) && end + 20 == b.size() &&
                  (XorOf(b, static_cast<size_t>(r.dataAt), static_cast<size_t>(r.size)) ^ At<uint32_t>(b, at + 32)) == 0 &&
                  At<int64_t>(b, end) == static_cast<int64_t>(at) && At<uint32_t>(b, end + 16) == kEofMark &&
                  count == w.records.size();
      for (uint32_t i = 0; w.indexed && i < count; ++i) {
        const size_t e = static_cast<size_t>(r.dataAt) + i * 16;
        w.indexed = At<int32_t>(b, e) == w.records[i].recType && At<int64_t>(b, e + 4) == w.records[i].dataAt;
        w.difTimes.push_back(At<int32_t>(b, e + 12));
      }
      return w;
    }
    if (r.recType == 2) {
      r.type = At<uint16_t>(b, at + 36);
      r.odd = At<uint16_t>(b, at + 38);
      r.sIdx = At<int32_t>(b, at + 40);
    }
    w.records.push_back(r);
    at = static_cast<size_t>(r.dataAt) + r.size;
  }
  return w;
}

// The frames of a version-2 file through its frame index and tail: data
// offsets, or nullopt when header, frames, index or tail do not hold.
inline std::optional<std::vector<int64_t>> WalkV2(const std::vector<uint8_t>& b) {
  if (b.size() < 56 + 20 || At<uint32_t>(b, 8) != 2 || XorOf(b, 0, 56) != 0) return std::nullopt;
  if (At<uint32_t>(b, b.size() - 4) != kEofMark) return std::nullopt;
  const uint32_t count = At<uint32_t>(b, b.size() - 8);
  const uint32_t indexAt = At<uint32_t>(b, b.size() - 20);
  if (static_cast<size_t>(indexAt) + count * 8 + 4 + 20 != b.size()) return std::nullopt;
  if (XorOf(b, indexAt, count * 8 + 4) != 0) return std::nullopt;
  std::vector<int64_t> offsets;
  size_t at = 56;
  for (uint32_t i = 0; i < count; ++i) {
    if (std::memcmp(b.data() + at, "IDHEADER", 8) != 0 || XorOf(b, at, 36) != 0) return std::nullopt;
    const int64_t dataAt = static_cast<int64_t>(at) + 36;
    if (At<uint32_t>(b, indexAt + i * 8) != dataAt) return std::nullopt;
    offsets.push_back(dataAt);
    at = static_cast<size_t>(dataAt) + At<int32_t>(b, at + 16);
  }
  if (at != indexAt) return std::nullopt;
  return offsets;
}

}  // namespace playback_testing
