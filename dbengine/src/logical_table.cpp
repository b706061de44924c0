/*
 * Checks the client's arguments for one table and passes the work to the physical table, whose
 * result code goes back unchanged. Bad arguments are refused with DB_BAD_ARGUMENT before the
 * physical table is reached. Releasing the table also releases a reference on its database, so the
 * two lifetimes are tied together.
 */
#include "logical_table.h"

#include "database.h"

namespace dorrel {

LogicalTable::LogicalTable(Database& database, BufferManager& buffers, const bool& flushEveryCommit)
    : database_(database), physical_(buffers, flushEveryCommit) {}

int32_t LogicalTable::Release() {
  // The cache's own reference is never a client's to give back.
  if (references_ <= 1) return DB_BAD_ARGUMENT;
  // The count includes the cache's reference: with one client it is 2, and that client's Release
  // returns 1, not 0. At that point no client is left and the table's pages are unpinned.
  const int32_t left = --references_;
  if (left == 1) physical_.Unpin();
  // May destroy the database and this object with it.
  database_.Release();
  // Returns the local copy because the members may already be gone.
  return left;
}

int32_t LogicalTable::Clear() { return physical_.Clear(); }

int32_t LogicalTable::GetType(int32_t* pType) {
  if (!pType) return DB_BAD_ARGUMENT;
  *pType = physical_.TypeWord();
  return DB_OK;
}

int32_t LogicalTable::GetRecordSize(int32_t* pRecordSize) {
  if (!pRecordSize) return DB_BAD_ARGUMENT;
  *pRecordSize = physical_.RecordSize();
  return DB_OK;
}

int32_t LogicalTable::GetCapacity(int32_t* pCapacity) {
  if (!pCapacity) return DB_BAD_ARGUMENT;
  *pCapacity = physical_.Capacity();
  return DB_OK;
}

int32_t LogicalTable::GetCount(int32_t* pCount) {
  if (!pCount) return DB_BAD_ARGUMENT;
  return physical_.GetCount(pCount);
}

int32_t LogicalTable::GetFirst(void** ppRecord) {
  if (!ppRecord) return DB_BAD_ARGUMENT;
  // Starts as null, so *ppRecord becomes null unless the physical table supplies a record.
  uint8_t* record = nullptr;
  const int32_t rc = physical_.GetFirst(&record);
  *ppRecord = record;
  return rc;
}

int32_t LogicalTable::UpdateFirst(const void* pRecord) {
  if (!pRecord) return DB_BAD_ARGUMENT;
  return physical_.UpdateFirst(pRecord);
}

int32_t LogicalTable::GetLast(void** ppRecord) {
  if (!ppRecord) return DB_BAD_ARGUMENT;
  uint8_t* record = nullptr;
  const int32_t rc = physical_.GetLast(&record);
  *ppRecord = record;
  return rc;
}

int32_t LogicalTable::UpdateLast(const void* pRecord) {
  if (!pRecord) return DB_BAD_ARGUMENT;
  return physical_.UpdateLast(pRecord);
}

int32_t LogicalTable::GetRecords(int32_t IdxRecord, void** ppRecords, int32_t* pCountRecords) {
  // Only a negative index is refused here; one past the end is left to the physical table, which
  // also receives pCountRecords directly.
  if (IdxRecord < 0 || !ppRecords || !pCountRecords) return DB_BAD_ARGUMENT;
  uint8_t* records = nullptr;
  const int32_t rc = physical_.GetRecords(IdxRecord, &records, pCountRecords);
  *ppRecords = records;
  return rc;
}

int32_t LogicalTable::BeginAppend(int32_t Count) {
  // Records are appended and deleted one at a time, so a Count of 0 or 2 is refused here and in
  // the three calls below.
  if (Count != 1) return DB_BAD_ARGUMENT;
  return physical_.BeginAppend();
}

int32_t LogicalTable::Append(const void* pRecord, int32_t Count) {
  if (!pRecord || Count != 1) return DB_BAD_ARGUMENT;
  return physical_.AppendRecord(pRecord);
}

int32_t LogicalTable::BeginDeleteFirst(int32_t Count) {
  if (Count != 1) return DB_BAD_ARGUMENT;
  return physical_.BeginDeleteFirst();
}

int32_t LogicalTable::DeleteFirst(int32_t Count) {
  if (Count != 1) return DB_BAD_ARGUMENT;
  return physical_.DeleteFirstRecord();
}

int32_t LogicalTable::Commit() { return physical_.Commit(); }

int32_t LogicalTable::Rollback() { return physical_.Rollback(); }

}  // namespace dorrel
