/*
 * Opens a database image in memory, reads and changes its tables, and closes it again, ignoring
 * nearly all answer codes because damaged input may fail anywhere. For each table that opens,
 * DriveDatabaseImage runs WalkTable, then ChangeTable, then WalkTable again, so the second walk
 * reads what the changes left behind. SeedDatabases builds the valid images to start from by
 * creating real databases with the engine and copying their durable bytes.
 */
#include "open_fuzz_drive.h"

#include <algorithm>

#include "entry_points.h"
#include "memory_storage.h"
#include "test_database.h"

namespace dorrel_test {

namespace {

constexpr const char* kPath = "/db/fuzz.kdb";
// Bounds the work per input on tables whose damaged counts claim a lot.
constexpr int32_t kMaxTablesDriven = 8;
constexpr int32_t kMaxPagesWalked = 256;

// Reads every byte the engine hands out, so that a pointer or count outside
// its buffers shows up under the sanitizers.
uint8_t Touch(const void* records, int64_t bytes) {
  // The sum has no meaning of its own; it makes the result depend on every byte read.
  uint8_t sum = 0;
  for (int64_t i = 0; i < bytes; ++i) sum = uint8_t(sum + static_cast<const uint8_t*>(records)[i]);
  return sum;
}

uint8_t WalkTable(CLogicalTable* table, int32_t recordSize) {
  uint8_t sum = 0;
  void* record = nullptr;
  if (table->GetFirst(&record) == 0) sum = uint8_t(sum + Touch(record, recordSize));
  if (table->GetLast(&record) == 0) sum = uint8_t(sum + Touch(record, recordSize));
  int32_t count = 0;
  if (table->GetCount(&count) != 0) return sum;
  int32_t index = 0;
  // Two bounds end the walk: the claimed count, which damage can make huge, and the number of
  // pages. An answer of less than one record also ends it, since index would not move forward.
  for (int32_t page = 0; page < kMaxPagesWalked && index < count; ++page) {
    int32_t onPage = 0;
    if (table->GetRecords(index, &record, &onPage) != 0 || onPage < 1) break;
    // Multiplied in 64 bits, because a damaged count times the record size can exceed 32 bits.
    sum = uint8_t(sum + Touch(record, int64_t(onPage) * recordSize));
    index += onPage;
  }
  // Probes the middle, the last record and one past the end. With a count of 0 these are 0, -1 and
  // 0, and the negative one is skipped.
  for (const int32_t probe : {count / 2, count - 1, count}) {
    int32_t onPage = 0;
    if (probe >= 0 && table->GetRecords(probe, &record, &onPage) == 0) {
      sum = uint8_t(sum + Touch(record, int64_t(std::max(onPage, 0)) * recordSize));
    }
  }
  return sum;
}

void ChangeTable(CLogicalTable* table, int32_t recordSize) {
  std::vector<uint8_t> record(size_t(recordSize), 0xA5);
  AppendOne(table, record);
  // The rollback runs even when the Append before it was refused, so no change stays open for the
  // steps that follow.
  if (table->BeginAppend(1) == 0) {
    table->Append(record.data(), 1);
    table->Rollback();
  }
  DeleteOne(table);
  if (table->BeginDeleteFirst(1) == 0) {
    table->DeleteFirst(1);
    table->Rollback();
  }
  void* first = nullptr;
  // Overwrites the oldest record in place; the delete after it then removes that same record if
  // both succeed.
  if (table->GetFirst(&first) == 0) table->UpdateFirst(record.data());
  DeleteOne(table);
}

}  // namespace

int32_t DriveDatabaseImage(std::span<const uint8_t> image) {
  MemoryEnv env;
  env.Put(kPath, std::vector<uint8_t>(image.begin(), image.end()));
  CDataBase* db = nullptr;
  int32_t wasOpen = 0;
  if (dorrel::OpenDatabase(env, kPath, 0, &wasOpen, &db) != 0) return -1;
  // Being volatile, it forces the sums to be stored, so the compiler cannot drop the reads in
  // Touch.
  volatile uint8_t sink = 0;
  int32_t opened = 0;
  for (int32_t t = 0; t < kMaxTablesDriven; ++t) {
    CLogicalTable* table = nullptr;
    int32_t flags = 0;
    // Indexes beyond the tables of the image are simply refused, and one damaged table does not
    // keep the others from being driven.
    if (db->OpenTable(t, 0, &flags, &table) != 0) continue;
    ++opened;
    int32_t recordSize = 0;
    table->GetRecordSize(&recordSize);
    sink = uint8_t(sink + WalkTable(table, recordSize));
    ChangeTable(table, recordSize);
    sink = uint8_t(sink + WalkTable(table, recordSize));
    table->Release();
  }
  char name[40];
  db->GetTableName(3, name, int32_t(sizeof name));
  db->SetParam(5, 17);
  db->Release();
  return opened;
}

namespace {

struct SeedGeometry {
  int32_t mainPageSize;
  int32_t midlePageSize;
  int32_t dataPageSize;
  int32_t tables;
  int32_t midlePages;
  uint16_t recordSize;
};

// The database of one geometry with records in every table; the image as a
// crash leaves it before the close when leftOpen, else after the close.
std::vector<uint8_t> SeedImage(const SeedGeometry& g, bool leftOpen) {
  MemoryEnv env;
  std::vector<DESC_TABLE> tables(size_t(g.tables));
  for (int32_t t = 0; t < g.tables; ++t) {
    // Type in the upper 16 bits, record size in the lower: table 1 with 64-byte records gets 2 <<
    // 16 | 64 = 131136.
    tables[size_t(t)] = DESC_TABLE{g.midlePages, uint32_t(t + 1) << 16 | g.recordSize, "seed"};
  }
  CDataBase* db = nullptr;
  if (dorrel::CreateDatabase(env, kPath, g.mainPageSize, g.midlePageSize, g.dataPageSize, tables.data(), g.tables,
                             &db, nullptr, 0) != 0) {
    return {};
  }
  for (int32_t t = 0; t < g.tables; ++t) {
    CLogicalTable* table = nullptr;
    int32_t flags = 0;
    if (db->OpenTable(t, 0, &flags, &table) != 0) continue;
    std::vector<uint8_t> record(g.recordSize);
    // Table t is given 40t + 3 records and loses the oldest 5t: table 0 keeps 3, table 1 keeps 43
    // - 5 = 38. From table 1 on, the oldest record is therefore no longer in the first slot.
    for (uint32_t i = 0; i < uint32_t(40 * t + 3); ++i) {
      std::fill(record.begin(), record.end(), uint8_t(i));
      AppendOne(table, record);
    }
    for (int32_t i = 0; i < 5 * t; ++i) DeleteOne(table);
    table->Release();
  }
  std::vector<uint8_t> image;
  if (leftOpen) image = env.State(kPath)->DurableImage();
  db->Release();
  if (!leftOpen) image = env.State(kPath)->DurableImage();
  return image;
}

}  // namespace

std::vector<SeedDatabase> SeedDatabases() {
  const SeedGeometry geometries[] = {
      {512, 512, 512, 4, 2, 64},
      {1024, 512, 4096, 3, 4, 16},
      {2048, 1024, 1024, 6, 3, 8},
      {4096, 4096, 8192, 2, 1, 100},
  };
  std::vector<SeedDatabase> seeds;
  for (const SeedGeometry& g : geometries) {
    for (const bool leftOpen : {false, true}) {
      SeedDatabase seed;
      // The name must start with the main page size and a dash: the fuzz test looks up the
      // expected number of tables by that part, so the size also has to differ between geometries.
      seed.name = std::to_string(g.mainPageSize) + "-" + std::to_string(g.midlePageSize) + "-" +
                  std::to_string(g.dataPageSize) + "-r" + std::to_string(g.recordSize) +
                  (leftOpen ? "-open.kdb" : "-closed.kdb");
      seed.image = SeedImage(g, leftOpen);
      // An empty image means the creation failed; it is left out, as there would be nothing to
      // mutate.
      if (!seed.image.empty()) seeds.push_back(std::move(seed));
    }
  }
  return seeds;
}

}  // namespace dorrel_test
