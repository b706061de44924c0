#include "wrapped_engine.h"

#include "platform/files.h"
#include "platform/loader.h"

namespace wrapped_engine {
namespace {

platform::ModuleHandle realLibrary = nullptr;
CreateDBFunction realCreate = nullptr;
OpenDBFunction realOpen = nullptr;
EngineChanges changes;

// Forwards every operation to the engine's database, changing what the test asks for.
class WrappedDataBase final : public CDataBase {
 public:
  explicit WrappedDataBase(CDataBase* real) : real_(real) {}

  int32_t Release() override {
    const int32_t count = real_->Release();
    if (count == 0) delete this;
    return count;
  }
  int32_t GetInfo(int32_t* version, int32_t* maxTables, int32_t* countParams, int32_t* nameSize) override {
    const int32_t result = real_->GetInfo(version, maxTables, countParams, nameSize);
    if (result == DB_OK && changes.version) *version = *changes.version;
    return result;
  }
  int32_t SetParam(uint32_t index, int32_t value) override { return real_->SetParam(index, value); }
  int32_t GetParam(uint32_t index, int32_t* value) override { return real_->GetParam(index, value); }
  int32_t OpenTable(int32_t index, int32_t reserved, int32_t* checkFlags, CLogicalTable** table) override {
    const int32_t result = real_->OpenTable(index, reserved, checkFlags, table);
    const auto extra = changes.checkFlags.find(index);
    if (result == DB_OK && extra != changes.checkFlags.end()) *checkFlags |= extra->second;
    return result;
  }
  int32_t SetTableName(uint32_t index, const char* name, int32_t length) override {
    return real_->SetTableName(index, name, length);
  }
  int32_t GetTableName(uint32_t index, char* name, int32_t length) override {
    return real_->GetTableName(index, name, length);
  }
  int32_t Reserved(int32_t value) override { return real_->Reserved(value); }
  int32_t GetLastOSError(int32_t* error) override { return real_->GetLastOSError(error); }
  int32_t ClearLastOSError() override { return real_->ClearLastOSError(); }
  int32_t SetCallback(PROGRESS_CALLBACK callback, intptr_t userData) override {
    return real_->SetCallback(callback, userData);
  }

 private:
  CDataBase* real_;
};

int32_t WrappedCreateDB(const char* file, int32_t mainPage, int32_t midlePage, int32_t dataPage,
                        const DESC_TABLE* tables, int32_t count, CDataBase** database, PROGRESS_CALLBACK callback,
                        intptr_t userData) {
  if (changes.create) {
    *database = nullptr;
    return changes.create(file);
  }
  CDataBase* real = nullptr;
  const int32_t result = realCreate(file, mainPage, midlePage, dataPage, tables, count, &real, callback, userData);
  *database = real != nullptr ? new WrappedDataBase(real) : nullptr;
  return result;
}

int32_t WrappedOpenDB(const char* file, int32_t flags, int32_t* wasOpen, CDataBase** database) {
  CDataBase* real = nullptr;
  const int32_t result = realOpen(file, flags, wasOpen, &real);
  *database = real != nullptr ? new WrappedDataBase(real) : nullptr;
  return result;
}

}  // namespace

bool Install() {
  changes = {};
  // A host file name is not taken for the fake's Windows name.
  realLibrary = platform::LoadLibrary(platform::ProgramFolder() + "/libDorrel.so");
  if (realLibrary == nullptr) return false;
  realCreate = platform::GetProc<CreateDBFunction>(realLibrary, "CreateDB");
  realOpen = platform::GetProc<OpenDBFunction>(realLibrary, "OpenDB");
  platform::fake_modules::Register("Dorrel.dll", {{"CreateDB", reinterpret_cast<void*>(&WrappedCreateDB)},
                                                  {"OpenDB", reinterpret_cast<void*>(&WrappedOpenDB)}});
  return realCreate != nullptr && realOpen != nullptr;
}

void Uninstall() {
  platform::fake_modules::Remove("Dorrel.dll");
  if (realLibrary != nullptr) platform::FreeLibrary(realLibrary);
  realLibrary = nullptr;
  realCreate = nullptr;
  realOpen = nullptr;
}

EngineChanges& Changes() { return changes; }
CreateDBFunction RealCreateDB() { return realCreate; }
OpenDBFunction RealOpenDB() { return realOpen; }

}  // namespace wrapped_engine
