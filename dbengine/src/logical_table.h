// The table object a client holds: CLogicalTable over one PhysicalTable.
// The database's table cache keeps the first reference; every reference
// handed to a client also holds one reference on the database.
// Thread-safety: REQUIRES external synchronization (one database, one thread).
#pragma once

#include "dorrel/dorrel.h"
#include "physical_table.h"

namespace dorrel {

class Database;

class LogicalTable final : public CLogicalTable {
 public:
  LogicalTable(Database& database, BufferManager& buffers, const bool& flushEveryCommit);
  ~LogicalTable() override = default;
  LogicalTable(const LogicalTable&) = delete;
  LogicalTable& operator=(const LogicalTable&) = delete;

  int32_t Open(int32_t* checkFlags, uint32_t index, intptr_t userData, PROGRESS_CALLBACK callback) {
    return physical_.Open(checkFlags, index, userData, callback);
  }
  // One more reference for a client.
  void AddClientReference() { ++references_; }
  void Unpin() { physical_.Unpin(); }

  int32_t Release() override;
  int32_t Clear() override;
  int32_t GetType(int32_t* pType) override;
  int32_t GetRecordSize(int32_t* pRecordSize) override;
  int32_t GetCapacity(int32_t* pCapacity) override;
  int32_t GetCount(int32_t* pCount) override;
  int32_t GetFirst(void** ppRecord) override;
  int32_t UpdateFirst(const void* pRecord) override;
  int32_t GetLast(void** ppRecord) override;
  int32_t UpdateLast(const void* pRecord) override;
  int32_t GetRecords(int32_t IdxRecord, void** ppRecords, int32_t* pCountRecords) override;
  int32_t BeginAppend(int32_t Count) override;
  int32_t Append(const void* pRecord, int32_t Count) override;
  int32_t BeginDeleteFirst(int32_t Count) override;
  int32_t DeleteFirst(int32_t Count) override;
  int32_t Commit() override;
  int32_t Rollback() override;

 private:
  Database& database_;
  PhysicalTable physical_;
  int32_t references_ = 1;
};

}  // namespace dorrel
