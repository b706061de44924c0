// The output of an archive writer: bytes appended in order through a write
// buffer, with headers already appended rewritable in place. The first
// failed write (a full disk, a short write) is kept and every later call is
// a no-op, so a writer checks Error() where it decides and never reports a
// damaged file as written. Not thread-safe: one writer owns one output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace brisca {

// Creates (or empties) the file to write; null with *error set on failure.
// Tests pass their own to inject failing files.
using OutputOpener = std::function<std::unique_ptr<platform::File>(const std::string& name, uint32_t* error)>;
// The file on disk, created or emptied for writing.
std::unique_ptr<platform::File> CreateOutputFile(const std::string& name, uint32_t* error);

class ArchiveOutput {
 public:
  // REQUIRES: file not null.
  explicit ArchiveOutput(std::unique_ptr<platform::File> file);
  ArchiveOutput(const ArchiveOutput&) = delete;
  ArchiveOutput& operator=(const ArchiveOutput&) = delete;

  // Where the next appended byte goes.
  int64_t Position() const { return position_; }
  void Append(std::span<const uint8_t> bytes);
  // Rewrites bytes appended before at offset.
  // REQUIRES: offset + bytes.size() <= Position().
  void Patch(int64_t offset, std::span<const uint8_t> bytes);
  // Writes the buffered bytes; the first error, or 0.
  uint32_t Flush();
  // The first error, or 0.
  uint32_t Error() const { return error_; }
  // Drops everything from offset on, the bytes still buffered included, and
  // clears the error, so that the writer can finish what lies before:
  // 0, or the error of shortening the file (then kept).
  // REQUIRES: offset <= Position(), and no Patch after offset from then on.
  uint32_t CutBack(int64_t offset);
  // Flushes and closes the file; the first error, or 0. Later calls do nothing.
  uint32_t Close();

 private:
  void WriteAt(int64_t offset, std::span<const uint8_t> bytes);

  std::unique_ptr<platform::File> file_;
  std::vector<uint8_t> buffer_;  // the bytes from bufferStart_ on, not yet written
  int64_t bufferStart_ = 0;
  int64_t position_ = 0;
  uint32_t error_ = 0;
};

}  // namespace brisca
