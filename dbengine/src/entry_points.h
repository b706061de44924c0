// CreateDB and OpenDB over a storage environment, and the registry of the
// databases they handed out that have not yet been released for the last
// time. The exported functions use the host environment; tests pass their own.
// Thread-safety: safe for concurrent use (the registry has its own lock).
#pragma once

#include <cstdint>

#include "dorrel/dorrel.h"
#include "storage_env.h"

namespace dorrel {

int32_t CreateDatabase(StorageEnv& env, const char* pFile, int32_t MainPageSize, int32_t MidlePageSize,
                       int32_t DataPageSize, const DESC_TABLE* pDescTables, int32_t CountDescTables,
                       CDataBase** ppDataBase, PROGRESS_CALLBACK pCallback, intptr_t UserData);
int32_t OpenDatabase(StorageEnv& env, const char* pFile, int32_t Flags, int32_t* pWasOpen, CDataBase** ppDataBase);
// DB_BAD_ARGUMENT for a pointer that is not a registered database.
int32_t SetCommitFlush(CDataBase* pDataBase, int32_t FlushEveryCommit);
// Synchronous writes of a registered database so far; -1 for an unknown pointer.
int64_t SyncedWrites(CDataBase* pDataBase);

// Also builds the registry on first use: the library's load calls it first.
int32_t RegisteredDatabases();
// Destroys every registered database, whatever references are still held.
void ReleaseAllDatabases();

}  // namespace dorrel
