// One-record transactions of a table: the begin step makes room for the
// record (append) or prepares the removal of the oldest record, then the
// record change, then commit or rollback. Emptied pages rotate behind the
// pages in use and are reused in ring order, so the file grows only while
// the table grows.
#include <algorithm>
#include <cstring>

#include "diagnostics.h"
#include "page_layout.h"
#include "physical_table.h"

namespace dorrel {

namespace {

template <int Width>
void RotateFirstBehind(uint8_t* refs, uint32_t h) {
  std::rotate(refs, refs + Width, refs + size_t(h) * Width);
}

}  // namespace

int32_t PhysicalTable::WriteChangedDataPage(const PageRef& page) {
  return flushEveryCommit_ ? buffers_.FlushDataPage(page) : buffers_.WriteDataPage(page);
}

int32_t PhysicalTable::BeginAppend() {
  if (txn_ != Txn::None) return DB_WRONG_STATE;
  if (buffers_.File().WriteFailed()) return DB_WRITE_FAILED;
  if (!last_) {
    const int32_t rc = LoadLastDataPage();
    if (rc != DB_OK) {
      int32_t count = 0;
      if (GetCount(&count) != DB_OK || count != 0) return rc;
    }
  }
  if (last_) {
    const uint32_t word = DataWord(last_.data);
    if (uint32_t(High16(word)) + Low16(word) < maxPageRecords_) {
      savedDataWord_ = word;
      savedCount_ = count_;
      txn_ = Txn::Append;
      txnChanged_ = false;
      return DB_OK;
    }
    // The full newest page reaches the disk before a page after it is
    // taken into use; a failure here changes nothing.
    const int32_t rc = buffers_.FlushDataPageIfChanged(last_);
    if (rc != DB_OK) return rc;
  }
  return BeginAppendNewPage();
}

int32_t PhysicalTable::AddDataPage(PageRef& midle, PageRef* data) {
  const uint32_t work = MidleWork(midle.data);
  const uint32_t allocated = Low16(work);
  uint32_t number = 0;
  int32_t rc = buffers_.NewDataPage(data, &number);
  if (rc != DB_OK) return rc;
  std::memset(data->data, 0, dataPageSize_);
  Store32(data->data, data_page::kMagic);
  Store32(data->data + data_page::kTypeRecordSizeAt, typeRecordSize_);
  Store32(data->data + data_page::kNumberAt, number);
  Store32(data->data + data_page::kMidlePageAt, Load32(midle.data + midle_page::kNumberAt));
  Store32(data->data + data_page::kWordAt, 0);
  rc = buffers_.FlushDataPage(*data);
  if (rc != DB_OK) {
    buffers_.FreeNewDataPage(*data);
    return rc;
  }
  Store32(midle.data + midle_page::kRefsAt + 4 * allocated, number);
  Store32(midle.data + midle_page::kWorkAt, MakeWord(High16(work), uint16_t(allocated + 1)));
  rc = buffers_.WriteMidlePage(midle);
  if (rc != DB_OK) {
    Store32(midle.data + midle_page::kWorkAt, work);
    buffers_.ReleaseDataPage(*data);
  }
  return rc;
}

void PhysicalTable::TakePageIntoUse(PageRef& midle, PageRef& data, uint16_t inUse) {
  Store32(data.data + data_page::kWordAt, 0);
  buffers_.MarkDataChanged(data, data_page::kWordAt, 4);
  savedDataWord_ = 0;
  savedCount_ = count_;
  savedMidleWork_ = MidleWork(midle.data);
  Store32(midle.data + midle_page::kWorkAt, MakeWord(inUse, Low16(savedMidleWork_)));
  txnMidle_ = midle;
  midle = PageRef{};
  buffers_.ReleaseDataPage(last_);
  last_ = data;
  data = PageRef{};
  txn_ = Txn::Append;
  txnChanged_ = false;
}

int32_t PhysicalTable::BeginAppendNewPage() {
  uint8_t* main = nullptr;
  int32_t rc = buffers_.GetMainPage(mainPage_, &main);
  if (rc != DB_OK) return rc;
  const uint32_t reserved = Low16(MainWork(main));
  const uint32_t inUse = High16(MainWork(main));
  auto refOf = [&](uint32_t i) { return uint32_t(Load16(main + main_page::kRefsAt + 2 * i)); };

  if (inUse > 0) {
    PageRef midle;
    const uint32_t midleNumber = refOf(inUse - 1);
    rc = LockMidle(midleNumber, &midle);
    if (rc != DB_OK) {
      buffers_.ReleaseMainPage(mainPage_);
      return rc;
    }
    const uint32_t h = High16(MidleWork(midle.data));
    const uint32_t a = Low16(MidleWork(midle.data));
    if (h < a || a < maxDataRefs_) {
      buffers_.ReleaseMainPage(mainPage_);
      PageRef data;
      if (h < a) {
        rc = LockData(midleNumber, Load32(midle.data + midle_page::kRefsAt + 4 * h), &data);
      } else {
        rc = AddDataPage(midle, &data);
      }
      if (rc != DB_OK) {
        buffers_.ReleaseMidlePage(midle);
        return rc;
      }
      TakePageIntoUse(midle, data, uint16_t(h + 1));
      return DB_OK;
    }
    buffers_.ReleaseMidlePage(midle);
  }

  if (inUse >= reserved) {
    buffers_.ReleaseMainPage(mainPage_);
    return DB_TABLE_FULL;
  }
  const uint32_t midleNumber = refOf(inUse);
  PageRef midle;
  rc = LockMidle(midleNumber, &midle);
  if (rc != DB_OK) {
    buffers_.ReleaseMainPage(mainPage_);
    return rc;
  }
  PageRef data;
  if (Low16(MidleWork(midle.data)) > 0) {
    rc = LockData(midleNumber, Load32(midle.data + midle_page::kRefsAt), &data);
  } else {
    rc = AddDataPage(midle, &data);
  }
  if (rc != DB_OK) {
    buffers_.ReleaseMidlePage(midle);
    buffers_.ReleaseMainPage(mainPage_);
    return rc;
  }
  mainHeld_ = true;
  savedMainWork_ = MainWork(main);
  Store32(main + main_page::kWorkAt, MakeWord(uint16_t(inUse + 1), uint16_t(reserved)));
  TakePageIntoUse(midle, data, 1);
  return DB_OK;
}

int32_t PhysicalTable::AppendRecord(const void* record) {
  if (txn_ != Txn::Append || txnChanged_ || !last_) return DB_WRONG_STATE;
  const uint32_t word = DataWord(last_.data);
  const uint32_t slot = uint32_t(High16(word)) + Low16(word);
  if (slot >= maxPageRecords_) return DB_WRONG_STATE;
  uint8_t* address = SlotAddress(last_.data, slot);
  std::memcpy(address, record, recordSize_);
  Store32(last_.data + data_page::kWordAt, MakeWord(High16(word), uint16_t(Low16(word) + 1)));
  buffers_.MarkDataChanged(last_, data_page::kWordAt, 4);
  buffers_.MarkDataChanged(last_, uint32_t(address - last_.data), recordSize_);
  if (count_ >= 0) ++count_;
  txnChanged_ = true;
  return DB_OK;
}

int32_t PhysicalTable::BeginDeleteFirst() {
  if (txn_ != Txn::None) return DB_WRONG_STATE;
  if (buffers_.File().WriteFailed()) return DB_WRITE_FAILED;
  int32_t rc = LoadFirstDataPage();
  if (rc != DB_OK) return rc;
  const uint32_t word = DataWord(first_.data);
  if (Low16(word) == 0) return DB_WRONG_STATE;
  if (Low16(word) > 1) {
    savedDataWord_ = word;
    savedCount_ = count_;
    txn_ = Txn::Delete;
    txnChanged_ = false;
    return DB_OK;
  }
  uint8_t* main = nullptr;
  rc = buffers_.GetMainPage(mainPage_, &main);
  if (rc != DB_OK) return rc;
  if (High16(MainWork(main)) == 0) {
    buffers_.ReleaseMainPage(mainPage_);
    return DB_WRONG_STATE;
  }
  PageRef midle;
  rc = LockMidle(Load16(main + main_page::kRefsAt), &midle);
  if (rc != DB_OK) {
    buffers_.ReleaseMainPage(mainPage_);
    return rc;
  }
  if (High16(MidleWork(midle.data)) == 1) {
    mainHeld_ = true;
    savedMainWork_ = MainWork(main);
  } else {
    buffers_.ReleaseMainPage(mainPage_);
  }
  txnMidle_ = midle;
  savedMidleWork_ = MidleWork(midle.data);
  savedDataWord_ = word;
  savedCount_ = count_;
  txn_ = Txn::Delete;
  txnChanged_ = false;
  return DB_OK;
}

int32_t PhysicalTable::DeleteFirstRecord() {
  if (txn_ != Txn::Delete || txnChanged_ || !first_) return DB_WRONG_STATE;
  const uint32_t word = DataWord(first_.data);
  const uint16_t count = Low16(word);
  if (count == 0) return DB_WRONG_STATE;
  const uint16_t first = count == 1 ? 0 : uint16_t(High16(word) + 1);
  Store32(first_.data + data_page::kWordAt, MakeWord(first, uint16_t(count - 1)));
  buffers_.MarkDataChanged(first_, data_page::kWordAt, 4);
  if (count_ > 0) --count_;
  txnChanged_ = true;
  return DB_OK;
}

int32_t PhysicalTable::Commit() {
  if (txn_ == Txn::None) return DB_WRONG_STATE;
  // A transaction whose record change never came has nothing to commit.
  if (!txnChanged_) return Rollback();
  const Txn txn = txn_;
  txn_ = Txn::None;
  if (txn == Txn::Delete) return CommitDelete();

  if (!txnMidle_) return WriteChangedDataPage(last_);
  // A page taken into use reaches the disk before the MIDL and MAIN pages
  // that count it, so a crash never shows its old content as records.
  int32_t rc = buffers_.FlushDataPage(last_);
  if (rc == DB_OK) rc = buffers_.WriteMidlePage(txnMidle_);
  if (rc == DB_OK && mainHeld_) rc = WriteMainPage();
  if (rc == DB_OK) {
    buffers_.ReleaseMidlePage(txnMidle_);
  } else {
    txnMidle_ = PageRef{};  // kept locked: its newer image is never dropped and reloaded
  }
  if (mainHeld_) buffers_.ReleaseMainPage(mainPage_);
  mainHeld_ = false;
  return rc;
}

int32_t PhysicalTable::CommitDelete() {
  int32_t rc = WriteChangedDataPage(first_);
  if (!txnMidle_) return rc;
  // The oldest page is empty: it leaves the chain.
  if (last_ && last_.slot == first_.slot) {
    const int32_t released = buffers_.ReleaseDataPage(last_);
    if (rc == DB_OK) rc = released;
  }
  const int32_t released = buffers_.ReleaseDataPage(first_);
  if (rc == DB_OK) rc = released;
  const uint32_t h = High16(MidleWork(txnMidle_.data));
  RotateFirstBehind<4>(txnMidle_.data + midle_page::kRefsAt, h);
  Store32(txnMidle_.data + midle_page::kWorkAt, MakeWord(uint16_t(h - 1), Low16(MidleWork(txnMidle_.data))));
  if (rc == DB_OK) rc = buffers_.WriteMidlePage(txnMidle_);
  if (rc == DB_OK) {
    buffers_.ReleaseMidlePage(txnMidle_);
  } else {
    txnMidle_ = PageRef{};
  }
  if (mainHeld_) {
    uint8_t* main = nullptr;
    // Held since the begin, so it is loaded.
    const int32_t held = buffers_.GetMainPage(mainPage_, &main);
    DORREL_CHECK(held == DB_OK, "physicaltable");
    const uint32_t n = High16(MainWork(main));
    RotateFirstBehind<2>(main + main_page::kRefsAt, n);
    Store32(main + main_page::kWorkAt, MakeWord(uint16_t(n - 1), Low16(MainWork(main))));
    if (rc == DB_OK) rc = WriteMainPage();
    buffers_.ReleaseMainPage(mainPage_);
    buffers_.ReleaseMainPage(mainPage_);
    mainHeld_ = false;
  }
  return rc;
}

int32_t PhysicalTable::Rollback() {
  if (txn_ == Txn::None) return DB_WRONG_STATE;
  const Txn txn = txn_;
  txn_ = Txn::None;
  count_ = savedCount_;
  PageRef& page = txn == Txn::Append ? last_ : first_;
  int32_t rc = DB_OK;
  if (page) {
    Store32(page.data + data_page::kWordAt, savedDataWord_);
    buffers_.MarkDataChanged(page, data_page::kWordAt, 4);
    rc = buffers_.WriteDataPage(page);
  }
  if (txnMidle_) {
    if (txn == Txn::Append) {
      const int32_t released = buffers_.ReleaseDataPage(last_);
      if (rc == DB_OK) rc = released;
    }
    Store32(txnMidle_.data + midle_page::kWorkAt, savedMidleWork_);
    buffers_.ReleaseMidlePage(txnMidle_);
  }
  if (mainHeld_) {
    uint8_t* main = nullptr;
    // Held since the begin, so it is loaded.
    const int32_t held = buffers_.GetMainPage(mainPage_, &main);
    DORREL_CHECK(held == DB_OK, "physicaltable");
    Store32(main + main_page::kWorkAt, savedMainWork_);
    buffers_.ReleaseMainPage(mainPage_);
    buffers_.ReleaseMainPage(mainPage_);
    mainHeld_ = false;
  }
  return rc;
}

}  // namespace dorrel
