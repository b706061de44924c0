// Most-significant-bit-first reader over a byte range of known length. Bits
// past the end read as 0, so a truncated stream decodes to some picture
// without any read outside the range. One reader per decode; not shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ondrel {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t length) : data_(data), length_(data ? length : 0) { refill(); }

  // REQUIRES: 1 <= count <= 24.
  uint32_t read(int count) {
    const uint32_t value = static_cast<uint32_t>(window_ >> (64 - count));
    skip(count);
    return value;
  }

  uint32_t peek16() const { return static_cast<uint32_t>(window_ >> 48); }

  // REQUIRES: count <= 24.
  void skip(int count) {
    window_ <<= count;
    buffered_ -= count;
    if (buffered_ <= 32) refill();
  }

 private:
  // Keeps more than 32 bits in the window, a big-endian word at a time.
  void refill() {
    while (buffered_ <= 32) {
      uint32_t word = 0;
      if (position_ + 4 <= length_) {
        uint8_t bytes[4];
        std::memcpy(bytes, data_ + position_, 4);
        word = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
      } else {
        for (size_t i = 0; i < 4; ++i) {
          word <<= 8;
          if (position_ + i < length_) word |= data_[position_ + i];
        }
      }
      position_ += 4;
      window_ |= uint64_t{word} << (32 - buffered_);
      buffered_ += 32;
    }
  }

  const uint8_t* data_;
  size_t length_;
  size_t position_ = 0;
  uint64_t window_ = 0;
  int buffered_ = 0;
};

}  // namespace ondrel
