/*
 * Gives the database tests a mapped drive D:, an engine bound once per suite, and helpers that
 * prepare and inspect the database file. A test usually creates or opens the database through the
 * catalogue, closes it, then edits or reads tables through WithDatabase, which goes to the real
 * engine. The event log is drained through TakeEvents, and header words are read straight from the
 * file. The free functions build records and move them in and out of tables as raw bytes.
 */
#include "database_fixture.h"

#include <filesystem>
#include <fstream>

#include "catalogue/database_library.h"
#include "catalogue/header_params.h"
#include "catalogue/program_texts.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

using namespace korvane;

void DatabaseTest::SetUpTestSuite() {
  // The wrapper is installed before the library is loaded, so that the catalogue binds to it.
  // TearDownTestSuite undoes the two steps in reverse order.
  ASSERT_TRUE(wrapped_engine::Install());
  ASSERT_EQ(LoadDatabaseLibrary(), 1);
}

void DatabaseTest::TearDownTestSuite() {
  FreeDatabaseLibrary();
  wrapped_engine::Uninstall();
}

// The log gets no window; its post function counts the notification in posts_ and reports success.
// It captures this, and posts_ is declared before log_, so the counter is initialised first.
DatabaseTest::DatabaseTest()
    : log_(nullptr, 3, [this](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) {
        ++posts_;
        return true;
      }) {
  // The wrapper stays installed for the whole suite, so changes set by one test must be cleared
  // before the next.
  wrapped_engine::Changes() = {};
  FillProgramTexts();
  std::filesystem::create_directories(folder_ / "d");
  MapDrive(kSerial, kCluster);
}

void DatabaseTest::MapDrive(uint32_t serial, uint32_t clusterSize) {
  platform::DriveMapping drive;
  drive.letter = 'D';
  drive.folder = folder_ / "d";
  drive.volumeSerial = serial;
  drive.clusterSize = clusterSize;
  // A failed ASSERT returns only from this function. When the constructor is the caller, its own
  // body carries on.
  ASSERT_TRUE(platform::SetDrive(drive));
}

int32_t DatabaseTest::Open(TKVDataBase& db, std::string_view server, uint32_t serial, uint32_t clusterSize) {
  return db.Open(kRoot, clusterSize, disk_, paths_, kPort, kOwnIp, server, serial);
}

void DatabaseTest::CreateDatabase() {
  TKVDataBase db(&log_, 1);
  ASSERT_EQ(Open(db), 0);
  ASSERT_EQ(db.Close(0), 0);
  // Discards the events of creating and closing, so that a test sees only those it causes itself.
  TakeEvents();
}

void DatabaseTest::WriteSettings(const std::string& utf8Text) {
  folder_.write("d/Korvane/Dorrel.ini", platform::Utf8ToCp1251(utf8Text));
}

std::vector<PostedEvent> DatabaseTest::TakeEvents() {
  std::vector<PostedEvent> events;
  while (auto event = log_.Pop()) {
    // The fields are copied before Release takes the event, which may then be reused for a later
    // one. Draining to empty also lets the next Add post a notification again.
    events.push_back({event->kind, event->code, event->value, event->text});
    log_.Release(std::move(event));
  }
  return events;
}

std::vector<std::string> DatabaseTest::TakeTexts() {
  std::vector<std::string> texts;
  for (const PostedEvent& event : TakeEvents()) texts.push_back(event.text);
  return texts;
}

bool DatabaseTest::DatabaseFileExists() const { return platform::FileExists(kFile); }

uint32_t DatabaseTest::HeaderWord(size_t offset) const {
  std::ifstream file(platform::ResolvePath(kFile).value_or(""), std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  // The bytes start as zero, so a file that can't be opened or is too short for the offset gives
  // 0. Parameter 2, for example, is read at 48 + 4 * 2 = 56.
  uint8_t bytes[4] = {};
  file.read(reinterpret_cast<char*>(bytes), 4);
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

std::vector<uint32_t> DatabaseTest::ScanBitWords() const {
  std::vector<uint32_t> words;
  for (uint32_t w = 0; w < kScanBitWords; ++w) words.push_back(HeaderParam(kParamScanBits + w));
  return words;
}

void DatabaseTest::WithDatabase(const std::function<void(CDataBase&)>& edit, const std::string& file) {
  CDataBase* db = nullptr;
  // The engine takes a writable char pointer, so it gets a local copy of the path. If the open
  // fails, edit isn't run.
  std::string path = file;
  ASSERT_EQ(wrapped_engine::RealOpenDB()(path.data(), 0, nullptr, &db), 0);
  edit(*db);
  EXPECT_EQ(db->Release(), 0);
}

// The duration isn't set here and keeps the record's default; a test that needs one assigns it
// afterwards.
TArhivRecord Fragment(ArcTime time, uint16_t ordinal, uint16_t pathIndex, uint32_t sizeKb) {
  TArhivRecord record;
  record.time = time;
  record.ordinal = ordinal;
  record.pathIndex = pathIndex;
  record.sizeKb = sizeKb;
  return record;
}

TIndexRecord DayRecord(ArcTime newest, uint16_t count) { return {newest, count}; }

TPathRecord PathRecord(uint16_t index, std::string path) { return {index, std::move(path)}; }

namespace {

// The caller owns the returned table and must release it. A failed open is recorded as a test
// failure without stopping, so callers check for null.
CLogicalTable* OpenTable(CDataBase& db, int32_t table) {
  CLogicalTable* interface = nullptr;
  int32_t flags = 0;
  EXPECT_EQ(db.OpenTable(table, 1, &flags, &interface), 0);
  return interface;
}

template <class Record>
std::vector<Record> ReadAll(CDataBase& db, int32_t table) {
  std::vector<Record> records;
  CLogicalTable* t = OpenTable(db, table);
  if (t == nullptr) return records;
  int32_t count = 0;
  EXPECT_EQ(t->GetCount(&count), 0);
  // Asks for each record by its own index and ignores how many share the page. Record::Read takes
  // the values out before the next GetRecords call.
  for (int32_t i = 0; i < count; ++i) {
    void* p = nullptr;
    int32_t onPage = 0;
    EXPECT_EQ(t->GetRecords(i, &p, &onPage), 0);
    records.push_back(Record::Read(p));
  }
  t->Release();
  return records;
}

}  // namespace

void AppendRecords(CDataBase& db, int32_t table, const std::vector<std::vector<uint8_t>>& records) {
  CLogicalTable* t = OpenTable(db, table);
  ASSERT_NE(t, nullptr);
  // Each record is committed in its own transaction, in the order given. Append is told only a
  // record count, so each byte vector must have exactly the table's record size.
  for (const auto& record : records) {
    ASSERT_EQ(t->BeginAppend(1), 0);
    ASSERT_EQ(t->Append(record.data(), 1), 0);
    ASSERT_EQ(t->Commit(), 0);
  }
  t->Release();
}

std::vector<TArhivRecord> ReadFragments(CDataBase& db, int32_t channel) {
  return ReadAll<TArhivRecord>(db, ArhivTableOf(channel));
}
std::vector<TIndexRecord> ReadDays(CDataBase& db, int32_t channel) {
  return ReadAll<TIndexRecord>(db, IndexTableOf(channel));
}
std::vector<TPathRecord> ReadPathRecords(CDataBase& db, int32_t channel) {
  return ReadAll<TPathRecord>(db, PathTableOf(channel));
}

std::vector<TDeleteQueueRecord> ReadQueue(CDataBase& db) { return ReadAll<TDeleteQueueRecord>(db, kDeleteQueueTable); }

int32_t TableCount(CDataBase& db, int32_t table) {
  CLogicalTable* t = OpenTable(db, table);
  // The count starts at -1, so a table that couldn't be opened differs from an empty one, which
  // gives 0.
  int32_t count = -1;
  if (t != nullptr) {
    EXPECT_EQ(t->GetCount(&count), 0);
    t->Release();
  }
  return count;
}

// Writes the three tables exactly as given, without checking that days and paths agree with the
// fragments, so a test can also set up tables that contradict each other.
void WriteChannel(CDataBase& db, int32_t channel, const ChannelTables& tables) {
  std::vector<std::vector<uint8_t>> fragments, days, paths;
  for (const auto& record : tables.fragments) fragments.push_back(Bytes(record));
  for (const auto& record : tables.days) days.push_back(Bytes(record));
  for (const auto& record : tables.paths) paths.push_back(Bytes(record));
  AppendRecords(db, ArhivTableOf(channel), fragments);
  AppendRecords(db, IndexTableOf(channel), days);
  AppendRecords(db, PathTableOf(channel), paths);
}
