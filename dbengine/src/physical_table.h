// The storage side of one table: a FIFO of fixed-size records in a chain of
// pages. The table's MAIN page lists its MIDL pages, each MIDL page lists
// DATA pages, and records are appended behind the newest record and removed
// from the oldest end; emptied pages are reused in ring order.
//
// Durability rules kept by every change: a page is written before any
// metadata that points to it; MAIN and MIDL pages are written at once; after
// the first failed write nothing more is changed (DB_WRITE_FAILED).
// Thread-safety: REQUIRES external synchronization (one database, one thread).
#pragma once

#include <cstdint>

#include "buffer_manager.h"
#include "dorrel/dorrel.h"

namespace dorrel {

class PhysicalTable {
 public:
  PhysicalTable(BufferManager& buffers, const bool& flushEveryCommit);
  ~PhysicalTable();
  PhysicalTable(const PhysicalTable&) = delete;
  PhysicalTable& operator=(const PhysicalTable&) = delete;

  // Opens the table of MAIN page mainPage and runs the consistency check,
  // which trims empty pages at both ends (written at once) and reports
  // progress. *checkFlags gets DB_CHECK_* bits. 0 or an error code.
  int32_t Open(int32_t* checkFlags, uint32_t mainPage, intptr_t userData, PROGRESS_CALLBACK callback);

  int32_t TypeWord() const { return int32_t(typeRecordSize_ >> 16); }
  int32_t RecordSize() const { return int32_t(recordSize_); }
  int32_t Capacity() const { return capacity_; }

  // Number of records, computed once and then kept up to date.
  int32_t GetCount(int32_t* count);
  // Removes every record; the pages stay allocated for reuse.
  int32_t Clear();

  // The oldest or newest record; DB_WRONG_STATE for an empty table.
  int32_t GetFirst(uint8_t** record);
  int32_t GetLast(uint8_t** record);
  // Copies record over the oldest or newest record (unless it is that
  // record's own address) and hands the page to the deferred write.
  int32_t UpdateFirst(const void* record);
  int32_t UpdateLast(const void* record);
  int32_t GetRecords(int32_t index, uint8_t** records, int32_t* countOnPage);

  // One-record transactions.
  int32_t BeginAppend();
  int32_t AppendRecord(const void* record);
  int32_t BeginDeleteFirst();
  int32_t DeleteFirstRecord();
  int32_t Commit();
  int32_t Rollback();

  // Rolls back an open transaction and lets go of the cached pages.
  void Unpin();

 private:
  enum class Txn { None, Append, Delete };

  int32_t CheckTable(int32_t* checkFlags, uint8_t* main, intptr_t userData, PROGRESS_CALLBACK callback);
  int32_t TestMidlePage(uint32_t midleNumber, const uint8_t* page) const;
  int32_t TestDataPage(uint32_t midleNumber, uint32_t dataNumber, const uint8_t* page) const;
  // Locks and tests MIDL page n of this table.
  int32_t LockMidle(uint32_t n, PageRef* page);
  // Locks and tests DATA page d listed in MIDL page midleNumber.
  int32_t LockData(uint32_t midleNumber, uint32_t d, PageRef* page);
  int32_t LoadFirstDataPage();
  int32_t LoadLastDataPage();
  int32_t LoadReadDataPage(int64_t index);
  uint8_t* SlotAddress(uint8_t* page, uint32_t slot) const;
  // Makes a new DATA page at the end of the file, formatted and written, and
  // lists it as reference `allocated` of the MIDL page (written).
  int32_t AddDataPage(PageRef& midle, PageRef* data);
  int32_t BeginAppendNewPage();
  void TakePageIntoUse(PageRef& midle, PageRef& data, uint16_t inUse);
  int32_t WriteMainPage();
  int32_t CommitDelete();
  int32_t WriteChangedDataPage(const PageRef& page);

  BufferManager& buffers_;
  const bool& flushEveryCommit_;
  uint32_t mainPage_ = 0;
  bool opened_ = false;
  uint32_t midlePageSize_ = 0;
  uint32_t dataPageSize_ = 0;
  uint32_t maxDataRefs_ = 0;
  uint32_t typeRecordSize_ = 0;
  uint32_t recordSize_ = 0;
  uint32_t maxPageRecords_ = 0;
  int32_t capacity_ = 0;
  int64_t count_ = -1;

  Txn txn_ = Txn::None;
  bool txnChanged_ = false;  // the one record of the transaction was appended or deleted
  bool mainHeld_ = false;
  uint32_t savedMainWork_ = 0;
  PageRef txnMidle_;
  uint32_t savedMidleWork_ = 0;
  uint32_t savedDataWord_ = 0;
  int64_t savedCount_ = -1;

  PageRef first_;
  PageRef last_;
  PageRef read_;
  int64_t readBase_ = 0;
};

}  // namespace dorrel
