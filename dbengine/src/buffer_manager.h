// The pages of one database file in memory, and the only path by which the
// table layer reads and writes them. Every MAIN page has its own buffer;
// MIDL and DATA pages share two fixed pools (1024 and 1636 buffers, enough
// for 512 tables). A page is used by locking it and unlocking it again;
// locked buffers are never reused, unlocked ones oldest first.
//
// MAIN and MIDL pages are written when the table layer asks. DATA page
// writes are deferred to every 32nd write request, an explicit flush, or the
// unlock of a changed page. A DATA page whose header sector and record
// sectors both changed is written records first and header sector last, so
// a torn write never shows records that did not reach the disk.
//
// Page and reference numbers are checked against the file's areas before
// anything is read or written; broken invariants (a page handed out whose
// number word is not its own, a lock count that goes below zero) are
// reported as failed checks.
// Thread-safety: REQUIRES external synchronization.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "index_list.h"
#include "sector_file.h"

namespace dorrel {

struct FileGeometry {
  uint32_t headerSectors = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t mainPageSize = 0;
  uint32_t mainPages = 0;  // one per table
  uint32_t midlePageSize = 0;
  uint32_t midlePages = 0;
  uint32_t dataPageSize = 0;
  uint64_t midleAreaSector = 0;
  uint64_t dataAreaSector = 0;
};

// A locked MIDL or DATA page: its bytes and its buffer slot.
struct PageRef {
  uint8_t* data = nullptr;
  int32_t slot = -1;
  explicit operator bool() const { return data != nullptr; }
};

class BufferManager {
 public:
  static constexpr int32_t kMidleBuffers = 1024;
  static constexpr int32_t kDataBuffers = 1636;
  static constexpr int32_t kDeferredWrites = 32;

  BufferManager(SectorFile& file, const FileGeometry& geometry, uint32_t dataPages);
  BufferManager(const BufferManager&) = delete;
  BufferManager& operator=(const BufferManager&) = delete;

  // Allocates the MAIN block. 0 or DB_NO_MEMORY.
  int32_t Init();

  const FileGeometry& Geometry() const { return geometry_; }
  uint32_t DataPages() const { return dataPages_; }
  // Cuts off the grown pages no DATA page uses yet. 0 or DB_GROW_FAILED.
  int32_t TrimUnusedDataPages();
  SectorFile& File() { return file_; }

  // MAIN page m, loaded on first use. 0, DB_READ_FAILED, DB_BAD_ARGUMENT.
  int32_t GetMainPage(uint32_t m, uint8_t** page);
  void ReleaseMainPage(uint32_t m);
  int32_t WriteMainPage(uint32_t m);

  // MIDL page n of the table with MAIN page m (which the caller holds
  // locked). A page inside the table's own reserved range that is the next
  // unformatted one is formatted and written, with the MAIN page after it.
  // 0, DB_BAD_MIDLE_REF (outside the table's range), DB_BAD_MIDLE_PAGE (beyond
  // the formatted ones), DB_FOREIGN_MIDLE_PAGE (the page to format belongs to
  // another table), DB_NO_MIDLE_BUFFER, DB_READ_FAILED, DB_WRITE_FAILED.
  int32_t GetMidlePage(uint32_t m, uint32_t n, PageRef* page);
  void ReleaseMidlePage(PageRef& page);
  int32_t WriteMidlePage(const PageRef& page);

  // 0, DB_BAD_DATA_REF (outside the DATA area), DB_NO_DATA_BUFFER, DB_READ_FAILED.
  int32_t GetDataPage(uint32_t d, PageRef* page);
  // A new page at the end of the file, locked, content undefined. The file
  // grows durably before the number is handed out. 0, DB_NO_DATA_BUFFER, DB_GROW_FAILED.
  int32_t NewDataPage(PageRef* page, uint32_t* d);
  // Gives back the page that NewDataPage handed out last, never written.
  void FreeNewDataPage(PageRef& page);
  // Unlocks; a changed page is written first. A failed write keeps the page
  // locked (its newer image is never dropped) and answers DB_WRITE_FAILED.
  int32_t ReleaseDataPage(PageRef& page);
  // Records that bytes [offset, offset + length) of the page changed.
  void MarkDataChanged(const PageRef& page, uint32_t offset, uint32_t length);
  // Deferred write request. 0 or DB_WRITE_FAILED.
  int32_t WriteDataPage(const PageRef& page);
  // Writes now. 0 or DB_WRITE_FAILED.
  int32_t FlushDataPage(const PageRef& page);
  // Writes now when the page carries unwritten changes. 0 or DB_WRITE_FAILED.
  int32_t FlushDataPageIfChanged(const PageRef& page);
  uint32_t DataPageNumber(const PageRef& page) const;

  // Introspection for tests.
  int32_t LockCount(const PageRef& page) const;
  int32_t LockedDataBuffers() const { return lockedData_; }
  int32_t LockedMidleBuffers() const { return lockedMidle_; }

 private:
  struct Desc {
    int32_t lock = 0;
    int64_t page = -1;
    int32_t writeCount = 0;
    uint32_t changedLow = 1;  // changed sector range; low > high means none marked
    uint32_t changedHigh = 0;
    bool changed = false;
  };
  struct Pool {
    Pool(int32_t buffers, uint32_t pageSize);
    uint32_t pageSize;
    std::vector<Desc> descs;
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    std::unordered_map<int64_t, int32_t> byPage;
    IndexList free;
    IndexList unlocked;
  };

  // A buffer slot for a new page, or -1 when every buffer is locked.
  int32_t TakeSlot(Pool& pool);
  void ReturnSlot(Pool& pool, int32_t slot);
  void Lock(Pool& pool, int32_t slot, int32_t* lockedCount);
  // Locks page number when the pool holds it (taking it off the unlocked
  // list) and hands it out; false when it is not cached.
  bool LockCached(Pool& pool, int64_t number, int32_t* lockedCount, PageRef* page);
  // Enters a filled slot as the buffer of page number, locked, and hands it
  // out; DB_NO_MEMORY (and the slot freed) when the cache cannot take it.
  int32_t Install(Pool& pool, int32_t slot, int64_t number, int32_t* lockedCount, PageRef* page);
  // The page is one of the pool's buffers and holds a page.
  static bool Holds(const Pool& pool, const PageRef& page);
  int32_t WriteData(Desc& desc, const uint8_t* data);
  // Grows the file for at least one more DATA page. 0 or DB_GROW_FAILED.
  int32_t GrowDataArea();
  uint64_t MidleSector(uint32_t n) const;
  uint64_t DataSector(uint32_t d) const;

  SectorFile& file_;
  FileGeometry geometry_;
  uint32_t dataPages_;
  uint32_t freeDataPagesAtEnd_ = 0;
  std::unique_ptr<uint8_t[]> mainBlock_;
  std::vector<bool> mainLoaded_;
  std::vector<int32_t> mainLocks_;
  Pool midle_;
  Pool data_;
  int32_t lockedMidle_ = 0;
  int32_t lockedData_ = 0;
};

}  // namespace dorrel
