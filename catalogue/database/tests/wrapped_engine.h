// The real index database engine (libDorrel.so beside the test) behind a
// fake "Dorrel.dll" whose answers a test may change: another format
// version, a create that finds its file already made, an open that answers
// otherwise, check flags on chosen
// table opens, a smaller table capacity, failing reads, and any changing
// table call answered in place of the engine (a failure, or a crash: the
// file copied as it stands at that call). Without changes every call goes
// through unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "dorrel/dorrel.h"

struct EngineChanges {
  // GetInfo answers this version.
  std::optional<int32_t> version;
  // CreateDB calls this with the path instead of creating.
  std::function<int32_t(const std::string& path)> create;
  // OpenDB calls this with the path instead of opening.
  std::function<int32_t(const std::string& path)> open;
  // OpenTable of these table indexes adds these check flags.
  std::map<int32_t, int32_t> checkFlags;
  // GetCapacity of these table indexes answers these capacities.
  std::map<int32_t, int32_t> capacity;
  // Reads of these table indexes (GetCount, GetFirst, GetLast, GetRecords) answer these errors.
  std::map<int32_t, int32_t> readFailures;
  // Called before every call on a table that changes it (BeginAppend,
  // Append, BeginDeleteFirst, DeleteFirst, Commit, Rollback, UpdateFirst,
  // UpdateLast, Clear, Release) with the table index and the call's name; a
  // value answers the call instead of the engine.
  std::function<std::optional<int32_t>(int32_t table, const std::string& call)> beforeTableChange;
};

namespace wrapped_engine {

// Loads the real engine and registers the fake; the catalogue's
// LoadDatabaseLibrary then binds the fake. True when the engine loaded.
bool Install();
void Uninstall();
// Cleared by Install and by every test's fixture.
EngineChanges& Changes();
// OpenDB and CreateDB calls since Install: each opens a database.
int Opens();
// The real entry points, for tests that build or inspect files directly.
CreateDBFunction RealCreateDB();
OpenDBFunction RealOpenDB();

}  // namespace wrapped_engine
