/*
 * Stands between the code under test and the real engine by registering its own CreateDB and
 * OpenDB under the engine's library name. These hand out a wrapped database, whose OpenTable in
 * turn hands out wrapped tables, so later calls pass through here as well. The wrappers consult
 * one shared set of changes at the moment of each call, which lets a test alter the answers while
 * a database is open. Install has to run before a database is opened through the fake, and
 * Uninstall after the last wrapped object is released.
 */
#include "wrapped_engine.h"

#include <atomic>

#include "platform/files.h"
#include "platform/loader.h"

namespace wrapped_engine {
namespace {

platform::ModuleHandle realLibrary = nullptr;
CreateDBFunction realCreate = nullptr;
OpenDBFunction realOpen = nullptr;
// A plain object without a lock: alter it only while no other thread is inside an engine call.
EngineChanges changes;
// Counted on the disk thread, read by the test.
std::atomic<int> opens{0};

// One client reference to an engine table, forwarding every call.
class WrappedTable final : public CLogicalTable {
 public:
  WrappedTable(CLogicalTable* real, int32_t index) : real_(real), index_(index) {}

  int32_t Release() override {
    // An intercepted Release returns before the engine's reference is given up and before the
    // delete, so this wrapper stays usable.
    if (auto answer = Intercept("Release")) return *answer;
    const int32_t count = real_->Release();
    // Deleted whatever count the engine returns, since every successful hand-out by OpenTable
    // creates its own wrapper. No member may be touched after this.
    delete this;
    return count;
  }
  int32_t Clear() override { return Changing("Clear", [&] { return real_->Clear(); }); }
  int32_t GetType(int32_t* type) override { return real_->GetType(type); }
  int32_t GetRecordSize(int32_t* size) override { return real_->GetRecordSize(size); }
  int32_t GetCapacity(int32_t* capacity) override {
    const int32_t result = real_->GetCapacity(capacity);
    const auto smaller = changes.capacity.find(index_);
    // Replaced only after the engine succeeded, so a real error still reaches the caller with its
    // output as the engine left it.
    if (result == DB_OK && smaller != changes.capacity.end()) *capacity = smaller->second;
    return result;
  }
  int32_t GetCount(int32_t* count) override { return Reading([&] { return real_->GetCount(count); }); }
  int32_t GetFirst(void** record) override { return Reading([&] { return real_->GetFirst(record); }); }
  int32_t UpdateFirst(const void* record) override {
    return Changing("UpdateFirst", [&] { return real_->UpdateFirst(record); });
  }
  int32_t GetLast(void** record) override { return Reading([&] { return real_->GetLast(record); }); }
  int32_t UpdateLast(const void* record) override {
    return Changing("UpdateLast", [&] { return real_->UpdateLast(record); });
  }
  int32_t GetRecords(int32_t index, void** records, int32_t* count) override {
    return Reading([&] { return real_->GetRecords(index, records, count); });
  }
  int32_t BeginAppend(int32_t count) override {
    return Changing("BeginAppend", [&] { return real_->BeginAppend(count); });
  }
  int32_t Append(const void* record, int32_t count) override {
    return Changing("Append", [&] { return real_->Append(record, count); });
  }
  int32_t BeginDeleteFirst(int32_t count) override {
    return Changing("BeginDeleteFirst", [&] { return real_->BeginDeleteFirst(count); });
  }
  int32_t DeleteFirst(int32_t count) override {
    return Changing("DeleteFirst", [&] { return real_->DeleteFirst(count); });
  }
  int32_t Commit() override { return Changing("Commit", [&] { return real_->Commit(); }); }
  int32_t Rollback() override { return Changing("Rollback", [&] { return real_->Rollback(); }); }

 private:
  // No value means the call goes on to the engine. Callers test for the presence of an answer, not
  // its value, so an answer of 0 also replaces the call.
  std::optional<int32_t> Intercept(const char* call) {
    if (!changes.beforeTableChange) return std::nullopt;
    return changes.beforeTableChange(index_, call);
  }
  // A listed failure is returned without calling the engine, so the caller's output arguments stay
  // as they were.
  template <class Call>
  int32_t Reading(Call forward) {
    const auto failure = changes.readFailures.find(index_);
    return failure != changes.readFailures.end() ? failure->second : forward();
  }
  // The hook runs before the engine sees the call: a copy of the file taken at "Commit" shows it
  // as it was before that commit.
  template <class Call>
  int32_t Changing(const char* call, Call forward) {
    if (auto answer = Intercept(call)) return *answer;
    return forward();
  }

  CLogicalTable* real_;
  int32_t index_;
};

// Forwards every operation to the engine's database, changing what the test asks for.
class WrappedDataBase final : public CDataBase {
 public:
  explicit WrappedDataBase(CDataBase* real) : real_(real) {}

  int32_t Release() override {
    const int32_t count = real_->Release();
    // Unlike a table's wrapper, this one lives until the engine reports that no reference is left,
    // so an earlier Release leaves it valid for the remaining holders.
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
    // Received in a local so that the engine's own pointer never reaches the caller. If it stays
    // null, the caller gets null and no wrapper is made.
    CLogicalTable* real = nullptr;
    const int32_t result = real_->OpenTable(index, reserved, checkFlags, &real);
    const auto extra = changes.checkFlags.find(index);
    // Added to the engine's flags, not put in their place: 1 from the engine and 4 from the test
    // give 5. The result itself stays DB_OK.
    if (result == DB_OK && extra != changes.checkFlags.end()) *checkFlags |= extra->second;
    *table = real != nullptr ? new WrappedTable(real, index) : nullptr;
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
  // Counted before the test's answer is considered, so replaced and failing calls count too.
  ++opens;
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
  ++opens;
  // A replaced open gives no database whatever code it returns, and wasOpen is left unwritten.
  if (changes.open) {
    *database = nullptr;
    return changes.open(file);
  }
  CDataBase* real = nullptr;
  const int32_t result = realOpen(file, flags, wasOpen, &real);
  *database = real != nullptr ? new WrappedDataBase(real) : nullptr;
  return result;
}

}  // namespace

bool Install() {
  // Reset first, so that nothing set by an earlier test carries over, even when loading then
  // fails.
  changes = {};
  opens = 0;
  // A host file name is not taken for the fake's Windows name.
  realLibrary = platform::LoadLibrary(platform::ProgramFolder() + "/libDorrel.so");
  if (realLibrary == nullptr) return false;
  realCreate = platform::GetProc<CreateDBFunction>(realLibrary, "CreateDB");
  realOpen = platform::GetProc<OpenDBFunction>(realLibrary, "OpenDB");
  // The casts drop the function types, so both wrappers must keep exactly the signatures of
  // CreateDBFunction and OpenDBFunction.
  platform::fake_modules::Register("Dorrel.dll", {{"CreateDB", reinterpret_cast<void*>(&WrappedCreateDB)},
                                                  {"OpenDB", reinterpret_cast<void*>(&WrappedOpenDB)}});
  // False at this point, for a missing entry point, still leaves the library loaded and the fake
  // registered; Uninstall undoes both.
  return realCreate != nullptr && realOpen != nullptr;
}

void Uninstall() {
  // The fake goes first, so that it cannot be looked up any more once the real entry points behind
  // it are cleared.
  platform::fake_modules::Remove("Dorrel.dll");
  if (realLibrary != nullptr) platform::FreeLibrary(realLibrary);
  realLibrary = nullptr;
  realCreate = nullptr;
  realOpen = nullptr;
}

EngineChanges& Changes() { return changes; }
int Opens() { return opens; }
// Calls through these pointers bypass the wrappers: they are not counted and no change applies.
// Null before Install and after Uninstall.
CreateDBFunction RealCreateDB() { return realCreate; }
OpenDBFunction RealOpenDB() { return realOpen; }

}  // namespace wrapped_engine
