// dorrel_fifo_bench [folder] [steps]: one append and one delete-first per
// step, one record per transaction, on the file system of folder. Prints
// operations per second and synchronous writes per operation for each
// engine (counted in this process, whichever library makes them), and the open time of a database of 362 tables holding 1,000,000
// records.
#include <fcntl.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dorrel/dorrel.h"
#include "sync_call_counter.h"

extern "C" {
int32_t CreateDB(const char*, int32_t, int32_t, int32_t, const DESC_TABLE*, int32_t, CDataBase**, PROGRESS_CALLBACK,
                 intptr_t);
int32_t OpenDB(const char*, int32_t, int32_t*, CDataBase**);
int32_t SetCommitFlush(CDataBase*, int32_t);
int64_t GetSyncedWrites(CDataBase*);
}

namespace {

using Clock = std::chrono::steady_clock;

// One run of a benchmark loop: its time and the synchronous writes made during it.
class Measurement {
 public:
  Measurement() : start_(Clock::now()), writesBefore_(bench::SynchronousWritesSoFar()) {}
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
  uint64_t Writes() const { return bench::SynchronousWritesSoFar() - writesBefore_; }

 private:
  Clock::time_point start_;
  uint64_t writesBefore_;
};

void Report(const char* name, long ops, const Measurement& run, const char* note = "") {
  const double seconds = run.Seconds();
  std::printf("%-28s %10.0f ops/s   sync writes/op: %.3f%s\n", name, ops / seconds, double(run.Writes()) / ops, note);
}

std::vector<DESC_TABLE> CatalogueTables() {
  std::vector<DESC_TABLE> tables(362, DESC_TABLE{504, 0x00010010, nullptr});
  for (int c = 0; c < 120; ++c) {
    tables[size_t(c * 3 + 1)] = DESC_TABLE{1, 0x00020008, nullptr};
    tables[size_t(c * 3 + 2)] = DESC_TABLE{1, 0x00030020, nullptr};
  }
  return tables;
}

bool AppendRecord(CLogicalTable* table, uint32_t value) {
  uint8_t record[16] = {};
  std::memcpy(record, &value, 4);
  return table->BeginAppend(1) == 0 && table->Append(record, 1) == 0 && table->Commit() == 0;
}

bool DeleteRecord(CLogicalTable* table) {
  return table->BeginDeleteFirst(1) == 0 && table->DeleteFirst(1) == 0 && table->Commit() == 0;
}

void BenchDorrel(const std::string& folder, long steps, bool flush) {
  const std::string path = folder + (flush ? "/bench-flush.kdb" : "/bench-deferred.kdb");
  unlink(path.c_str());
  const auto tables = CatalogueTables();
  CDataBase* db = nullptr;
  if (CreateDB(path.c_str(), 1024, 512, 4096, tables.data(), 362, &db, nullptr, 0) != 0) {
    std::printf("dorrel: create failed\n");
    return;
  }
  SetCommitFlush(db, flush ? 1 : 0);
  CLogicalTable* table = nullptr;
  int32_t flags = 0;
  db->OpenTable(0, 0, &flags, &table);
  for (uint32_t i = 0; i < 1000; ++i) AppendRecord(table, i);
  const int64_t engineBefore = GetSyncedWrites(db);
  const Measurement run;
  for (long i = 0; i < steps; ++i) {
    AppendRecord(table, uint32_t(1000 + i));
    DeleteRecord(table);
  }
  const int64_t engineWrites = GetSyncedWrites(db) - engineBefore;
  // The engine's own count must agree with what the process was seen to do.
  const std::string note = uint64_t(engineWrites) == run.Writes()
                               ? std::string(" (engine's count agrees)")
                               : " (engine counted " + std::to_string(engineWrites) + ")";
  Report(flush ? "dorrel flush-per-commit" : "dorrel deferred", steps * 2, run, note.c_str());
  table->Release();
  db->Release();
  unlink(path.c_str());
}

void BenchSqlite(const std::string& folder, long steps, const char* synchronous) {
  const std::string path = folder + "/bench.sqlite";
  unlink(path.c_str());
  unlink((path + "-wal").c_str());
  unlink((path + "-shm").c_str());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE fifo(id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO fifo(data) VALUES(?)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "DELETE FROM fifo WHERE id = (SELECT min(id) FROM fifo)", -1, &remove, nullptr);
  const uint8_t record[16] = {};
  auto add = [&] {
    sqlite3_bind_blob(insert, 1, record, 16, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  };
  for (int i = 0; i < 1000; ++i) add();
  const Measurement run;
  for (long i = 0; i < steps; ++i) {
    add();
    sqlite3_step(remove);
    sqlite3_reset(remove);
  }
  Report((std::string("sqlite WAL ") + synchronous).c_str(), steps * 2, run);
  sqlite3_finalize(insert);
  sqlite3_finalize(remove);
  sqlite3_close(db);
  unlink(path.c_str());
  unlink((path + "-wal").c_str());
  unlink((path + "-shm").c_str());
}

void BenchLmdb(const std::string& folder, long steps) {
  const std::string path = folder + "/bench.lmdb";
  unlink(path.c_str());
  unlink((path + "-lock").c_str());
  MDB_env* env = nullptr;
  mdb_env_create(&env);
  mdb_env_set_mapsize(env, size_t(1) << 30);
  if (mdb_env_open(env, path.c_str(), MDB_NOSUBDIR, 0644) != 0) {
    std::printf("lmdb: open failed\n");
    mdb_env_close(env);
    return;
  }
  MDB_dbi dbi = 0;
  uint64_t head = 0;
  uint64_t tail = 0;
  uint8_t record[16] = {};
  auto add = [&] {
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi);
    uint64_t key = tail++;
    MDB_val k{sizeof key, &key};
    MDB_val v{sizeof record, record};
    mdb_put(txn, dbi, &k, &v, MDB_APPEND);
    mdb_txn_commit(txn);
  };
  auto removeFirst = [&] {
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env, nullptr, 0, &txn);
    uint64_t key = head++;
    MDB_val k{sizeof key, &key};
    mdb_del(txn, dbi, &k, nullptr);
    mdb_txn_commit(txn);
  };
  for (int i = 0; i < 1000; ++i) add();
  const Measurement run;
  for (long i = 0; i < steps; ++i) {
    add();
    removeFirst();
  }
  Report("lmdb default sync", steps * 2, run);
  mdb_env_close(env);
  unlink(path.c_str());
  unlink((path + "-lock").c_str());
}

void BenchFloor(const std::string& folder, long steps) {
  const std::string path = folder + "/bench.floor";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_DSYNC, 0644);
  if (fd < 0) return;
  std::vector<uint8_t> block(4096, 0x5A);
  const Measurement run;
  for (long i = 0; i < steps; ++i) {
    if (pwrite(fd, block.data(), block.size(), off_t(i % 256) * 4096) != 4096) break;
  }
  Report("floor: 4 KiB O_DSYNC write", steps, run);
  close(fd);
  unlink(path.c_str());
}

void BenchOpen(const std::string& folder) {
  const std::string path = folder + "/bench-open.kdb";
  unlink(path.c_str());
  const auto tables = CatalogueTables();
  CDataBase* db = nullptr;
  if (CreateDB(path.c_str(), 1024, 512, 4096, tables.data(), 362, &db, nullptr, 0) != 0) return;
  const long total = 1000000;
  int32_t flags = 0;
  for (int t = 0; t < 362; ++t) {
    CLogicalTable* table = nullptr;
    db->OpenTable(t, 0, &flags, &table);
    const long share = total / 362 + (t < total % 362 ? 1 : 0);
    for (long i = 0; i < share; ++i) AppendRecord(table, uint32_t(i));
    table->Release();
  }
  db->Release();
  const Measurement run;
  int32_t wasOpen = 0;
  if (OpenDB(path.c_str(), 0, &wasOpen, &db) != 0) return;
  for (int t = 0; t < 362; ++t) {
    CLogicalTable* table = nullptr;
    db->OpenTable(t, 0, &flags, &table);
    int32_t count = 0;
    table->GetCount(&count);
    table->Release();
  }
  std::printf("open of 362 tables, 1,000,000 records, with check: %.1f ms\n", run.Seconds() * 1000);
  db->Release();
  unlink(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The engine takes absolute paths only.
  const std::string folder = std::filesystem::absolute(argc > 1 ? argv[1] : ".").lexically_normal().string();
  const long steps = argc > 2 ? std::atol(argv[2]) : 2000;
  BenchDorrel(folder, steps, false);
  BenchDorrel(folder, steps, true);
  BenchSqlite(folder, steps, "NORMAL");
  BenchSqlite(folder, steps, "FULL");
  BenchLmdb(folder, steps);
  BenchFloor(folder, steps);
  BenchOpen(folder);
  return 0;
}
