#include "buffer_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "diagnostics.h"
#include "dorrel/dorrel.h"
#include "page_layout.h"

namespace dorrel {

namespace {
// A page handed out carries its own number at a fixed place; a mismatch
// means a damaged file (the table layer then refuses the page).
void CheckNumberWord(const uint8_t* page, uint32_t at, uint32_t number) {
  DORREL_CHECK(Load32(page + at) == number, "buffermanager");
}
}  // namespace

BufferManager::Pool::Pool(int32_t count, uint32_t size)
    : pageSize(size), descs(size_t(count)), buffers(size_t(count)), free(count), unlocked(count) {
  for (int32_t i = 0; i < count; ++i) free.PushBack(i);
}

BufferManager::BufferManager(SectorFile& file, const FileGeometry& geometry, uint32_t dataPages)
    : file_(file),
      geometry_(geometry),
      dataPages_(dataPages),
      midle_(kMidleBuffers, geometry.midlePageSize),
      data_(kDataBuffers, geometry.dataPageSize) {}

int32_t BufferManager::Init() {
  const size_t bytes = size_t(geometry_.mainPages) * geometry_.mainPageSize;
  mainBlock_.reset(new (std::nothrow) uint8_t[bytes]);
  if (!mainBlock_) return DB_NO_MEMORY;
  mainLoaded_.assign(geometry_.mainPages, false);
  mainLocks_.assign(geometry_.mainPages, 0);
  return DB_OK;
}

uint64_t BufferManager::MidleSector(uint32_t n) const {
  return geometry_.midleAreaSector + uint64_t(n) * (geometry_.midlePageSize / kSectorSize);
}

uint64_t BufferManager::DataSector(uint32_t d) const {
  return geometry_.dataAreaSector + uint64_t(d) * (geometry_.dataPageSize / kSectorSize);
}

int32_t BufferManager::GetMainPage(uint32_t m, uint8_t** page) {
  *page = nullptr;
  DORREL_CHECK(m < geometry_.mainPages, "buffermanager");
  if (m >= geometry_.mainPages) return DB_BAD_ARGUMENT;
  uint8_t* image = mainBlock_.get() + size_t(m) * geometry_.mainPageSize;
  if (!mainLoaded_[m]) {
    const uint64_t sector = geometry_.headerSectors + uint64_t(m) * (geometry_.mainPageSize / kSectorSize);
    const int32_t rc = file_.ReadSectors(sector, {image, geometry_.mainPageSize});
    if (rc != DB_OK) return rc;
    mainLoaded_[m] = true;
  }
  ++mainLocks_[m];
  *page = image;
  return DB_OK;
}

void BufferManager::ReleaseMainPage(uint32_t m) {
  DORREL_CHECK(m < geometry_.mainPages && mainLocks_[m] > 0, "buffermanager");
  if (m < geometry_.mainPages && mainLocks_[m] > 0) --mainLocks_[m];
}

int32_t BufferManager::WriteMainPage(uint32_t m) {
  if (m >= geometry_.mainPages || !mainLoaded_[m]) return DB_WRITE_FAILED;
  const uint64_t sector = geometry_.headerSectors + uint64_t(m) * (geometry_.mainPageSize / kSectorSize);
  return file_.WriteSectors(sector, {mainBlock_.get() + size_t(m) * geometry_.mainPageSize, geometry_.mainPageSize});
}

int32_t BufferManager::TakeSlot(Pool& pool) {
  int32_t slot = pool.free.PopFront();
  if (slot < 0) {
    slot = pool.unlocked.PopFront();
    if (slot < 0) return -1;
    const Desc& recycled = pool.descs[size_t(slot)];
    DORREL_CHECK(recycled.lock == 0 && recycled.writeCount == 0 && !recycled.changed, "buffermanager");
    pool.byPage.erase(pool.descs[size_t(slot)].page);
    pool.descs[size_t(slot)] = Desc{};
  }
  if (!pool.buffers[size_t(slot)]) {
    pool.buffers[size_t(slot)].reset(new (std::nothrow) uint8_t[pool.pageSize]);
    if (!pool.buffers[size_t(slot)]) {
      pool.free.PushBack(slot);
      return -2;
    }
  }
  return slot;
}

void BufferManager::ReturnSlot(Pool& pool, int32_t slot) {
  Desc& desc = pool.descs[size_t(slot)];
  if (desc.page >= 0) pool.byPage.erase(desc.page);
  desc = Desc{};
  pool.free.PushBack(slot);
}

void BufferManager::Lock(Pool& pool, int32_t slot, int32_t* lockedCount) {
  Desc& desc = pool.descs[size_t(slot)];
  if (desc.lock == 0) ++*lockedCount;
  ++desc.lock;
}

bool BufferManager::LockCached(Pool& pool, int64_t number, int32_t* lockedCount, PageRef* page) {
  const auto it = pool.byPage.find(number);
  if (it == pool.byPage.end()) return false;
  const int32_t slot = it->second;
  const bool unlocked = pool.descs[size_t(slot)].lock == 0;
  DORREL_CHECK(!unlocked || pool.unlocked.Contains(slot), "buffermanager");
  if (unlocked) pool.unlocked.Remove(slot);
  Lock(pool, slot, lockedCount);
  *page = PageRef{pool.buffers[size_t(slot)].get(), slot};
  return true;
}

int32_t BufferManager::Install(Pool& pool, int32_t slot, int64_t number, int32_t* lockedCount, PageRef* page) {
  try {
    pool.byPage[number] = slot;
  } catch (const std::bad_alloc&) {
    ReturnSlot(pool, slot);
    return DB_NO_MEMORY;
  }
  pool.descs[size_t(slot)].page = number;
  Lock(pool, slot, lockedCount);
  *page = PageRef{pool.buffers[size_t(slot)].get(), slot};
  return DB_OK;
}

bool BufferManager::Holds(const Pool& pool, const PageRef& page) {
  const bool held = page.slot >= 0 && size_t(page.slot) < pool.descs.size() &&
                    page.data == pool.buffers[size_t(page.slot)].get() && pool.descs[size_t(page.slot)].page >= 0;
  DORREL_CHECK(held, "buffermanager");
  return held;
}

int32_t BufferManager::GetMidlePage(uint32_t m, uint32_t n, PageRef* page) {
  *page = PageRef{};
  if (m >= geometry_.mainPages || !mainLoaded_[m]) return DB_BAD_ARGUMENT;
  const uint8_t* mainImage = mainBlock_.get() + size_t(m) * geometry_.mainPageSize;
  const uint32_t first = Low16(Load32(mainImage + main_page::kFirstAt));
  const uint32_t formatted = High16(Load32(mainImage + main_page::kFirstAt));
  const uint32_t reserved = Low16(Load32(mainImage + main_page::kWorkAt));
  if (n < first || n >= first + reserved || n >= geometry_.midlePages) return DB_BAD_MIDLE_REF;
  if (n > first + formatted) return DB_BAD_MIDLE_PAGE;

  if (LockCached(midle_, n, &lockedMidle_, page)) {
    CheckNumberWord(page->data, midle_page::kNumberAt, n);
    return DB_OK;
  }
  const int32_t slot = TakeSlot(midle_);
  if (slot == -1) return DB_NO_MIDLE_BUFFER;
  if (slot < 0) return DB_NO_MEMORY;
  uint8_t* buffer = midle_.buffers[size_t(slot)].get();
  const uint32_t size = geometry_.midlePageSize;
  int32_t rc = file_.ReadSectors(MidleSector(n), {buffer, size});
  if (rc == DB_OK && n == first + formatted) {
    // First use. A page that already belongs to another table means the
    // MAIN page's range is damaged: never format over it.
    if (Load32(buffer) == midle_page::kMagic && Load32(buffer + midle_page::kMainPageAt) != m) {
      rc = DB_FOREIGN_MIDLE_PAGE;
    } else {
      std::memset(buffer, 0xFF, size);
      Store32(buffer, midle_page::kMagic);
      Store32(buffer + midle_page::kTypeRecordSizeAt, Load32(mainImage + main_page::kTypeRecordSizeAt));
      Store32(buffer + midle_page::kMainPageAt, m);
      Store32(buffer + midle_page::kNumberAt, n);
      Store32(buffer + midle_page::kWorkAt, 0);
      rc = file_.WriteSectors(MidleSector(n), {buffer, size});
      if (rc == DB_OK) {
        uint8_t* mainWritable = mainBlock_.get() + size_t(m) * geometry_.mainPageSize;
        Store32(mainWritable + main_page::kFirstAt, MakeWord(uint16_t(formatted + 1), uint16_t(first)));
        rc = WriteMainPage(m);
        if (rc != DB_OK) Store32(mainWritable + main_page::kFirstAt, MakeWord(uint16_t(formatted), uint16_t(first)));
      }
    }
  }
  if (rc != DB_OK) {
    ReturnSlot(midle_, slot);
    return rc;
  }
  rc = Install(midle_, slot, n, &lockedMidle_, page);
  if (rc == DB_OK) CheckNumberWord(buffer, midle_page::kNumberAt, n);
  return rc;
}

void BufferManager::ReleaseMidlePage(PageRef& page) {
  if (!page || !Holds(midle_, page)) return;
  Desc& desc = midle_.descs[size_t(page.slot)];
  DORREL_CHECK(desc.lock > 0, "buffermanager");
  if (desc.lock > 0 && --desc.lock == 0) {
    midle_.unlocked.PushBack(page.slot);
    --lockedMidle_;
  }
  page = PageRef{};
}

int32_t BufferManager::WriteMidlePage(const PageRef& page) {
  if (!Holds(midle_, page)) return DB_WRITE_FAILED;
  const Desc& desc = midle_.descs[size_t(page.slot)];
  return file_.WriteSectors(MidleSector(uint32_t(desc.page)), {page.data, geometry_.midlePageSize});
}

int32_t BufferManager::GetDataPage(uint32_t d, PageRef* page) {
  *page = PageRef{};
  if (d >= dataPages_) return DB_BAD_DATA_REF;
  if (LockCached(data_, d, &lockedData_, page)) {
    CheckNumberWord(page->data, data_page::kNumberAt, d);
    return DB_OK;
  }
  const int32_t slot = TakeSlot(data_);
  if (slot == -1) return DB_NO_DATA_BUFFER;
  if (slot < 0) return DB_NO_MEMORY;
  uint8_t* buffer = data_.buffers[size_t(slot)].get();
  int32_t rc = file_.ReadSectors(DataSector(d), {buffer, geometry_.dataPageSize});
  if (rc != DB_OK) {
    ReturnSlot(data_, slot);
    return rc;
  }
  rc = Install(data_, slot, d, &lockedData_, page);
  if (rc == DB_OK) CheckNumberWord(buffer, data_page::kNumberAt, d);
  return rc;
}

int32_t BufferManager::NewDataPage(PageRef* page, uint32_t* d) {
  *page = PageRef{};
  // DATA references with the top bit set are invalid, so numbers stay below it.
  if (dataPages_ >= 0x7FFFFFFFu) return DB_GROW_FAILED;
  const int32_t slot = TakeSlot(data_);
  if (slot == -1) return DB_NO_DATA_BUFFER;
  if (slot < 0) return DB_NO_MEMORY;
  if (freeDataPagesAtEnd_ == 0) {
    const int32_t rc = GrowDataArea();
    if (rc != DB_OK) {
      ReturnSlot(data_, slot);
      return rc;
    }
  }
  --freeDataPagesAtEnd_;
  if (Install(data_, slot, dataPages_, &lockedData_, page) != DB_OK) {
    ++freeDataPagesAtEnd_;
    return DB_NO_MEMORY;
  }
  *d = dataPages_++;
  return DB_OK;
}

// Each growth reserves and syncs, so the file grows by an eighth of its
// DATA area (up to 4 MiB) at once; the pages past the last used one are
// unreferenced, as after a crash between a growth and the page's write,
// and the clean close cuts them off. Near a full disk, one page at a time.
int32_t BufferManager::GrowDataArea() {
  constexpr uint64_t kMaxGrowBytes = uint64_t{4} << 20;
  const uint32_t pageSectors = geometry_.dataPageSize / kSectorSize;
  const uint32_t maxPages = uint32_t(std::max<uint64_t>(1, kMaxGrowBytes / geometry_.dataPageSize));
  const uint32_t pages = std::min({std::max(dataPages_ / 8, 1u), maxPages, 0x7FFFFFFFu - dataPages_});
  int32_t rc = file_.Grow(uint64_t(pages) * pageSectors);
  if (rc == DB_OK) {
    freeDataPagesAtEnd_ = pages;
    return DB_OK;
  }
  if (pages == 1) return rc;
  rc = file_.Grow(pageSectors);
  if (rc == DB_OK) freeDataPagesAtEnd_ = 1;
  return rc;
}

int32_t BufferManager::TrimUnusedDataPages() {
  if (freeDataPagesAtEnd_ == 0) return DB_OK;
  const int32_t rc = file_.Shrink(uint64_t(freeDataPagesAtEnd_) * (geometry_.dataPageSize / kSectorSize));
  if (rc == DB_OK) freeDataPagesAtEnd_ = 0;
  return rc;
}

void BufferManager::FreeNewDataPage(PageRef& page) {
  if (!page) return;
  Desc& desc = data_.descs[size_t(page.slot)];
  const bool lastAndClean = desc.page + 1 == int64_t(dataPages_) && desc.lock == 1 && desc.writeCount == 0;
  DORREL_CHECK(lastAndClean, "buffermanager");
  if (!lastAndClean) return;
  --lockedData_;
  ReturnSlot(data_, page.slot);
  --dataPages_;
  ++freeDataPagesAtEnd_;
  page = PageRef{};
}

void BufferManager::MarkDataChanged(const PageRef& page, uint32_t offset, uint32_t length) {
  if (!page || length == 0) return;
  Desc& desc = data_.descs[size_t(page.slot)];
  const uint32_t low = offset / kSectorSize;
  const uint32_t high = std::min(offset + length - 1, data_.pageSize - 1) / kSectorSize;
  if (desc.changedLow > desc.changedHigh) {
    desc.changedLow = low;
    desc.changedHigh = high;
  } else {
    desc.changedLow = std::min(desc.changedLow, low);
    desc.changedHigh = std::max(desc.changedHigh, high);
  }
  desc.changed = true;
}

int32_t BufferManager::WriteData(Desc& desc, const uint8_t* data) {
  const uint64_t base = DataSector(uint32_t(desc.page));
  const uint32_t pageSectors = data_.pageSize / kSectorSize;
  uint32_t low = 0;
  uint32_t high = pageSectors - 1;
  if (desc.changedLow <= desc.changedHigh) {
    low = desc.changedLow;
    high = desc.changedHigh;
  }
  int32_t rc = DB_OK;
  if (low == 0 && high > 0 && desc.changedLow <= desc.changedHigh) {
    // Records before the header sector that counts them.
    rc = file_.WriteSectors(base + 1, {data + kSectorSize, size_t(high) * kSectorSize});
    if (rc == DB_OK) rc = file_.WriteSectors(base, {data, kSectorSize});
  } else {
    rc = file_.WriteSectors(base + low, {data + size_t(low) * kSectorSize, size_t(high - low + 1) * kSectorSize});
  }
  if (rc == DB_OK) {
    desc.writeCount = 0;
    desc.changedLow = 1;
    desc.changedHigh = 0;
    desc.changed = false;
  }
  return rc;
}

int32_t BufferManager::WriteDataPage(const PageRef& page) {
  if (file_.WriteFailed() || !Holds(data_, page)) return DB_WRITE_FAILED;
  Desc& desc = data_.descs[size_t(page.slot)];
  if (++desc.writeCount < kDeferredWrites) return DB_OK;
  return WriteData(desc, page.data);
}

int32_t BufferManager::FlushDataPage(const PageRef& page) {
  if (!Holds(data_, page)) return DB_WRITE_FAILED;
  return WriteData(data_.descs[size_t(page.slot)], page.data);
}

int32_t BufferManager::FlushDataPageIfChanged(const PageRef& page) {
  if (!Holds(data_, page)) return DB_WRITE_FAILED;
  Desc& desc = data_.descs[size_t(page.slot)];
  if (desc.writeCount == 0 && !desc.changed) return DB_OK;
  return WriteData(desc, page.data);
}

int32_t BufferManager::ReleaseDataPage(PageRef& page) {
  if (!page || !Holds(data_, page)) return DB_OK;
  Desc& desc = data_.descs[size_t(page.slot)];
  if (desc.writeCount > 0 || desc.changed) {
    const int32_t rc = WriteData(desc, page.data);
    if (rc != DB_OK) {
      page = PageRef{};
      return rc;
    }
  }
  DORREL_CHECK(desc.lock > 0, "buffermanager");
  if (desc.lock > 0 && --desc.lock == 0) {
    data_.unlocked.PushBack(page.slot);
    --lockedData_;
  }
  page = PageRef{};
  return DB_OK;
}

uint32_t BufferManager::DataPageNumber(const PageRef& page) const {
  return uint32_t(data_.descs[size_t(page.slot)].page);
}

int32_t BufferManager::LockCount(const PageRef& page) const {
  return data_.descs[size_t(page.slot)].lock;
}

}  // namespace dorrel
