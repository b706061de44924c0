// Forward reads of a file in large aligned blocks, for scans that visit many
// small headers in file order: one positional read serves every header in
// its block, and the headers are parsed in place. Reads start at the first
// block size and double with each block up to the largest, so a scan that
// stops after a header or two reads little while a long scan soon reads a
// mebibyte at a time. Every block starts at a multiple of its own size.
// Bytes beyond what a block found at the end of the file are asked of the
// file again, so a file that grows during a scan is seen as it grows.
// Not thread-safe: one scan owns one reader. The file must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/files.h"

namespace brisca {

class FileBlockReader {
 public:
  static constexpr size_t kLargestBlock = size_t{1} << 20;

  // REQUIRES: firstBlock and largestBlock are powers of two, firstBlock <= largestBlock.
  // A null file reads nothing.
  FileBlockReader(platform::File* file, size_t firstBlock, size_t largestBlock = kLargestBlock);
  FileBlockReader(const FileBlockReader&) = delete;
  FileBlockReader& operator=(const FileBlockReader&) = delete;

  // Up to scratch.size() bytes from offset: fewer only where the file ends or
  // a read fails, none for a negative offset. The result points into the
  // current block, or into scratch when the bytes span two blocks; it is
  // valid until the next call.
  std::span<const uint8_t> ReadSome(int64_t offset, std::span<uint8_t> scratch);

 private:
  // Reads the block holding offset; false when the file has nothing there.
  bool Fill(int64_t offset);
  std::span<const uint8_t> Gather(int64_t offset, std::span<uint8_t> scratch);

  platform::File* const file_;
  const size_t firstBlock_;
  size_t nextBlock_;
  const size_t largestBlock_;
  std::unique_ptr<uint8_t[]> block_;
  int64_t blockStart_ = 0;
  size_t blockBytes_ = 0;
};

}  // namespace brisca
