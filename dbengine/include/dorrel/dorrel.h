// The binary interface of Dorrel, the index database engine: an index
// database in one file, made of up to 512 tables of fixed-size records that
// grow at one end and shrink at the other.
//
// A client loads "Dorrel.dll" by name and binds CreateDB and OpenDB. Both hand
// out a reference-counted CDataBase; tables are opened through it and used
// through CLogicalTable. Every function answers 0 or a DB_ERROR code.
//
// Thread-safety: CreateDB and OpenDB may be called from any thread. One
// database and its tables must be used by one thread at a time; different
// databases may be used from different threads at once.
#pragma once

#include <cstdint>

// One table descriptor handed to CreateDB.
struct DESC_TABLE {
  int32_t CountMidlePages;   // MIDL pages reserved for the table (its capacity)
  uint32_t TypeRecordSize;   // high 16 bits: the client's type word; low 16 bits: record size in bytes
  const char* pName;         // NUL-terminated name or null; the first 31 characters are stored
};

// Progress report: Percent 0..100. A nonzero answer asks to cancel where the
// engine reads it (the operation then answers DB_CANCELLED).
using PROGRESS_CALLBACK = int32_t (*)(intptr_t UserData, int32_t Percent);

enum DB_ERROR : int32_t {
  DB_OK = 0,
  DB_NO_FILE = -1,
  DB_BAD_FLAGS = -2,
  DB_BAD_ARGUMENT = -3,
  DB_NO_MEMORY = -4,
  DB_WRONG_STATE = -5,
  DB_FREE_SPACE_QUERY = -6,
  DB_DISK_FULL = -7,
  DB_BAD_SECTOR_SIZE = -8,
  DB_TABLE_FULL = -9,
  DB_FOREIGN_MIDLE_PAGE = -10,
  DB_FILE_TOO_SMALL = -11,
  DB_BAD_HEADER = -12,
  DB_NO_MIDLE_BUFFER = -13,
  DB_NO_DATA_BUFFER = -14,
  DB_WRITE_FAILED = -15,
  DB_CREATE_FAILED = -16,
  DB_SIZE_FAILED = -17,
  DB_OPEN_FAILED = -18,
  DB_GROW_FAILED = -19,
  DB_SHRINK_FAILED = -20,
  DB_READ_FAILED = -21,
  DB_BAD_MIDLE_REF = -22,
  DB_RECORD_INDEX = -23,
  DB_BAD_DATA_REF = -24,
  DB_BAD_MIDLE_PAGE = -25,
  DB_MIDLE_TYPE = -26,
  DB_BAD_DATA_PAGE = -27,
  DB_DATA_TYPE = -28,
  DB_FOREIGN_DATA_PAGE = -29,
  DB_BAD_MAIN_PAGE = -30,
  DB_CANCELLED = -31,
};

// Check flags of a table open.
enum : int32_t {
  DB_CHECK_BAD_PAGE = 1,
  DB_CHECK_TRIMMED_FRONT = 2,
  DB_CHECK_TRIMMED_BACK = 4,
};

// One table: a FIFO of records. Records are read in place through pointers
// into the engine's page buffers and changed one at a time inside a
// transaction: BeginAppend(1), Append(record, 1), Commit; or
// BeginDeleteFirst(1), DeleteFirst(1), Commit; Rollback undoes the change.
class CLogicalTable {
 public:
  // The new reference count; DB_BAD_ARGUMENT for a release beyond the references handed out.
  virtual int32_t Release() = 0;
  virtual int32_t Clear() = 0;
  virtual int32_t GetType(int32_t* pType) = 0;
  virtual int32_t GetRecordSize(int32_t* pRecordSize) = 0;
  virtual int32_t GetCapacity(int32_t* pCapacity) = 0;
  virtual int32_t GetCount(int32_t* pCount) = 0;
  virtual int32_t GetFirst(void** ppRecord) = 0;
  virtual int32_t UpdateFirst(const void* pRecord) = 0;
  virtual int32_t GetLast(void** ppRecord) = 0;
  virtual int32_t UpdateLast(const void* pRecord) = 0;
  // The record IdxRecord (0 = oldest) and how many records follow it on its page (at least 1).
  virtual int32_t GetRecords(int32_t IdxRecord, void** ppRecords, int32_t* pCountRecords) = 0;
  virtual int32_t BeginAppend(int32_t Count) = 0;
  virtual int32_t Append(const void* pRecord, int32_t Count) = 0;
  virtual int32_t BeginDeleteFirst(int32_t Count) = 0;
  virtual int32_t DeleteFirst(int32_t Count) = 0;
  virtual int32_t Commit() = 0;
  virtual int32_t Rollback() = 0;

 protected:
  virtual ~CLogicalTable() = default;
};

class CDataBase {
 public:
  // The new reference count; the database is closed and destroyed at 0.
  virtual int32_t Release() = 0;
  virtual int32_t GetInfo(int32_t* pVersion, int32_t* pMaxTables, int32_t* pCountParams, int32_t* pNameSize) = 0;
  virtual int32_t SetParam(uint32_t Index, int32_t Value) = 0;
  virtual int32_t GetParam(uint32_t Index, int32_t* pValue) = 0;
  virtual int32_t OpenTable(int32_t IdxTable, int32_t Reserved, int32_t* pCheckFlags, CLogicalTable** ppTable) = 0;
  virtual int32_t SetTableName(uint32_t IdxTable, const char* pName, int32_t Length) = 0;
  virtual int32_t GetTableName(uint32_t IdxTable, char* pName, int32_t Length) = 0;
  virtual int32_t Reserved(int32_t Value) = 0;
  virtual int32_t GetLastOSError(int32_t* pError) = 0;
  virtual int32_t ClearLastOSError() = 0;
  virtual int32_t SetCallback(PROGRESS_CALLBACK pCallback, intptr_t UserData) = 0;

 protected:
  virtual ~CDataBase() = default;
};

// Exported functions, bound by name.
using CreateDBFunction = int32_t (*)(const char* pFile, int32_t MainPageSize, int32_t MidlePageSize,
                                     int32_t DataPageSize, const DESC_TABLE* pDescTables, int32_t CountDescTables,
                                     CDataBase** ppDataBase, PROGRESS_CALLBACK pCallback, intptr_t UserData);
using OpenDBFunction = int32_t (*)(const char* pFile, int32_t Flags, int32_t* pWasOpen, CDataBase** ppDataBase);
// Engine option, per database: 1 writes the changed DATA page at every
// commit (each commit durable when it returns), 0 (the default) defers
// DATA page writes to every 32nd change of a page or to its release.
using SetCommitFlushFunction = int32_t (*)(CDataBase* pDataBase, int32_t FlushEveryCommit);
