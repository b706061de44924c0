// A growing little-endian byte record: RIFF chunk headers and index
// entries are built here and written in one piece.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace pellum {

// The FourCC of a four-letter code, first letter in the low byte.
constexpr uint32_t FourCc(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

class LeBytes {
 public:
  void u8(uint8_t value) { bytes_.push_back(value); }
  void u16(uint16_t value) { put(value, 2); }
  void u32(uint32_t value) { put(value, 4); }
  void u64(uint64_t value) { put(value, 8); }
  void fourCc(const char (&code)[5]) { u32(FourCc(code)); }
  void zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  void append(std::span<const uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

  // Opens a chunk (or a LIST with its type when listType is given); answers
  // the place of its size, for close().
  size_t open(uint32_t id, uint32_t listType = 0) {
    u32(id);
    const size_t sizeAt = bytes_.size();
    u32(0);
    if (listType != 0) u32(listType);
    return sizeAt;
  }
  // Sets the size of the chunk opened at sizeAt and pads it to an even length.
  void close(size_t sizeAt) {
    const uint32_t size = static_cast<uint32_t>(bytes_.size() - sizeAt - 4);
    for (int i = 0; i < 4; ++i) bytes_[sizeAt + i] = static_cast<uint8_t>(size >> (8 * i));
    if (size % 2 != 0) u8(0);
  }

  size_t size() const { return bytes_.size(); }
  std::span<const uint8_t> view() const { return bytes_; }

 private:
  void put(uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace pellum
