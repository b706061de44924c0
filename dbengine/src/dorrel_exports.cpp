// The exported functions of libDorrel.so and the library's load and unload:
// binding the outside diagnostics library from the host program's folder,
// and destroying at unload every database a client did not release.
#include <string>

#include "diagnostics.h"
#include "dorrel/dorrel.h"
#include "entry_points.h"
#include "platform/export.h"
#include "platform/files.h"
#include "platform/loader.h"

namespace {

using DiagOutputFunction = int32_t (*)(const char* format, ...);

class LibraryLifetime {
 public:
  LibraryLifetime() {
    // The registry is built first so that it outlives this object's destructor, which drains it.
    dorrel::RegisteredDatabases();
    try {
      trasset_ = platform::LoadLibrary(platform::ProgramFolder() + "/Trasset.dll");
    } catch (...) {
      trasset_ = nullptr;
    }
    if (trasset_) {
      dorrel::SetAssertSink(platform::GetProc<dorrel::AssertSink>(trasset_, "DiagAssertA"));
      output_ = platform::GetProc<DiagOutputFunction>(trasset_, "DiagOutputA");
    }
    if (output_) output_("%s", "Success Loading and Initialize Dorrel.dll \r\n");
  }

  ~LibraryLifetime() {
    dorrel::ReleaseAllDatabases();
    if (output_) output_("%s", "Free Library Dorrel.dll \r\n");
    dorrel::SetAssertSink(nullptr);
    output_ = nullptr;
    if (trasset_) platform::FreeLibrary(trasset_);
  }

  LibraryLifetime(const LibraryLifetime&) = delete;
  LibraryLifetime& operator=(const LibraryLifetime&) = delete;

 private:
  platform::ModuleHandle trasset_ = nullptr;
  DiagOutputFunction output_ = nullptr;
};

LibraryLifetime g_library;

}  // namespace

KORVANE_EXPORT int32_t CreateDB(const char* pFile, int32_t MainPageSize, int32_t MidlePageSize, int32_t DataPageSize,
                                const DESC_TABLE* pDescTables, int32_t CountDescTables, CDataBase** ppDataBase,
                                PROGRESS_CALLBACK pCallback, intptr_t UserData) {
  try {
    return dorrel::CreateDatabase(dorrel::HostStorageEnv(), pFile, MainPageSize, MidlePageSize, DataPageSize,
                                  pDescTables, CountDescTables, ppDataBase, pCallback, UserData);
  } catch (...) {
    return DB_NO_MEMORY;
  }
}

KORVANE_EXPORT int32_t OpenDB(const char* pFile, int32_t Flags, int32_t* pWasOpen, CDataBase** ppDataBase) {
  try {
    return dorrel::OpenDatabase(dorrel::HostStorageEnv(), pFile, Flags, pWasOpen, ppDataBase);
  } catch (...) {
    return DB_NO_MEMORY;
  }
}

KORVANE_EXPORT int32_t SetCommitFlush(CDataBase* pDataBase, int32_t FlushEveryCommit) {
  return dorrel::SetCommitFlush(pDataBase, FlushEveryCommit);
}

// Synchronous writes a database made so far (for measurements); -1 for an unknown database.
KORVANE_EXPORT int64_t GetSyncedWrites(CDataBase* pDataBase) { return dorrel::SyncedWrites(pDataBase); }
