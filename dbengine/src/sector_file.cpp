#include "sector_file.h"

#include "diagnostics.h"
#include "dorrel/dorrel.h"
#include "page_layout.h"

namespace dorrel {

SectorFile::SectorFile(std::unique_ptr<platform::File> file, uint64_t fileSectors)
    : file_(std::move(file)), fileSectors_(fileSectors) {}

namespace {
bool InsideFile(uint64_t sector, size_t bytes, uint64_t fileSectors) {
  if (bytes == 0 || bytes % kSectorSize != 0) return false;
  const uint64_t count = bytes / kSectorSize;
  return sector <= fileSectors && count <= fileSectors - sector;
}
}  // namespace

// Callers check every page number against the file's areas before they get
// here, so a range outside the file is a broken caller.
int32_t SectorFile::ReadSectors(uint64_t sector, std::span<uint8_t> data) {
  const bool inside = InsideFile(sector, data.size(), fileSectors_);
  DORREL_CHECK(inside, "filemanager");
  if (!inside) return DB_READ_FAILED;
  const uint32_t error = file_->readAt(sector * kSectorSize, data);
  if (error != 0) {
    lastOSError_ = error;
    return DB_READ_FAILED;
  }
  return DB_OK;
}

int32_t SectorFile::WriteSectors(uint64_t sector, std::span<const uint8_t> data) {
  if (writeFailed_) return DB_WRITE_FAILED;
  const bool inside = InsideFile(sector, data.size(), fileSectors_);
  DORREL_CHECK(inside, "filemanager");
  if (!inside) {
    writeFailed_ = true;
    return DB_WRITE_FAILED;
  }
  const uint32_t error = file_->writeAt(sector * kSectorSize, data);
  if (error != 0) {
    lastOSError_ = error;
    writeFailed_ = true;
    return DB_WRITE_FAILED;
  }
  ++syncedWrites_;
  return DB_OK;
}

int32_t SectorFile::Grow(uint64_t count) {
  if (writeFailed_) return DB_GROW_FAILED;
  DORREL_CHECK(count > 0, "filemanager");
  const uint64_t sectors = fileSectors_ + count;
  return SyncedResize(sectors, file_->allocate(sectors * kSectorSize));
}

int32_t SectorFile::Shrink(uint64_t count) {
  if (writeFailed_) return DB_GROW_FAILED;
  DORREL_CHECK(count > 0 && count <= fileSectors_, "filemanager");
  if (count == 0 || count > fileSectors_) return DB_GROW_FAILED;
  const uint64_t sectors = fileSectors_ - count;
  return SyncedResize(sectors, file_->setSize(sectors * kSectorSize));
}

int32_t SectorFile::SyncedResize(uint64_t sectors, uint32_t error) {
  if (error == 0) error = file_->sync();
  if (error != 0) {
    lastOSError_ = error;
    return DB_GROW_FAILED;
  }
  ++syncedWrites_;
  fileSectors_ = sectors;
  return DB_OK;
}

}  // namespace dorrel
