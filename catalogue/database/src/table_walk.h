// Reading a table's records in place, one page batch at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dorrel/dorrel.h"

namespace korvane {

// Calls visit(const uint8_t* record, int32_t index) for records first ..
// first + count - 1 in order. Each pointer is valid only during its call.
// visit returns false to stop early. Returns 0 or the engine's error.
// REQUIRES: the table's record size is recordSize.
template <class Visit>
int32_t ForEachRecord(CLogicalTable& table, int32_t first, int32_t count, size_t recordSize, Visit visit) {
  const int32_t end = first + count;
  for (int32_t index = first; index < end;) {
    void* page = nullptr;
    int32_t onPage = 0;
    const int32_t result = table.GetRecords(index, &page, &onPage);
    if (result != DB_OK) return result;
    if (page == nullptr || onPage < 1) return DB_RECORD_INDEX;
    const auto* bytes = static_cast<const uint8_t*>(page);
    for (int32_t k = 0; k < onPage && index < end; ++k, ++index) {
      if (!visit(bytes + static_cast<size_t>(k) * recordSize, index)) return DB_OK;
    }
  }
  return DB_OK;
}

// The record at index, read in place into a record type with Read(const void*).
template <class Record>
int32_t ReadRecordAt(CLogicalTable& table, int32_t index, Record& record) {
  void* page = nullptr;
  int32_t onPage = 0;
  const int32_t result = table.GetRecords(index, &page, &onPage);
  if (result != DB_OK) return result;
  if (page == nullptr) return DB_RECORD_INDEX;
  record = Record::Read(page);
  return DB_OK;
}

// The first or the last record (end is &CLogicalTable::GetFirst or GetLast),
// read in place.
template <class Record>
int32_t ReadEnd(CLogicalTable& table, int32_t (CLogicalTable::*end)(void**), Record& record) {
  void* p = nullptr;
  const int32_t result = (table.*end)(&p);
  if (result != DB_OK) return result;
  if (p == nullptr) return DB_WRONG_STATE;
  record = Record::Read(p);
  return DB_OK;
}

template <class Record>
int32_t ReadFirst(CLogicalTable& table, Record& record) {
  return ReadEnd(table, &CLogicalTable::GetFirst, record);
}

template <class Record>
int32_t ReadLast(CLogicalTable& table, Record& record) {
  return ReadEnd(table, &CLogicalTable::GetLast, record);
}

// Appends one record in its own transaction; a failed append is rolled back.
template <class Record>
int32_t AppendRecord(CLogicalTable& table, const Record& record) {
  int32_t result = table.BeginAppend(1);
  if (result != DB_OK) return result;
  const auto bytes = record.Write();
  result = table.Append(bytes.data(), 1);
  if (result != DB_OK) {
    table.Rollback();
    return result;
  }
  return table.Commit();
}

// Deletes the oldest record in its own transaction; a failed delete is rolled back.
inline int32_t DeleteFirstRecord(CLogicalTable& table) {
  int32_t result = table.BeginDeleteFirst(1);
  if (result != DB_OK) return result;
  result = table.DeleteFirst(1);
  if (result != DB_OK) {
    table.Rollback();
    return result;
  }
  return table.Commit();
}

}  // namespace korvane
