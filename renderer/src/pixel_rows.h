// Shared vocabulary of the pixel converters: a block of rows in memory with
// its pitch, the packed byte orders read and written, and which engine runs
// a kernel. Plain values; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace glimmet {

// Byte order of a packed 4:2:2 pixel pair read or written by a converter.
// Uyvy: U, Y0, V, Y1. Yuy2: Y0, U, Y1, V.
enum class PackedOrder { Uyvy, Yuy2 };

// Scalar is the exact reference; Simd runs the vector body with the same
// results and falls back to the reference for the columns past the last whole step.
enum class Engine { Scalar, Simd };

template <typename Byte>
struct Rows {
  std::span<Byte> bytes;
  size_t pitch = 0;
};
using SourceRows = Rows<const uint8_t>;
using TargetRows = Rows<uint8_t>;

// True when `rows` rows of `rowBytes` bytes, one every `pitch` bytes, lie
// within the span. Zero rows always fit.
template <typename Byte>
bool RowsFit(const Rows<Byte>& block, size_t rowBytes, uint64_t rows) {
  if (rows == 0 || rowBytes == 0) return true;
  if (block.pitch < rowBytes) return false;
  const size_t size = block.bytes.size();
  if (rowBytes > size) return false;
  return (rows - 1) <= (size - rowBytes) / block.pitch;
}

}  // namespace glimmet
