#include "physical_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "page_layout.h"

namespace dorrel {

namespace {

uint32_t MainRef(const uint8_t* main, uint32_t i) { return Load16(main + main_page::kRefsAt + 2 * i); }
uint32_t MidleRef(const uint8_t* midle, uint32_t i) { return Load32(midle + midle_page::kRefsAt + 4 * i); }

// Moves the first k of the h references in use behind the others, keeping
// their order: emptied pages become the first free ones.
template <int Width>
void RotateRefs(uint8_t* refs, uint32_t h, uint32_t k) {
  std::rotate(refs, refs + size_t(k) * Width, refs + size_t(h) * Width);
}

}  // namespace

PhysicalTable::PhysicalTable(BufferManager& buffers, const bool& flushEveryCommit)
    : buffers_(buffers), flushEveryCommit_(flushEveryCommit) {}

PhysicalTable::~PhysicalTable() { Unpin(); }

uint8_t* PhysicalTable::SlotAddress(uint8_t* page, uint32_t slot) const {
  return page + data_page::kSlotsAt + size_t(slot) * recordSize_;
}

int32_t PhysicalTable::Open(int32_t* checkFlags, uint32_t mainPage, intptr_t userData, PROGRESS_CALLBACK callback) {
  *checkFlags = 0;
  const FileGeometry& g = buffers_.Geometry();
  mainPage_ = mainPage;
  midlePageSize_ = g.midlePageSize;
  dataPageSize_ = g.dataPageSize;
  uint8_t* main = nullptr;
  int32_t rc = buffers_.GetMainPage(mainPage, &main);
  if (rc != DB_OK) return rc;

  const uint32_t reserved = Low16(MainWork(main));
  const uint32_t inUse = High16(MainWork(main));
  const uint32_t first = Low16(Load32(main + main_page::kFirstAt));
  const uint32_t formatted = High16(Load32(main + main_page::kFirstAt));
  typeRecordSize_ = Load32(main + main_page::kTypeRecordSizeAt);
  recordSize_ = Low16(typeRecordSize_);
  maxDataRefs_ = midle_page::MaxRefs(midlePageSize_);
  bool valid = Load32(main) == main_page::kMagic && reserved <= main_page::MaxRefs(g.mainPageSize) &&
               inUse <= formatted && formatted <= reserved && uint64_t(first) + reserved <= g.midlePages &&
               recordSize_ != 0 && recordSize_ <= dataPageSize_ - 32;
  if (valid) {
    maxPageRecords_ = (dataPageSize_ - data_page::kSlotsAt) / recordSize_;
    // Per-page counts live in 16-bit fields; capacity and indexes are int32.
    const int64_t capacity = reserved <= 1 ? int64_t(maxPageRecords_) * (reserved == 1 ? maxDataRefs_ - 1 : 0)
                                           : int64_t(maxDataRefs_) * maxPageRecords_ * (reserved - 1);
    valid = maxPageRecords_ <= 0xFFFF && maxDataRefs_ <= 0xFFFF && capacity <= std::numeric_limits<int32_t>::max();
    capacity_ = int32_t(std::min<int64_t>(capacity, std::numeric_limits<int32_t>::max()));
  }
  // References: the formatted pages in some order, then the unformatted
  // ones in increasing order, each exactly once and all inside the range.
  if (valid) {
    std::vector<bool> seen(formatted, false);
    for (uint32_t i = 0; i < reserved && valid; ++i) {
      const uint32_t ref = MainRef(main, i);
      if (i >= formatted) {
        valid = ref == first + i;
      } else {
        valid = ref >= first && ref < first + formatted && !seen[ref - first];
        if (valid) seen[ref - first] = true;
      }
    }
  }
  if (!valid) {
    buffers_.ReleaseMainPage(mainPage);
    return DB_BAD_MAIN_PAGE;
  }
  opened_ = true;
  rc = CheckTable(checkFlags, main, userData, callback);
  buffers_.ReleaseMainPage(mainPage);
  return rc;
}

int32_t PhysicalTable::TestMidlePage(uint32_t midleNumber, const uint8_t* page) const {
  const uint32_t work = MidleWork(page);
  if (Load32(page) != midle_page::kMagic || Load32(page + midle_page::kNumberAt) != midleNumber ||
      Low16(work) > maxDataRefs_ || High16(work) > Low16(work)) {
    return DB_BAD_MIDLE_PAGE;
  }
  if (Load32(page + midle_page::kTypeRecordSizeAt) != typeRecordSize_) return DB_MIDLE_TYPE;
  if (Load32(page + midle_page::kMainPageAt) != mainPage_) return DB_FOREIGN_MIDLE_PAGE;
  return DB_OK;
}

int32_t PhysicalTable::TestDataPage(uint32_t midleNumber, uint32_t dataNumber, const uint8_t* page) const {
  const uint32_t word = DataWord(page);
  if (Load32(page) != data_page::kMagic || Load32(page + data_page::kNumberAt) != dataNumber ||
      High16(word) >= maxPageRecords_ || uint32_t(High16(word)) + Low16(word) > maxPageRecords_) {
    return DB_BAD_DATA_PAGE;
  }
  if (Load32(page + data_page::kTypeRecordSizeAt) != typeRecordSize_) return DB_DATA_TYPE;
  if (Load32(page + data_page::kMidlePageAt) != midleNumber) return DB_FOREIGN_DATA_PAGE;
  return DB_OK;
}

int32_t PhysicalTable::LockMidle(uint32_t n, PageRef* page) {
  int32_t rc = buffers_.GetMidlePage(mainPage_, n, page);
  if (rc != DB_OK) return rc;
  rc = TestMidlePage(n, page->data);
  if (rc != DB_OK) buffers_.ReleaseMidlePage(*page);
  return rc;
}

int32_t PhysicalTable::LockData(uint32_t midleNumber, uint32_t d, PageRef* page) {
  if (d & 0x80000000u) return DB_BAD_DATA_REF;
  int32_t rc = buffers_.GetDataPage(d, page);
  if (rc != DB_OK) return rc;
  rc = TestDataPage(midleNumber, d, page->data);
  if (rc != DB_OK) buffers_.ReleaseDataPage(*page);
  return rc;
}

int32_t PhysicalTable::WriteMainPage() { return buffers_.WriteMainPage(mainPage_); }

int32_t PhysicalTable::CheckTable(int32_t* checkFlags, uint8_t* main, intptr_t userData, PROGRESS_CALLBACK callback) {
  const uint32_t inUse = High16(MainWork(main));
  if (inUse == 0) return DB_OK;
  auto failedTest = [&](int32_t code) {
    if (code != DB_NO_MIDLE_BUFFER && code != DB_NO_DATA_BUFFER && code != DB_READ_FAILED &&
        code != DB_NO_MEMORY && code != DB_WRITE_FAILED) {
      *checkFlags |= DB_CHECK_BAD_PAGE;
    }
    return code;
  };

  // Front pass: empty pages at the oldest end.
  int32_t rc = DB_OK;
  uint32_t emptiedMidle = 0;
  for (uint32_t p = 0; p < inUse; ++p) {
    if (callback && callback(userData, int32_t(p * 50 / inUse)) != 0) {
      rc = DB_CANCELLED;
      break;
    }
    const uint32_t midleNumber = MainRef(main, p);
    PageRef midle;
    rc = LockMidle(midleNumber, &midle);
    if (rc != DB_OK) {
      failedTest(rc);
      break;
    }
    const uint32_t h = High16(MidleWork(midle.data));
    uint32_t empty = 0;
    for (; empty < h; ++empty) {
      PageRef data;
      rc = LockData(midleNumber, MidleRef(midle.data, empty), &data);
      if (rc != DB_OK) {
        failedTest(rc);
        break;
      }
      const uint32_t records = Low16(DataWord(data.data));
      buffers_.ReleaseDataPage(data);
      if (records != 0) break;
      *checkFlags |= DB_CHECK_TRIMMED_FRONT;
    }
    if (rc == DB_OK && empty > 0) {
      RotateRefs<4>(midle.data + midle_page::kRefsAt, h, empty);
      Store32(midle.data + midle_page::kWorkAt, MakeWord(uint16_t(h - empty), Low16(MidleWork(midle.data))));
      rc = buffers_.WriteMidlePage(midle);
    }
    buffers_.ReleaseMidlePage(midle);
    if (rc != DB_OK) break;
    if (h - empty != 0) break;
    *checkFlags |= DB_CHECK_TRIMMED_FRONT;
    ++emptiedMidle;
  }
  if (emptiedMidle > 0) {
    RotateRefs<2>(main + main_page::kRefsAt, inUse, emptiedMidle);
    Store32(main + main_page::kWorkAt, MakeWord(uint16_t(inUse - emptiedMidle), Low16(MainWork(main))));
    const int32_t written = WriteMainPage();
    if (rc == DB_OK) rc = written;
  }
  if (rc != DB_OK) return rc;

  // Back pass: empty pages at the newest end.
  const uint32_t remaining = High16(MainWork(main));
  uint32_t kept = remaining;
  for (uint32_t p = remaining; p-- > 0;) {
    if (callback && callback(userData, int32_t(p * 50 / remaining + 50)) != 0) {
      rc = DB_CANCELLED;
      break;
    }
    const uint32_t midleNumber = MainRef(main, p);
    PageRef midle;
    rc = LockMidle(midleNumber, &midle);
    if (rc != DB_OK) {
      failedTest(rc);
      break;
    }
    const uint32_t h = High16(MidleWork(midle.data));
    uint32_t left = h;
    while (left > 0) {
      PageRef data;
      rc = LockData(midleNumber, MidleRef(midle.data, left - 1), &data);
      if (rc != DB_OK) {
        failedTest(rc);
        break;
      }
      const uint32_t records = Low16(DataWord(data.data));
      buffers_.ReleaseDataPage(data);
      if (records != 0) break;
      *checkFlags |= DB_CHECK_TRIMMED_BACK;
      --left;
    }
    if (rc == DB_OK && left != h) {
      Store32(midle.data + midle_page::kWorkAt, MakeWord(uint16_t(left), Low16(MidleWork(midle.data))));
      rc = buffers_.WriteMidlePage(midle);
    }
    buffers_.ReleaseMidlePage(midle);
    if (rc != DB_OK || left != 0) break;
    *checkFlags |= DB_CHECK_TRIMMED_BACK;
    --kept;
  }
  if (kept != remaining) {
    Store32(main + main_page::kWorkAt, MakeWord(uint16_t(kept), Low16(MainWork(main))));
    const int32_t written = WriteMainPage();
    if (rc == DB_OK) rc = written;
  }
  return rc;
}

int32_t PhysicalTable::GetCount(int32_t* count) {
  *count = 0;
  if (count_ >= 0) {
    *count = int32_t(count_);
    return DB_OK;
  }
  uint8_t* main = nullptr;
  int32_t rc = buffers_.GetMainPage(mainPage_, &main);
  if (rc != DB_OK) return rc;
  const uint32_t inUse = High16(MainWork(main));
  if (inUse == 0) {
    buffers_.ReleaseMainPage(mainPage_);
    count_ = 0;
    return DB_OK;
  }
  const uint32_t firstMidle = MainRef(main, 0);
  const uint32_t lastMidle = MainRef(main, inUse - 1);
  PageRef midle;
  rc = LockMidle(firstMidle, &midle);
  if (rc != DB_OK) {
    buffers_.ReleaseMainPage(mainPage_);
    return rc;
  }
  const uint32_t h = High16(MidleWork(midle.data));
  const uint32_t firstData = h > 0 ? MidleRef(midle.data, 0) : 0;
  uint32_t lastData = h > 0 ? MidleRef(midle.data, h - 1) : 0;
  buffers_.ReleaseMidlePage(midle);
  if (h == 0) {
    buffers_.ReleaseMainPage(mainPage_);
    return DB_BAD_MIDLE_PAGE;
  }
  rc = LoadFirstDataPage();
  if (rc != DB_OK) {
    buffers_.ReleaseMainPage(mainPage_);
    return rc;
  }
  int64_t records = Low16(DataWord(first_.data));
  int64_t middle = int64_t(h) - 1;
  if (inUse > 2) middle += int64_t(inUse - 2) * maxDataRefs_;
  bool separateNewest = true;
  if (firstMidle == lastMidle) {
    if (firstData == lastData) separateNewest = false; else middle -= 1;
  } else {
    rc = LockMidle(lastMidle, &midle);
    if (rc != DB_OK) {
      buffers_.ReleaseMainPage(mainPage_);
      return rc;
    }
    const uint32_t lastInUse = High16(MidleWork(midle.data));
    if (lastInUse == 0) rc = DB_BAD_MIDLE_PAGE; else lastData = MidleRef(midle.data, lastInUse - 1);
    middle += int64_t(lastInUse) - 1;
    buffers_.ReleaseMidlePage(midle);
  }
  buffers_.ReleaseMainPage(mainPage_);
  if (rc != DB_OK) return rc;
  if (separateNewest) {
    rc = LoadLastDataPage();
    if (rc != DB_OK) return rc;
    records += Low16(DataWord(last_.data));
  }
  const int64_t total = middle * maxPageRecords_ + records;
  if (middle < 0 || total > std::numeric_limits<int32_t>::max()) return DB_BAD_MIDLE_PAGE;
  count_ = total;
  *count = int32_t(total);
  return DB_OK;
}

int32_t PhysicalTable::LoadFirstDataPage() {
  if (first_) return DB_OK;
  uint8_t* main = nullptr;
  int32_t rc = buffers_.GetMainPage(mainPage_, &main);
  if (rc != DB_OK) return rc;
  if (High16(MainWork(main)) == 0) {
    buffers_.ReleaseMainPage(mainPage_);
    count_ = 0;
    return DB_WRONG_STATE;
  }
  const uint32_t midleNumber = MainRef(main, 0);
  PageRef midle;
  rc = LockMidle(midleNumber, &midle);
  buffers_.ReleaseMainPage(mainPage_);
  if (rc != DB_OK) return rc;
  const uint32_t h = High16(MidleWork(midle.data));
  const uint32_t d = h > 0 ? MidleRef(midle.data, 0) : 0;
  buffers_.ReleaseMidlePage(midle);
  if (h == 0) return DB_BAD_MIDLE_PAGE;
  return LockData(midleNumber, d, &first_);
}

int32_t PhysicalTable::LoadLastDataPage() {
  if (last_) return DB_OK;
  uint8_t* main = nullptr;
  int32_t rc = buffers_.GetMainPage(mainPage_, &main);
  if (rc != DB_OK) return rc;
  const uint32_t inUse = High16(MainWork(main));
  if (inUse == 0) {
    buffers_.ReleaseMainPage(mainPage_);
    count_ = 0;
    return DB_WRONG_STATE;
  }
  const uint32_t midleNumber = MainRef(main, inUse - 1);
  PageRef midle;
  rc = LockMidle(midleNumber, &midle);
  buffers_.ReleaseMainPage(mainPage_);
  if (rc != DB_OK) return rc;
  const uint32_t h = High16(MidleWork(midle.data));
  const uint32_t d = h > 0 ? MidleRef(midle.data, h - 1) : 0;
  buffers_.ReleaseMidlePage(midle);
  if (h == 0) return DB_BAD_MIDLE_PAGE;
  return LockData(midleNumber, d, &last_);
}

int32_t PhysicalTable::LoadReadDataPage(int64_t index) {
  buffers_.ReleaseDataPage(read_);
  if (count_ >= 0 && index >= count_) return DB_RECORD_INDEX;
  if (first_ && index < Low16(DataWord(first_.data))) {
    buffers_.GetDataPage(buffers_.DataPageNumber(first_), &read_);
    readBase_ = 0;
    return DB_OK;
  }
  uint8_t* main = nullptr;
  int32_t rc = buffers_.GetMainPage(mainPage_, &main);
  if (rc != DB_OK) return rc;
  const uint32_t inUse = High16(MainWork(main));
  if (inUse == 0) {
    buffers_.ReleaseMainPage(mainPage_);
    return DB_RECORD_INDEX;
  }
  const uint32_t firstMidleNumber = MainRef(main, 0);
  PageRef firstMidle;
  rc = LockMidle(firstMidleNumber, &firstMidle);
  if (rc == DB_OK && !first_) rc = LoadFirstDataPage();
  if (rc != DB_OK) {
    buffers_.ReleaseMidlePage(firstMidle);
    buffers_.ReleaseMainPage(mainPage_);
    return rc;
  }
  const int64_t base = Low16(DataWord(first_.data));
  if (index < base) {
    buffers_.ReleaseMidlePage(firstMidle);
    buffers_.ReleaseMainPage(mainPage_);
    buffers_.GetDataPage(buffers_.DataPageNumber(first_), &read_);
    readBase_ = 0;
    return DB_OK;
  }
  const int64_t k = (index - base) / maxPageRecords_;
  readBase_ = base + k * maxPageRecords_;
  int64_t position = k + 1;
  const uint32_t firstInUse = High16(MidleWork(firstMidle.data));
  int64_t found = -1;
  uint32_t foundMidle = firstMidleNumber;
  if (position < firstInUse) {
    found = MidleRef(firstMidle.data, uint32_t(position));
  } else {
    position -= firstInUse;
    const int64_t midleIndex = position / maxDataRefs_ + 1;
    const int64_t within = position % maxDataRefs_;
    if (midleIndex < inUse) {
      foundMidle = MainRef(main, uint32_t(midleIndex));
      PageRef midle;
      rc = LockMidle(foundMidle, &midle);
      if (rc == DB_OK && within < High16(MidleWork(midle.data))) found = MidleRef(midle.data, uint32_t(within));
      buffers_.ReleaseMidlePage(midle);
    }
  }
  buffers_.ReleaseMidlePage(firstMidle);
  buffers_.ReleaseMainPage(mainPage_);
  if (rc != DB_OK) return rc;
  if (found < 0) return DB_RECORD_INDEX;
  rc = LockData(foundMidle, uint32_t(found), &read_);
  if (rc != DB_OK) return rc;
  if (index >= readBase_ + Low16(DataWord(read_.data))) {
    buffers_.ReleaseDataPage(read_);
    return DB_RECORD_INDEX;
  }
  return DB_OK;
}

int32_t PhysicalTable::GetFirst(uint8_t** record) {
  *record = nullptr;
  const int32_t rc = LoadFirstDataPage();
  if (rc != DB_OK) return rc;
  const uint32_t word = DataWord(first_.data);
  if (Low16(word) == 0) return DB_WRONG_STATE;
  *record = SlotAddress(first_.data, High16(word));
  return DB_OK;
}

int32_t PhysicalTable::GetLast(uint8_t** record) {
  *record = nullptr;
  const int32_t rc = LoadLastDataPage();
  if (rc != DB_OK) return rc;
  const uint32_t word = DataWord(last_.data);
  if (Low16(word) == 0) return DB_WRONG_STATE;
  *record = SlotAddress(last_.data, uint32_t(High16(word)) + Low16(word) - 1);
  return DB_OK;
}

int32_t PhysicalTable::UpdateFirst(const void* record) {
  if (!first_ || Low16(DataWord(first_.data)) == 0) return DB_WRONG_STATE;
  if (buffers_.File().WriteFailed()) return DB_WRITE_FAILED;
  uint8_t* slot = SlotAddress(first_.data, High16(DataWord(first_.data)));
  if (slot != record) std::memmove(slot, record, recordSize_);
  buffers_.MarkDataChanged(first_, uint32_t(slot - first_.data), recordSize_);
  return flushEveryCommit_ ? buffers_.FlushDataPage(first_) : buffers_.WriteDataPage(first_);
}

int32_t PhysicalTable::UpdateLast(const void* record) {
  if (!last_ || Low16(DataWord(last_.data)) == 0) return DB_WRONG_STATE;
  if (buffers_.File().WriteFailed()) return DB_WRITE_FAILED;
  const uint32_t word = DataWord(last_.data);
  uint8_t* slot = SlotAddress(last_.data, uint32_t(High16(word)) + Low16(word) - 1);
  if (slot != record) std::memmove(slot, record, recordSize_);
  buffers_.MarkDataChanged(last_, uint32_t(slot - last_.data), recordSize_);
  return flushEveryCommit_ ? buffers_.FlushDataPage(last_) : buffers_.WriteDataPage(last_);
}

int32_t PhysicalTable::GetRecords(int32_t index, uint8_t** records, int32_t* countOnPage) {
  *records = nullptr;
  *countOnPage = 0;
  const int32_t rc = LoadReadDataPage(index);
  if (rc != DB_OK) return rc;
  const uint32_t word = DataWord(read_.data);
  const int64_t offset = index - readBase_;
  *records = SlotAddress(read_.data, uint32_t(High16(word) + offset));
  *countOnPage = int32_t(Low16(word) - offset);
  return DB_OK;
}

int32_t PhysicalTable::Clear() {
  if (txn_ != Txn::None) return DB_WRONG_STATE;
  if (buffers_.File().WriteFailed()) return DB_WRITE_FAILED;
  int32_t rc = DB_OK;
  for (PageRef* page : {&read_, &first_, &last_}) {
    const int32_t released = buffers_.ReleaseDataPage(*page);
    if (rc == DB_OK) rc = released;
  }
  count_ = -1;
  if (rc != DB_OK) return rc;
  uint8_t* main = nullptr;
  rc = buffers_.GetMainPage(mainPage_, &main);
  if (rc != DB_OK) return rc;
  const uint32_t inUse = High16(MainWork(main));
  if (inUse == 0) {
    buffers_.ReleaseMainPage(mainPage_);
    count_ = 0;
    return DB_OK;
  }
  // One write of the MAIN page empties the table; the MIDL pages' own
  // counts are reset after it and are overwritten on reuse anyway.
  const uint32_t savedWork = MainWork(main);
  Store32(main + main_page::kWorkAt, MakeWord(0, Low16(savedWork)));
  rc = WriteMainPage();
  if (rc != DB_OK) {
    Store32(main + main_page::kWorkAt, savedWork);
    buffers_.ReleaseMainPage(mainPage_);
    return rc;
  }
  count_ = 0;
  for (uint32_t p = inUse; p-- > 0 && rc == DB_OK;) {
    PageRef midle;
    rc = LockMidle(MainRef(main, p), &midle);
    if (rc != DB_OK) break;
    Store32(midle.data + midle_page::kWorkAt, MakeWord(0, Low16(MidleWork(midle.data))));
    rc = buffers_.WriteMidlePage(midle);
    buffers_.ReleaseMidlePage(midle);
  }
  buffers_.ReleaseMainPage(mainPage_);
  return rc;
}

void PhysicalTable::Unpin() {
  if (!opened_) return;
  if (txn_ != Txn::None) Rollback();
  buffers_.ReleaseDataPage(first_);
  buffers_.ReleaseDataPage(last_);
  buffers_.ReleaseDataPage(read_);
}

}  // namespace dorrel
