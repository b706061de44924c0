// Power loss at every write of a workload, with and without a torn last
// write: every image must open, report that it was open, and hold in each
// table a contiguous run of what was appended, with nothing lost that a
// flushed commit reported and nothing deleted coming back.
#include <gtest/gtest.h>

#include <random>

#include "entry_points.h"
#include "test_database.h"

namespace dorrel_test {
namespace {

constexpr const char* kCrashPath = "/db/crash.kdb";
constexpr int32_t kTables = 2;

struct Expectation {
  uint32_t attempted = 0;        // sequences handed to Append so far
  uint32_t committedAppends = 0; // appends whose commit returned 0
  uint32_t committedDeletes = 0; // records known removed (delete commits and clears)
  bool clearInDoubt = false;     // a Clear was cut short
  bool deleteInDoubt = false;    // a delete was cut short: it may or may not have landed
};

std::vector<uint8_t> CreateImage() {
  MemoryEnv env;
  std::vector<DESC_TABLE> tables = SmallTables(kTables, 3);
  CDataBase* db = nullptr;
  // DATA pages of four sectors, so a page write can tear.
  EXPECT_EQ(dorrel::CreateDatabase(env, kCrashPath, 512, 512, 2048, tables.data(), kTables, &db, nullptr, 0), 0);
  db->Release();
  return env.State(kCrashPath)->DurableImage();
}

// Runs the workload until it ends or the disk goes; returns what each
// table's callers were told.
std::vector<Expectation> RunWorkload(MemoryEnv& env, bool flush) {
  std::vector<Expectation> expect(kTables);
  CDataBase* db = nullptr;
  if (dorrel::OpenDatabase(env, kCrashPath, 0, nullptr, &db) != 0) return expect;
  dorrel::SetCommitFlush(db, flush);
  std::vector<CLogicalTable*> tables(kTables, nullptr);
  int32_t flags = 0;
  for (int32_t t = 0; t < kTables; ++t) db->OpenTable(t, 0, &flags, &tables[size_t(t)]);
  std::mt19937 random(11);
  std::vector<int32_t> counts(kTables, 0);
  for (int step = 0; step < 700 && !env.faults->crashed; ++step) {
    const int32_t t = int32_t(random() % kTables);
    Expectation& e = expect[size_t(t)];
    CLogicalTable* table = tables[size_t(t)];
    if (!table) break;
    const int op = int(random() % 100);
    if (op < 62) {
      const uint32_t sequence = e.attempted++;
      if (AppendOne(table, MakeRecord(t, sequence)) == 0) {
        e.committedAppends = sequence + 1;
        ++counts[size_t(t)];
      }
    } else if (op < 97) {
      if (counts[size_t(t)] > 0) {
        if (DeleteOne(table) == 0) {
          ++e.committedDeletes;
          --counts[size_t(t)];
        } else {
          e.deleteInDoubt = true;
        }
      }
    } else if (step == 300 || step == 520) {
      if (table->Clear() == 0) {
        e.committedDeletes = e.committedAppends;
        counts[size_t(t)] = 0;
      } else {
        e.clearInDoubt = true;
      }
    }
  }
  for (CLogicalTable* table : tables) {
    if (table) table->Release();
  }
  db->Release();
  return expect;
}

void CheckImage(const std::vector<uint8_t>& image, const std::vector<Expectation>& expect, bool flush,
                int32_t expectedWasOpen, const std::string& label) {
  MemoryEnv env;
  env.Put(kCrashPath, image);
  CDataBase* db = nullptr;
  int32_t wasOpen = -1;
  ASSERT_EQ(dorrel::OpenDatabase(env, kCrashPath, 0, &wasOpen, &db), 0) << label;
  EXPECT_EQ(wasOpen, expectedWasOpen) << label;
  for (int32_t t = 0; t < kTables; ++t) {
    CLogicalTable* table = nullptr;
    int32_t flags = 0;
    ASSERT_EQ(db->OpenTable(t, 0, &flags, &table), 0) << label << " table " << t;
    const TableContent content = ReadTable(table, t);
    ASSERT_EQ(content.code, 0) << label;
    ASSERT_TRUE(content.wellFormed) << label;
    const Expectation& e = expect[size_t(t)];
    for (size_t i = 1; i < content.sequences.size(); ++i) {
      ASSERT_EQ(content.sequences[i], content.sequences[i - 1] + 1) << label << " table " << t;
    }
    if (!content.sequences.empty()) {
      EXPECT_LT(content.sequences.back(), e.attempted) << label;
      if (flush) {
        EXPECT_GE(content.sequences.front(), e.committedDeletes) << label << " table " << t;
      }
    }
    if (flush && !e.clearInDoubt) {
      if (e.committedAppends > e.committedDeletes + (e.deleteInDoubt ? 1 : 0)) {
        ASSERT_FALSE(content.sequences.empty()) << label << " table " << t;
      }
      if (!content.sequences.empty()) {
        EXPECT_GE(content.sequences.back() + 1, e.committedAppends) << label << " table " << t;
      }
    }
    // The table keeps working after the repair.
    EXPECT_EQ(AppendOne(table, MakeRecord(t, e.attempted)), 0) << label;
    table->Release();
  }
  db->Release();
}

void CrashEverywhere(bool flush) {
  const std::vector<uint8_t> created = CreateImage();
  MemoryEnv dry;
  dry.Put(kCrashPath, created);
  RunWorkload(dry, flush);
  const uint64_t events = dry.faults->events;
  ASSERT_GT(events, 100u);
  for (uint64_t k = 1; k <= events; ++k) {
    for (int torn : {-1, 1, 2}) {
      MemoryEnv env;
      env.Put(kCrashPath, created);
      env.faults->crashAtEvent = k;
      if (torn > 0) env.faults->tornSectors = uint32_t(torn);
      const std::vector<Expectation> expect = RunWorkload(env, flush);
      ASSERT_TRUE(env.faults->crashed);
      // The first write is the open marker, the last one the clean marker
      // (one sector: a tear lands it whole).
      const bool openMarked = k > 1 || torn > 0;
      const bool closeLanded = k == events && torn > 0;
      CheckImage(env.State(kCrashPath)->DurableImage(), expect, flush, openMarked && !closeLanded ? 1 : 0,
                 "crash at " + std::to_string(k) + (torn > 0 ? " torn " + std::to_string(torn) : ""));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(DorrelCrash, EveryImageOpensWithContiguousTablesWhenEachCommitIsFlushed) { CrashEverywhere(true); }

TEST(DorrelCrash, EveryImageOpensWithContiguousTablesWithDeferredPageWrites) { CrashEverywhere(false); }

}  // namespace
}  // namespace dorrel_test
