// The database file, addressed in 512-byte sectors with 64-bit offsets.
// Every write reaches the disk before it returns (the file is write-through).
// After the first failed write the file refuses every further write
// (fail-stop): what is on disk stays the last consistent state, and the
// database skips its clean close.
// Thread-safety: REQUIRES external synchronization (one database, one thread).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/files.h"

namespace dorrel {

class SectorFile {
 public:
  // Takes over an open file of fileSectors whole sectors.
  SectorFile(std::unique_ptr<platform::File> file, uint64_t fileSectors);
  SectorFile(const SectorFile&) = delete;
  SectorFile& operator=(const SectorFile&) = delete;

  uint64_t FileSectors() const { return fileSectors_; }

  // 0, or DB_READ_FAILED for a failed or short read or a range outside the file.
  int32_t ReadSectors(uint64_t sector, std::span<uint8_t> data);
  // 0, or DB_WRITE_FAILED for a failed or short write, a range outside the
  // file, or any write after an earlier failure.
  int32_t WriteSectors(uint64_t sector, std::span<const uint8_t> data);
  // Grows the file by count sectors, reserving the blocks and making the new
  // size durable before it returns. 0 or DB_GROW_FAILED.
  int32_t Grow(uint64_t count);
  // Cuts count sectors off the end and makes the size durable. 0 or
  // DB_GROW_FAILED.
  int32_t Shrink(uint64_t count);

  bool WriteFailed() const { return writeFailed_; }
  uint32_t LastOSError() const { return lastOSError_; }
  void ClearLastOSError() { lastOSError_ = 0; }
  // Writes and syncs that reached the disk (each one a synchronous write).
  uint64_t SyncedWrites() const { return syncedWrites_; }

 private:
  // Syncs after a size change whose result is error, then takes sectors as the file's size.
  int32_t SyncedResize(uint64_t sectors, uint32_t error);

  std::unique_ptr<platform::File> file_;
  uint64_t fileSectors_;
  uint32_t lastOSError_ = 0;
  bool writeFailed_ = false;
  uint64_t syncedWrites_ = 0;
};

}  // namespace dorrel
