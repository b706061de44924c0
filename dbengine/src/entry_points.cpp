/*
 * Creates or opens a database, hands it to the client as a CDataBase pointer and keeps it in a
 * locked registry until its last release. CreateDatabase and OpenDatabase follow the same path:
 * build the object, run its Create or Open, register it, and on failure drop the one reference it
 * was born with. The later calls look the client's pointer up in that registry before they use it.
 * ReleaseAllDatabases empties the registry, whatever references remain.
 */
#include "entry_points.h"

#include <algorithm>
#include <new>
#include <vector>

#include "database.h"
#include "diagnostics.h"
#include "page_layout.h"
#include "platform/threads.h"

namespace dorrel {

namespace {

// The lock guards the list. An entry is a plain pointer that holds no reference, so it has to
// leave the list when its database is destroyed.
struct Registry {
  platform::CriticalSection lock;
  std::vector<Database*> databases;
};

// Built by the library's load before anything else, so it is destroyed
// only after the unload has drained it.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

void Unregister(Database* database) {
  Registry& registry = TheRegistry();
  platform::CriticalSectionLock hold(registry.lock);
  auto it = std::find(registry.databases.begin(), registry.databases.end(), database);
  DORREL_CHECK(it != registry.databases.end(), "dorrel");
  if (it != registry.databases.end()) registry.databases.erase(it);
}

// Hands out a database whose creation or opening succeeded; DB_NO_MEMORY
// (and the database destroyed) when the registry cannot take it.
int32_t Register(Database* database, CDataBase** ppDataBase) {
  Registry& registry = TheRegistry();
  {
    platform::CriticalSectionLock hold(registry.lock);
    try {
      registry.databases.push_back(database);
    } catch (const std::bad_alloc&) {
      // Null marks the failure in this local copy only; the caller still has its own pointer and
      // gives the reference back.
      database = nullptr;
    }
  }
  if (!database) return DB_NO_MEMORY;
  // Set only once the entry exists, so a database that failed to register is destroyed without
  // Unregister looking for it.
  database->SetOnDestroy(Unregister);
  *ppDataBase = database;
  return DB_OK;
}

Database* Find(CDataBase* pointer) {
  Registry& registry = TheRegistry();
  platform::CriticalSectionLock hold(registry.lock);
  for (Database* database : registry.databases) {
    // Compares addresses only and never dereferences the client's pointer, so an unknown or null
    // one simply yields null.
    if (static_cast<CDataBase*>(database) == pointer) return database;
  }
  return nullptr;
}

}  // namespace

int32_t CreateDatabase(StorageEnv& env, const char* pFile, int32_t MainPageSize, int32_t MidlePageSize,
                       int32_t DataPageSize, const DESC_TABLE* pDescTables, int32_t CountDescTables,
                       CDataBase** ppDataBase, PROGRESS_CALLBACK pCallback, intptr_t UserData) {
  // A refused argument returns before *ppDataBase is touched and before any progress call; every
  // later failure leaves *ppDataBase null.
  if (!pFile || MainPageSize <= 0 || MidlePageSize <= 0 || DataPageSize <= 0 || !pDescTables ||
      CountDescTables <= 0 || CountDescTables > kMaxTables || !ppDataBase) {
    return DB_BAD_ARGUMENT;
  }
  *ppDataBase = nullptr;
  Database* database = Database::New(env);
  if (!database) return DB_NO_MEMORY;
  database->SetCallback(pCallback, UserData);
  if (pCallback) pCallback(UserData, 0);
  int32_t rc = DB_NO_MEMORY;
  try {
    rc = database->Create(pFile, MainPageSize, MidlePageSize, DataPageSize, pDescTables, CountDescTables);
  } catch (const std::bad_alloc&) {
    rc = DB_NO_MEMORY;
  }
  // Progress 100 means the attempt has ended, not that it succeeded: it is sent after a failed
  // Create too, and before registration.
  if (pCallback) pCallback(UserData, 100);
  if (rc == DB_OK) rc = Register(database, ppDataBase);
  if (rc != DB_OK) database->Release();
  return rc;
}

int32_t OpenDatabase(StorageEnv& env, const char* pFile, int32_t Flags, int32_t* pWasOpen, CDataBase** ppDataBase) {
  if (!pFile || !ppDataBase) return DB_BAD_ARGUMENT;
  *ppDataBase = nullptr;
  Database* database = Database::New(env);
  if (!database) return DB_NO_MEMORY;
  int32_t rc = DB_NO_MEMORY;
  try {
    rc = database->Open(pFile, Flags, pWasOpen);
  } catch (const std::bad_alloc&) {
    rc = DB_NO_MEMORY;
  }
  if (rc == DB_OK) rc = Register(database, ppDataBase);
  // Covers a failed Open and a failed Register alike; the client never received the pointer, so
  // the reference must be dropped here.
  if (rc != DB_OK) database->Release();
  return rc;
}

int32_t SetCommitFlush(CDataBase* pDataBase, int32_t FlushEveryCommit) {
  Database* database = Find(pDataBase);
  if (!database) return DB_BAD_ARGUMENT;
  database->SetFlushEveryCommit(FlushEveryCommit != 0);
  return DB_OK;
}

int64_t SyncedWrites(CDataBase* pDataBase) {
  Database* database = Find(pDataBase);
  return database ? int64_t(database->SyncedWrites()) : -1;
}

int32_t RegisteredDatabases() {
  Registry& registry = TheRegistry();
  platform::CriticalSectionLock hold(registry.lock);
  return int32_t(registry.databases.size());
}

void ReleaseAllDatabases() {
  Registry& registry = TheRegistry();
  platform::CriticalSectionLock hold(registry.lock);
  while (!registry.databases.empty()) {
    Database* database = registry.databases.front();
    registry.databases.erase(registry.databases.begin());
    // The entry is already erased and the lock is held, so the last Release must not run
    // Unregister, which would take the lock again and miss the entry.
    database->SetOnDestroy(nullptr);
    // Gives back the references clients still hold, one per pass, until the count reaches zero.
    while (database->Release() > 0) {
    }
  }
}

}  // namespace dorrel
