/*
 * Loads a database library on demand and publishes two of its functions through atomics. A mutex
 * orders loading, freeing and pinning, while the Bound functions read without it and return null
 * when nothing is bound.
 */
#include "catalogue/database_library.h"

#include <atomic>
#include <mutex>

#include "platform/loader.h"

namespace korvane {
namespace {

std::mutex bindingLock;
platform::ModuleHandle library = nullptr;
std::atomic<CreateDBFunction> createDB{nullptr};
std::atomic<OpenDBFunction> openDB{nullptr};

}  // namespace

int32_t LoadDatabaseLibrary() {
  std::lock_guard hold(bindingLock);
  if (library == nullptr) {
    library = platform::LoadLibrary("Dorrel.dll");
    if (library == nullptr) return -1;
    createDB = platform::GetProc<CreateDBFunction>(library, "CreateDB");
    openDB = platform::GetProc<OpenDBFunction>(library, "OpenDB");
  }
  // If a function is missing the module stays loaded, so later calls return -1 again without
  // reloading until FreeDatabaseLibrary runs.
  return createDB.load() != nullptr && openDB.load() != nullptr ? 1 : -1;
}

int32_t FreeDatabaseLibrary() {
  std::lock_guard hold(bindingLock);
  // Cleared before the module is released, so a new caller cannot pick up an address in unloaded
  // code.
  createDB = nullptr;
  openDB = nullptr;
  if (library != nullptr) platform::FreeLibrary(library);
  library = nullptr;
  return 1;
}

bool PinDatabaseLibrary() {
  std::lock_guard hold(bindingLock);
  const OpenDBFunction open = openDB.load();
  return open != nullptr && platform::PinModuleOf(reinterpret_cast<const void*>(open));
}

CreateDBFunction BoundCreateDB() { return createDB.load(); }
OpenDBFunction BoundOpenDB() { return openDB.load(); }

}  // namespace korvane
