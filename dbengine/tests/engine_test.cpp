// Behaviour of the engine through its binary interface, on in-memory storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

#include "entry_points.h"
#include "test_database.h"

namespace dorrel_test {
namespace {

// Drives the engine through its database and table interface on in-memory storage and checks each
// answer against a known result. Tests create a small database, open it with Open, take a table
// with OpenTable, change it with AppendOne and DeleteOne or with explicit Begin, change, Commit or
// Rollback calls, and read it back. Crashes and failed writes are imitated by copying the durable
// image into a second storage or by failing a chosen write event. Tests release a table before its
// database and the database before the next open of the same file, because a file that is still
// open refuses a second open.
struct Opened {
  CDataBase* db = nullptr;
  int32_t code = 0;
  // Starts at -1, so an open that never writes the marker can be told from one that answers 0 or
  // 1.
  int32_t wasOpen = -1;
};

Opened Open(MemoryEnv& env, const char* path = kSmallDatabasePath) {
  Opened opened;
  opened.code = dorrel::OpenDatabase(env, path, 0, &opened.wasOpen, &opened.db);
  return opened;
}

// Both out values start at something a successful open should replace. A failure is only recorded
// here, not fatal, and the caller gets whatever pointer the engine left.
CLogicalTable* OpenTable(CDataBase* db, int32_t index, int32_t* flags = nullptr) {
  CLogicalTable* table = nullptr;
  int32_t checkFlags = -1;
  EXPECT_EQ(db->OpenTable(index, 0, &checkFlags, &table), 0);
  if (flags) *flags = checkFlags;
  return table;
}

// Compares the table with the model twice: the whole sequence through ReadTable, then both ends
// through GetFirst and GetLast, which a full read would not exercise. An ASSERT that fails in here
// leaves only this helper, so the calling test goes on.
void ExpectSame(CLogicalTable* table, int32_t index, const std::deque<uint32_t>& model) {
  const TableContent content = ReadTable(table, index);
  ASSERT_EQ(content.code, 0);
  ASSERT_TRUE(content.wellFormed);
  ASSERT_EQ(std::deque<uint32_t>(content.sequences.begin(), content.sequences.end()), model);
  void* record = nullptr;
  int32_t owner = 0;
  uint32_t sequence = 0;
  if (model.empty()) {
    // An empty table has no first record and answers a state error, so the checks of both ends
    // below apply only to a non-empty model.
    EXPECT_EQ(table->GetFirst(&record), DB_WRONG_STATE);
    return;
  }
  ASSERT_EQ(table->GetFirst(&record), 0);
  ASSERT_TRUE(ReadRecord(record, &owner, &sequence));
  EXPECT_EQ(sequence, model.front());
  ASSERT_EQ(table->GetLast(&record), 0);
  ASSERT_TRUE(ReadRecord(record, &owner, &sequence));
  EXPECT_EQ(sequence, model.back());
}

TEST(DorrelEngine, FollowsADequeThroughRandomChangesAndReopens) {
  // The same kind of walk runs without and with flushed commits, as both modes must give the same
  // visible content.
  for (bool flush : {false, true}) {
    MemoryEnv env;
    ASSERT_EQ(CreateSmall(env, SmallTables(2, 4)), 0);
    Opened opened = Open(env);
    ASSERT_EQ(opened.code, 0);
    dorrel::SetCommitFlush(opened.db, flush);
    CLogicalTable* table = OpenTable(opened.db, 1);
    int32_t capacity = 0;
    ASSERT_EQ(table->GetCapacity(&capacity), 0);
    // The tables are created with four MIDL pages, yet the capacity counts only three of them, so
    // one page's worth of references is not promised to callers.
    ASSERT_EQ(capacity, kRefsPerMidle * kRecordsPerPage * 3);
    std::deque<uint32_t> model;
    // Fixed seeds make each walk repeatable, and the two modes follow different walks.
    std::mt19937 random(flush ? 7 : 3);
    uint32_t next = 0;
    size_t largest = 0;
    for (int step = 0; step < 12000; ++step) {
      const int op = int(random() % 100);
      // Each cycle of 6000 steps grows for 4000 and shrinks for 2000. While growing, 80 of 100
      // draws append and 10 delete; while shrinking, 30 append and 60 delete. The table therefore
      // fills over several pages and then gives some of them back, twice in 12000 steps.
      const bool grow = step % 6000 < 4000;
      // At full capacity a draw meant for an append falls through to the delete branch, so the
      // walk never asks for more than the promised capacity. With an empty model, draws meant for
      // a delete fall through to the append that is rolled back.
      if (op < (grow ? 80 : 30) && int32_t(model.size()) < capacity) {
        ASSERT_EQ(AppendOne(table, MakeRecord(1, next)), 0);
        model.push_back(next++);
      } else if (op < 90 && !model.empty()) {
        ASSERT_EQ(DeleteOne(table), 0);
        model.pop_front();
      } else if (op < 94) {
        ASSERT_EQ(table->BeginAppend(1), 0);
        // The walk has 12000 steps, so next can never reach 999999. If a rolled back record stayed
        // in the table, it would stand out in the sequence.
        ASSERT_EQ(table->Append(MakeRecord(1, 999999).data(), 1), 0);
        ASSERT_EQ(table->Rollback(), 0);
      } else if (op < 97 && !model.empty()) {
        ASSERT_EQ(table->BeginDeleteFirst(1), 0);
        // The model is left alone here: after the rollback the oldest record must still be the
        // first one.
        ASSERT_EQ(table->DeleteFirst(1), 0);
        ASSERT_EQ(table->Rollback(), 0);
      } else if (op < 98) {
        // Draw 97 closes and reopens the database in the middle of the walk, as does any draw from
        // 94 on when the model is empty. The table goes first, then the database, whose 0 shows a
        // full close. Both pointers are replaced afterwards, since the old objects are no longer
        // ours to use.
        table->Release();
        ASSERT_EQ(opened.db->Release(), 0);
        opened = Open(env);
        ASSERT_EQ(opened.code, 0);
        EXPECT_EQ(opened.wasOpen, 0);
        // The flush mode was set on the database object just released, so the new one has to be
        // told again.
        dorrel::SetCommitFlush(opened.db, flush);
        table = OpenTable(opened.db, 1);
      } else if (op < 99 && step % 7 == 0) {
        ASSERT_EQ(table->Clear(), 0);
        model.clear();
      }
      // The count is compared after every step, the full content only every 500 steps, because
      // reading thousands of records each time would make the walk slow.
      int32_t count = -1;
      ASSERT_EQ(table->GetCount(&count), 0);
      ASSERT_EQ(count, int32_t(model.size()));
      largest = std::max(largest, model.size());
      if (step % 500 == 0) ExpectSame(table, 1, model);
    }
    ExpectSame(table, 1, model);
    EXPECT_GT(largest, size_t(kRefsPerMidle * kRecordsPerPage)) << "the walk spans several MIDL pages";
    table->Release();
    EXPECT_EQ(opened.db->Release(), 0);
  }
}

TEST(DorrelEngine, SteadyFifoReusesPagesAndTheFileStopsGrowing) {
  MemoryEnv env;
  ASSERT_EQ(CreateSmall(env, SmallTables(1, 3)), 0);
  Opened opened = Open(env);
  CLogicalTable* table = OpenTable(opened.db, 0);
  uint32_t next = 0;
  // These 500 records stay as a standing load, so the queue never runs empty and its two ends lie
  // on different pages.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(AppendOne(table, MakeRecord(0, next++)), 0);
  // Warm-up: the file may still grow while the first freed pages come into circulation. The size
  // is taken only after these 3000 rounds.
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(AppendOne(table, MakeRecord(0, next++)), 0);
    ASSERT_EQ(DeleteOne(table), 0);
  }
  const size_t size = env.State(kSmallDatabasePath)->data.size();
  // At 7 records a page, 6000 more records pass through some 857 pages. The size can stay the same
  // only if the pages freed by deletes serve the new appends.
  for (int i = 0; i < 6000; ++i) {
    ASSERT_EQ(AppendOne(table, MakeRecord(0, next++)), 0);
    ASSERT_EQ(DeleteOne(table), 0);
  }
  EXPECT_EQ(env.State(kSmallDatabasePath)->data.size(), size);
  table->Release();
  opened.db->Release();
}

TEST(DorrelEngine, TableFullComesOnlyPastCapacityWhateverTheRingPhase) {
  // The phase is the number of records appended and deleted again before filling, which moves the
  // start of the ring. With 7 records a page, 6 starts at the last slot of a page and 7 at the
  // first slot of the next one; 860 and 861 make the same pair 122 pages further on.
  for (int phase : {0, 1, 6, 7, 100, 860, 861, 1000}) {
    MemoryEnv env;
    ASSERT_EQ(CreateSmall(env, SmallTables(1, 3)), 0);
    Opened opened = Open(env);
    CLogicalTable* table = OpenTable(opened.db, 0);
    int32_t capacity = 0;
    table->GetCapacity(&capacity);
    uint32_t next = 0;
    for (int i = 0; i < phase; ++i) ASSERT_EQ(AppendOne(table, MakeRecord(0, next++)), 0);
    for (int i = 0; i < phase; ++i) ASSERT_EQ(DeleteOne(table), 0);
    int32_t rc = 0;
    // The table is empty again at this point, so this counts all records it holds when the first
    // append is refused.
    int32_t count = 0;
    while ((rc = AppendOne(table, MakeRecord(0, next++))) == 0) ++count;
    EXPECT_EQ(rc, DB_TABLE_FULL) << phase;
    // Capacity is a lower bound: depending on where the ring starts, a few more records may fit,
    // but never fewer.
    EXPECT_GE(count, capacity) << phase;
    table->Release();
    opened.db->Release();
  }
}

TEST(DorrelEngine, PagesAreFoundByIndexAcrossPageBoundaries) {
  MemoryEnv env;
  ASSERT_EQ(CreateSmall(env, SmallTables(1, 3)), 0);
  Opened opened = Open(env);
  CLogicalTable* table = OpenTable(opened.db, 0);
  for (uint32_t i = 0; i < 20; ++i) ASSERT_EQ(AppendOne(table, MakeRecord(0, i)), 0);
  // Sequences 4 to 19 remain, 16 records. The pages now hold 4 to 6, 7 to 13 and 14 to 19, and
  // index 0 means the oldest remaining record, sequence 4.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(DeleteOne(table), 0);
  // Oldest page holds 3 records (slots 4..6), then full pages of 7.
  void* records = nullptr;
  int32_t onPage = 0;
  ASSERT_EQ(table->GetRecords(0, &records, &onPage), 0);
  EXPECT_EQ(onPage, 3);
  // Index 3 is sequence 3 + 4 = 7, the first slot of the second page, so all 7 records of that
  // page are handed out.
  ASSERT_EQ(table->GetRecords(3, &records, &onPage), 0);
  EXPECT_EQ(onPage, 7);
  int32_t owner = 0;
  uint32_t sequence = 0;
  ASSERT_TRUE(ReadRecord(records, &owner, &sequence));
  EXPECT_EQ(sequence, 7u);
  // Index 15 is sequence 19, the last record. Its page holds six records, but the answer is 1: the
  // count runs from the asked index to the end of the page's records, not over the whole page.
  ASSERT_EQ(table->GetRecords(15, &records, &onPage), 0);
  EXPECT_EQ(onPage, 1);
  // With 16 records, index 16 is one past the end and gets its own code, while a negative index is
  // a bad argument.
  EXPECT_EQ(table->GetRecords(16, &records, &onPage), DB_RECORD_INDEX);
  EXPECT_EQ(table->GetRecords(-1, &records, &onPage), DB_BAD_ARGUMENT);
  table->Release();
  opened.db->Release();
}

TEST(DorrelEngine, RefusesCallsOutsideTheProtocol) {
  MemoryEnv env;
  ASSERT_EQ(CreateSmall(env, SmallTables(1, 2)), 0);
  Opened opened = Open(env);
  CLogicalTable* table = OpenTable(opened.db, 0);
  const auto record = MakeRecord(0, 1);
  void* first = nullptr;
  // Nothing has begun and the table is empty, so reading, changing and committing are all refused
  // as wrong state.
  EXPECT_EQ(table->GetFirst(&first), DB_WRONG_STATE);
  EXPECT_EQ(table->Append(record.data(), 1), DB_WRONG_STATE);
  EXPECT_EQ(table->DeleteFirst(1), DB_WRONG_STATE);
  EXPECT_EQ(table->Commit(), DB_WRONG_STATE);
  // A change covers exactly one record; a count of 2 is an argument error, not a state error.
  EXPECT_EQ(table->BeginAppend(2), DB_BAD_ARGUMENT);
  // Refused because there is no record to delete. The same call after BeginAppend below is refused
  // because another change is already open.
  EXPECT_EQ(table->BeginDeleteFirst(1), DB_WRONG_STATE);
  ASSERT_EQ(table->BeginAppend(1), 0);
  EXPECT_EQ(table->BeginDeleteFirst(1), DB_WRONG_STATE);
  EXPECT_EQ(table->Append(record.data(), 1), 0);
  // One begun change takes one Append. The refused second one does no harm to the first, which the
  // commit below still stores.
  EXPECT_EQ(table->Append(record.data(), 1), DB_WRONG_STATE);
  EXPECT_EQ(table->Clear(), DB_WRONG_STATE);
  EXPECT_EQ(table->Commit(), 0);
  // A commit without its record change commits nothing.
  ASSERT_EQ(table->BeginAppend(1), 0);
  EXPECT_EQ(table->Commit(), 0);
  int32_t count = 0;
  table->GetCount(&count);
  // Only the first of the two commits carried a record.
  EXPECT_EQ(count, 1);

  CLogicalTable* again = nullptr;
  int32_t flags = -1;
  // A second open of the same table hands out the same object with one more reference, not a copy.
  ASSERT_EQ(opened.db->OpenTable(0, 0, &flags, &again), 0);
  EXPECT_EQ(again, table);
  EXPECT_EQ(flags, 0);
  // Release answers the references left. Two client opens plus one reference that is not a
  // client's make 3, so the answers are 2 and then 1. The last one cannot be released by a client,
  // which is why the third call gets an error and the object still exists to answer it.
  EXPECT_EQ(again->Release(), 2);
  EXPECT_EQ(table->Release(), 1);
  EXPECT_EQ(table->Release(), DB_BAD_ARGUMENT);
  char name[4] = {};
  EXPECT_EQ(opened.db->SetTableName(0, "abc", -1), DB_BAD_ARGUMENT);
  EXPECT_EQ(opened.db->GetTableName(0, name, -5), DB_BAD_ARGUMENT);
  EXPECT_EQ(opened.db->Reserved(0), DB_BAD_FLAGS);
  EXPECT_EQ(opened.db->Release(), 0);
}

TEST(DorrelEngine, LastClientReleaseRollsBackAPendingAppend) {
  MemoryEnv env;
  ASSERT_EQ(CreateSmall(env, SmallTables(1, 2)), 0);
  Opened opened = Open(env);
  CLogicalTable* table = OpenTable(opened.db, 0);
  ASSERT_EQ(AppendOne(table, MakeRecord(0, 1)), 0);
  ASSERT_EQ(table->BeginAppend(1), 0);
  ASSERT_EQ(table->Append(MakeRecord(0, 2).data(), 1), 0);
  // The answer 1 means no client holds the table any more. At that point the begun append, record
  // 2, has to be dropped, or the next opener would meet a half-finished change.
  EXPECT_EQ(table->Release(), 1);
  table = OpenTable(opened.db, 0);
  EXPECT_EQ(ReadTable(table, 0).sequences, std::vector<uint32_t>{1});
  table->Release();
  opened.db->Release();
}

TEST(DorrelEngine, EveryCreatedDatabaseReopensCleanAndParametersAndNamesPersist) {
  for (int tables : {1, 2, 40, 362, 512}) {
    MemoryEnv env;
    auto descs = SmallTables(tables, 1);
    // Creation keeps 31 characters of a longer name, as the read below shows.
    descs[0].pName = "a name that is longer than thirty-one characters";
    ASSERT_EQ(CreateSmall(env, descs), 0) << tables;
    Opened opened = Open(env);
    ASSERT_EQ(opened.code, 0) << tables;
    EXPECT_EQ(opened.wasOpen, 0);
    ASSERT_EQ(opened.db->SetParam(5, -77), 0);
    int32_t value = 0;
    EXPECT_EQ(opened.db->GetParam(5, &value), 0);
    EXPECT_EQ(value, -77);
    EXPECT_EQ(opened.db->SetParam(100, 1), DB_BAD_ARGUMENT);
    char name[40];
    // Read before the rename below, because with a single table the first and the last table are
    // the same one.
    ASSERT_EQ(opened.db->GetTableName(0, name, 40), 0);
    EXPECT_STREQ(name, "a name that is longer than thir");
    // All 40 characters are passed, and 32 come back after the reopen, one more than creation
    // keeps.
    ASSERT_EQ(opened.db->SetTableName(uint32_t(tables - 1), "0123456789012345678901234567890123456789", 40), 0);
    ASSERT_EQ(opened.db->Release(), 0);
    opened = Open(env);
    ASSERT_EQ(opened.code, 0);
    EXPECT_EQ(opened.wasOpen, 0);
    EXPECT_EQ(opened.db->GetParam(5, &value), 0);
    EXPECT_EQ(value, -77);
    ASSERT_EQ(opened.db->GetTableName(uint32_t(tables - 1), name, 40), 0);
    if (1024 + 32 * tables <= 8 * 512 || tables >= 100) {
      EXPECT_EQ(std::string(name), "01234567890123456789012345678901");
    }
    // A process that ends without Release leaves the open marker.
    MemoryEnv copy;
    // The image has to be taken before the release in the next line, since a clean close resets
    // the marker and the copy would then open with wasOpen 0.
    copy.Put(kSmallDatabasePath, env.State(kSmallDatabasePath)->DurableImage());
    opened.db->Release();
    Opened crashed = Open(copy);
    ASSERT_EQ(crashed.code, 0);
    EXPECT_EQ(crashed.wasOpen, 1);
    crashed.db->Release();
  }
}

TEST(DorrelEngine, CreationRulesAnswerTheirCodes) {
  struct Case {
    const char* label;
    int32_t main, midle, data;
    int32_t tables;
    int32_t midlePages;
    // The type sits in the upper 16 bits and the record size in the lower 16. So 0x10000 is type 1
    // with record size 0, and a plain 16 is type 0 with 16 bytes.
    uint32_t typeRecordSize;
    int32_t expected;
  };
  // Limits come in pairs, the last accepted value and the first refused one: 512 and 513 tables,
  // 504 and 505 MIDL pages in a 1024-byte main page, records of 4064 and 4065 bytes in a 4096-byte
  // data page. A 262144-byte page with 2-byte records would hold about 131000 of them, more than
  // 16 bits can count.
  const Case cases[] = {
      {"ok", 512, 512, 512, 1, 1, 16, 0},
      {"513 tables", 512, 512, 512, 513, 1, 16, DB_BAD_ARGUMENT},
      {"512 tables", 512, 512, 512, 512, 1, 16, 0},
      {"main not dividing the cluster", 3072, 512, 4096, 1, 1, 16, DB_BAD_ARGUMENT},
      {"data not whole sectors", 1024, 512, 4097, 1, 1, 16, DB_BAD_ARGUMENT},
      {"main below a sector", 256, 512, 4096, 1, 1, 16, DB_BAD_ARGUMENT},
      {"most midle pages", 1024, 512, 4096, 1, (1024 - 16) / 2, 16, 0},
      {"one midle page too many", 1024, 512, 4096, 1, (1024 - 16) / 2 + 1, 16, DB_BAD_ARGUMENT},
      {"no midle page", 1024, 512, 4096, 1, 0, 16, DB_BAD_ARGUMENT},
      {"largest record", 1024, 512, 4096, 1, 1, 4096 - 32, 0},
      {"record too large", 1024, 512, 4096, 1, 1, 4096 - 31, DB_BAD_ARGUMENT},
      {"record size 0", 1024, 512, 4096, 1, 1, 0x10000, DB_BAD_ARGUMENT},
      {"records per page beyond 16 bits", 1024, 512, 262144, 1, 1, 2, DB_BAD_ARGUMENT},
      {"zero page size", 0, 512, 512, 1, 1, 16, DB_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    MemoryEnv env;
    std::vector<DESC_TABLE> descs(size_t(c.tables), DESC_TABLE{c.midlePages, c.typeRecordSize, nullptr});
    CDataBase* db = nullptr;
    const int32_t rc = dorrel::CreateDatabase(env, kSmallDatabasePath, c.main, c.midle, c.data, descs.data(), c.tables, &db, nullptr, 0);
    EXPECT_EQ(rc, c.expected) << c.label;
    // A refused creation must leave neither an object nor a file behind, whichever rule it broke.
    EXPECT_EQ(db != nullptr, rc == 0) << c.label;
    EXPECT_EQ(env.Exists(kSmallDatabasePath), rc == 0) << c.label;
    // Released before the check below, because the file cannot be opened again while this object
    // holds it.
    if (db) db->Release();
    if (rc == 0) {
      Opened opened = Open(env);
      EXPECT_EQ(opened.code, 0) << c.label;
      if (opened.db) opened.db->Release();
    }
  }
}

TEST(DorrelEngine, VolumeAndFileProblemsAnswerTheirCodes) {
  auto create = [](MemoryEnv& env, const char* path = kSmallDatabasePath) {
    return CreateSmall(env, SmallTables(2, 1), path);
  };
  MemoryEnv env;
  // No volume information at all, as when the query for it fails.
  env.volume.reset();
  EXPECT_EQ(create(env), DB_FREE_SPACE_QUERY);
  env.volume = dorrel::VolumeInfo{4096, 1, 1000};
  EXPECT_EQ(create(env), DB_BAD_SECTOR_SIZE);
  env.volume = dorrel::VolumeInfo{512, 0, 1000};
  EXPECT_EQ(create(env), DB_BAD_SECTOR_SIZE);
  // Three free clusters of 8 sectors are 3 * 4096 = 12288 bytes, too little for this database.
  env.volume = dorrel::VolumeInfo{512, 8, 3};
  EXPECT_EQ(create(env), DB_DISK_FULL);
  env.volume = dorrel::VolumeInfo{512, 8, 1000};
  // The volume is a good one again, so only the path can be the reason: it must be absolute, and a
  // drive letter without a slash after the colon is not.
  EXPECT_EQ(create(env, "relative\\path"), DB_BAD_ARGUMENT);
  EXPECT_EQ(create(env, "C:relative"), DB_BAD_ARGUMENT);
  // Succeeds only if none of the failed attempts above left a file, since an existing file makes
  // creation fail, as the next line shows.
  ASSERT_EQ(create(env), 0);
  EXPECT_EQ(create(env), DB_CREATE_FAILED);

  Opened first = Open(env);
  ASSERT_EQ(first.code, 0);
  Opened second = Open(env);
  EXPECT_EQ(second.code, DB_OPEN_FAILED);
  EXPECT_EQ(second.db, nullptr);
  first.db->Release();
  EXPECT_EQ(Open(env, "/db/missing.kdb").code, DB_OPEN_FAILED);
  CDataBase* db = nullptr;
  EXPECT_EQ(dorrel::OpenDatabase(env, kSmallDatabasePath, 1, nullptr, &db), DB_BAD_FLAGS);
  EXPECT_EQ(db, nullptr);
  // The marker pointer is optional: null is accepted by a successful open too.
  ASSERT_EQ(dorrel::OpenDatabase(env, kSmallDatabasePath, 0, nullptr, &db), 0);
  db->Release();
  // Opened on a volume with another cluster size.
  env.volume = dorrel::VolumeInfo{512, 16, 1000};
  EXPECT_EQ(Open(env).code, DB_BAD_HEADER);
}

// A volume whose cluster the host only guesses (a drive whose map sets
// none) opens a file made for any cluster, with the cluster it was made for.
TEST(DorrelEngine, AFileOpensOnlyOnAVolumeWithTheClusterItWasMadeOnOrWhereTheClusterIsAGuess) {
  const uint32_t clusters[] = {4096, 8192, 65536};
  const auto volume = [](uint32_t cluster, bool guessed = false) {
    return dorrel::VolumeInfo{512, cluster / 512, 1u << 20, guessed};
  };
  for (uint32_t made : clusters) {
    MemoryEnv env;
    env.volume = volume(made);
    auto descs = SmallTables(362, 1);
    CDataBase* db = nullptr;
    ASSERT_EQ(dorrel::CreateDatabase(env, kSmallDatabasePath, 1024, 512, 4096, descs.data(), 362, &db, nullptr, 0), 0) << made;
    // The record goes into the last of the 362 tables, so each later open has to find the far end
    // of the table list as well as the data.
    CLogicalTable* table = OpenTable(db, 361);
    ASSERT_EQ(AppendOne(table, MakeRecord(361, 7)), 0);
    table->Release();
    db->Release();
    for (uint32_t cluster : clusters) {
      env.volume = volume(cluster);
      Opened opened = Open(env);
      // Only the matching size opens here. The refused opens must leave the file intact, because
      // later rounds read the same record from it.
      ASSERT_EQ(opened.code, cluster == made ? 0 : DB_BAD_HEADER) << made << " opened on " << cluster;
      if (opened.db == nullptr) continue;
      table = OpenTable(opened.db, 361);
      EXPECT_EQ(ReadTable(table, 361).sequences, std::vector<uint32_t>{7}) << made;
      table->Release();
      opened.db->Release();
    }
    for (uint32_t cluster : clusters) {
      // The same three sizes, now marked as guesses, must all open, including the two that were
      // just refused.
      env.volume = volume(cluster, true);
      Opened opened = Open(env);
      ASSERT_EQ(opened.code, 0) << made << " opened on a guess of " << cluster;
      table = OpenTable(opened.db, 361);
      EXPECT_EQ(ReadTable(table, 361).sequences, std::vector<uint32_t>{7}) << made;
      table->Release();
      opened.db->Release();
    }
    // A header naming a cluster no volume has is still refused.
    std::vector<uint8_t> image = env.State(kSmallDatabasePath)->data;
    image[40] = 3;
    env.Put(kSmallDatabasePath, image);
    // This guessed volume opened the unchanged file in the loop above, so the refusal comes from
    // the altered header byte alone.
    env.volume = volume(made, true);
    EXPECT_EQ(Open(env).code, DB_BAD_HEADER) << made;
  }
}

TEST(DorrelEngine, ProgressCallbackSeesCreationAndCanCancelIt) {
  struct Log {
    std::vector<int32_t> percents;
    int32_t cancelAt = -1;
  } log;
  // The lambda captures nothing, so it converts to a plain function pointer; the log reaches it
  // through the user value. With cancelAt at -1 the call count never matches and creation runs
  // through.
  PROGRESS_CALLBACK callback = [](intptr_t user, int32_t percent) -> int32_t {
    auto* l = reinterpret_cast<Log*>(user);
    l->percents.push_back(percent);
    return int32_t(l->percents.size()) == l->cancelAt ? 1 : 0;
  };
  MemoryEnv env;
  auto descs = SmallTables(100, 1);
  CDataBase* db = nullptr;
  ASSERT_EQ(dorrel::CreateDatabase(env, kSmallDatabasePath, 512, 512, 512, descs.data(), 100, &db, callback, intptr_t(&log)), 0);
  // At least three reports are needed for the indexed checks below, and for the cancelled run,
  // which stops at the third.
  ASSERT_GE(log.percents.size(), 3u);
  EXPECT_EQ(log.percents[0], 0);
  EXPECT_EQ(log.percents[1], 0);
  EXPECT_EQ(log.percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(log.percents.begin(), log.percents.end()));
  db->Release();

  MemoryEnv cancelled;
  log = Log{};
  log.cancelAt = 3;
  EXPECT_EQ(dorrel::CreateDatabase(cancelled, kSmallDatabasePath, 512, 512, 512, descs.data(), 100, &db, callback, intptr_t(&log)),
            DB_CANCELLED);
  // Until this call db still held the pointer released above, so null shows that a failed creation
  // overwrites it.
  EXPECT_EQ(db, nullptr);
  EXPECT_FALSE(cancelled.Exists(kSmallDatabasePath));
  // Even a cancelled run ends with a report of 100, so a progress display is told that the work is
  // over.
  EXPECT_EQ(log.percents.back(), 100);
}

TEST(DorrelEngine, AfterAFailedWriteNothingChangesAndTheNextOpenReportsIt) {
  MemoryEnv env;
  ASSERT_EQ(CreateSmall(env, SmallTables(1, 3)), 0);
  Opened opened = Open(env);
  dorrel::SetCommitFlush(opened.db, true);
  CLogicalTable* table = OpenTable(opened.db, 0);
  for (uint32_t i = 0; i < 30; ++i) ASSERT_EQ(AppendOne(table, MakeRecord(0, i)), 0);
  // Events are counted from the start of the storage, so this picks the very next one, which falls
  // inside the append below.
  env.faults->failAtEvent = env.faults->events + 1;
  EXPECT_EQ(AppendOne(table, MakeRecord(0, 30)), DB_WRITE_FAILED);
  // The failure sticks to the open database: every later change is refused with the same code,
  // even though only one write was made to fail.
  EXPECT_EQ(table->BeginAppend(1), DB_WRITE_FAILED);
  EXPECT_EQ(table->BeginDeleteFirst(1), DB_WRITE_FAILED);
  EXPECT_EQ(table->Clear(), DB_WRITE_FAILED);
  EXPECT_EQ(opened.db->SetParam(1, 1), DB_WRITE_FAILED);
  const uint64_t events = env.faults->events;
  table->Release();
  opened.db->Release();
  // Releasing must not write either. The open marker therefore stays in the file, and the next
  // open answers wasOpen 1.
  EXPECT_EQ(env.faults->events, events) << "no write after the failure";
  opened = Open(env);
  ASSERT_EQ(opened.code, 0);
  EXPECT_EQ(opened.wasOpen, 1);
  table = OpenTable(opened.db, 0);
  const TableContent content = ReadTable(table, 0);
  ASSERT_EQ(content.code, 0);
  // Sequences 0 to 29 were committed before the failure; record 30 must be missing as a whole.
  std::vector<uint32_t> expected(30);
  for (uint32_t i = 0; i < 30; ++i) expected[i] = i;
  EXPECT_EQ(content.sequences, expected);
  table->Release();
  opened.db->Release();
}

TEST(DorrelEngine, ClearKeepsPagesForReuseAndOldRecordsNeverReturn) {
  MemoryEnv env;
  ASSERT_EQ(CreateSmall(env, SmallTables(1, 3)), 0);
  Opened opened = Open(env);
  CLogicalTable* table = OpenTable(opened.db, 0);
  for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(AppendOne(table, MakeRecord(0, i)), 0);
  ASSERT_EQ(table->Clear(), 0);
  int32_t count = -1;
  EXPECT_EQ(table->GetCount(&count), 0);
  EXPECT_EQ(count, 0);
  // Taken after the clear, so the check after the next append shows that the record went into a
  // page the file already had.
  const size_t size = env.State(kSmallDatabasePath)->data.size();
  ASSERT_EQ(AppendOne(table, MakeRecord(0, 100)), 0);
  EXPECT_EQ(env.State(kSmallDatabasePath)->data.size(), size);
  // Power lost right here: the reused page's old records must not show.
  MemoryEnv after;
  after.Put(kSmallDatabasePath, env.State(kSmallDatabasePath)->DurableImage());
  Opened reopened = Open(after);
  ASSERT_EQ(reopened.code, 0);
  CLogicalTable* again = OpenTable(reopened.db, 0);
  const TableContent content = ReadTable(again, 0);
  EXPECT_EQ(content.code, 0);
  EXPECT_TRUE(content.wellFormed);
  // Only the new record may appear, although the file held 50 others before the clear.
  EXPECT_EQ(content.sequences, std::vector<uint32_t>{100});
  again->Release();
  reopened.db->Release();
  table->Release();
  opened.db->Release();
}

}  // namespace
}  // namespace dorrel_test
