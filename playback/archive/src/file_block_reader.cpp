#include "archive/file_block_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace brisca {

FileBlockReader::FileBlockReader(platform::File* file, size_t firstBlock, size_t largestBlock)
    : file_(file),
      firstBlock_(std::max<size_t>(firstBlock, 1)),
      nextBlock_(firstBlock_),
      largestBlock_(std::max(largestBlock, firstBlock_)) {}

std::span<const uint8_t> FileBlockReader::ReadSome(int64_t offset, std::span<uint8_t> scratch) {
  if (offset < 0 || file_ == nullptr ||
      static_cast<uint64_t>(offset) > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - scratch.size()) {
    return {};
  }
  const int64_t end = offset + static_cast<int64_t>(scratch.size());
  if (offset >= blockStart_ && end <= blockStart_ + static_cast<int64_t>(blockBytes_)) {
    return {block_.get() + (offset - blockStart_), scratch.size()};
  }
  return Gather(offset, scratch);
}

std::span<const uint8_t> FileBlockReader::Gather(int64_t offset, std::span<uint8_t> scratch) {
  size_t copied = 0;
  while (copied < scratch.size()) {
    const int64_t at = offset + static_cast<int64_t>(copied);
    if ((at < blockStart_ || at >= blockStart_ + static_cast<int64_t>(blockBytes_)) && !Fill(at)) break;
    const auto inBlock = static_cast<size_t>(at - blockStart_);
    const size_t n = std::min(blockBytes_ - inBlock, scratch.size() - copied);
    // Bytes wholly inside the block just read are handed out in place.
    if (copied == 0 && n == scratch.size()) return {block_.get() + inBlock, n};
    std::memcpy(scratch.data() + copied, block_.get() + inBlock, n);
    copied += n;
  }
  return scratch.first(copied);
}

bool FileBlockReader::Fill(int64_t offset) {
  // The buffer is never cleared: only the pages a read fills are touched.
  if (block_ == nullptr) block_ = std::make_unique_for_overwrite<uint8_t[]>(largestBlock_);
  // A block starts at a multiple of its size. While blocks grow, a smaller
  // one is read where the grown one would start a first block or more
  // before offset, so the stretch already passed is not read again.
  size_t size = nextBlock_;
  while (size > firstBlock_ && offset % static_cast<int64_t>(size) >= static_cast<int64_t>(firstBlock_)) size /= 2;
  nextBlock_ = std::min(nextBlock_ * 2, largestBlock_);
  blockStart_ = offset - offset % static_cast<int64_t>(size);
  blockBytes_ = 0;
  size_t done = 0;
  if (file_->readSomeAt(static_cast<uint64_t>(blockStart_), std::span(block_.get(), size), &done) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  blockBytes_ = done;
  return offset < blockStart_ + static_cast<int64_t>(done);
}

}  // namespace brisca
