/*
 * Writes an output file through a memory buffer while letting earlier bytes be changed. position_
 * is the logical end of the file and bufferStart_ the file offset of the buffer's first byte; what
 * lies before bufferStart_ has been handed to the file. The first error is kept and turns later
 * appends and patches into no-ops, so callers may write on and look at the result once, at Close.
 */
#include "export/archive_output.h"

#include <algorithm>
#include <cstring>

namespace brisca {
namespace {

// Large enough that a record costs no system call of its own.
constexpr size_t kBufferBytes = size_t{1} << 20;

}  // namespace

std::unique_ptr<platform::File> CreateOutputFile(const std::string& name, uint32_t* error) {
  platform::OpenOptions options;
  options.access = platform::Access::ReadWrite;
  options.disposition = platform::Disposition::CreateAlways;
  return platform::OpenFile(name, options, error);
}

ArchiveOutput::ArchiveOutput(std::unique_ptr<platform::File> file) : file_(std::move(file)) {
  buffer_.reserve(kBufferBytes);
}

void ArchiveOutput::Append(std::span<const uint8_t> bytes) {
  if (error_ != 0 || file_ == nullptr) return;
  if (buffer_.size() + bytes.size() > kBufferBytes) Flush();
  // A block as large as the buffer goes straight to the file. The buffer is empty by now, so the
  // order of the bytes is kept.
  if (bytes.size() >= kBufferBytes) {
    WriteAt(position_, bytes);
    bufferStart_ = position_ + static_cast<int64_t>(bytes.size());
  } else {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }
  position_ += static_cast<int64_t>(bytes.size());
}

void ArchiveOutput::Patch(int64_t offset, std::span<const uint8_t> bytes) {
  if (error_ != 0 || file_ == nullptr) return;
  const int64_t end = offset + static_cast<int64_t>(bytes.size());
  // The part still in the buffer is changed there, the rest on disk.
  const int64_t split = std::clamp(bufferStart_, offset, end);
  // With bufferStart_ at 1000, a patch of bytes 990 to 1009 writes ten bytes to the file and
  // changes ten in the buffer.
  if (split > offset) WriteAt(offset, bytes.first(static_cast<size_t>(split - offset)));
  if (end > split) {
    std::memcpy(buffer_.data() + (split - bufferStart_), bytes.data() + (split - offset),
                static_cast<size_t>(end - split));
  }
}

uint32_t ArchiveOutput::Flush() {
  if (error_ == 0 && file_ != nullptr && !buffer_.empty()) WriteAt(bufferStart_, buffer_);
  buffer_.clear();
  bufferStart_ = position_;
  return error_;
}

// Drops the buffer unwritten and replaces the kept error with the result of setSize, so appending
// can go on after a failed write. The offset should not lie beyond what was flushed.
uint32_t ArchiveOutput::CutBack(int64_t offset) {
  if (file_ == nullptr) return error_;
  buffer_.clear();
  position_ = bufferStart_ = offset;
  error_ = file_->setSize(static_cast<uint64_t>(offset));
  return error_;
}

uint32_t ArchiveOutput::Close() {
  Flush();
  file_.reset();
  return error_;
}

void ArchiveOutput::WriteAt(int64_t offset, std::span<const uint8_t> bytes) {
  if (error_ != 0) return;
  error_ = file_->writeAt(static_cast<uint64_t>(offset), bytes);
}

}  // namespace brisca
