// A disk D: on a temporary folder with the real engine behind the
// catalogue's binding, for the tests of the database access: open, create,
// close, and the table check. Tables are edited and read back through the
// engine directly while the catalogue has the file closed.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/archive_path_list.h"
#include "catalogue/archive_records.h"
#include "catalogue/disk_event_log.h"
#include "catalogue/kv_database.h"
#include "fake_disk.h"
#include "testing/temp_folder.h"
#include "wrapped_engine.h"

struct PostedEvent {
  int32_t kind;
  int32_t code;
  intptr_t value;
  std::string text;
};

class DatabaseTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSerial = 0x5EA10001;
  static constexpr uint32_t kCluster = 4096;
  static constexpr uint16_t kPort = 5001;
  static constexpr uint32_t kOwnIp = 0x0A000001;
  static constexpr const char* kServer = "SERVER1";
  static constexpr const char* kRoot = "D:\\Korvane\\";
  static constexpr const char* kFile = "D:\\KORVANE\\DORREL.VAB";
  // The same path as a string, for the messages expected around it.
  static inline const std::string kDatabaseFile{kFile};

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  DatabaseTest();

  void MapDrive(uint32_t serial, uint32_t clusterSize);
  // Open as the disk thread calls it, on drive D: with this fixture's disk and paths.
  int32_t Open(korvane::TKVDataBase& db, std::string_view server = kServer, uint32_t serial = kSerial,
               uint32_t clusterSize = kCluster);
  // A new database, closed cleanly: every channel empty and clear.
  void CreateDatabase();
  // Writes Dorrel.ini (cp1251) into the archive root.
  void WriteSettings(const std::string& utf8Text);

  std::vector<PostedEvent> TakeEvents();
  std::vector<std::string> TakeTexts();
  bool DatabaseFileExists() const;
  // The 32-bit word at a byte offset of the file's first sector.
  uint32_t HeaderWord(size_t offset) const;
  // Header parameter i as the file holds it.
  uint32_t HeaderParam(uint32_t index) const { return HeaderWord(48 + 4 * size_t{index}); }
  // Parameters 2..17, the needs-scan bits.
  std::vector<uint32_t> ScanBitWords() const;

  // The engine's database, opened directly; released after edit returns.
  void WithDatabase(const std::function<void(CDataBase&)>& edit, const std::string& path = kFile);

  testing_support::TempFolder folder_;
  int posts_ = 0;
  korvane::TDiskEventLog log_;
  FakeDisk disk_;
  korvane::TArchivePathList paths_;
};

// Archive time of a second of a day.
constexpr korvane::ArcTime At(uint32_t day, uint32_t second) {
  return korvane::ArcTime{day} * korvane::kArcTimePerDay + korvane::ArcTime{second} * 10;
}

korvane::TArhivRecord Fragment(korvane::ArcTime time, uint16_t ordinal, uint16_t pathIndex = 0, uint32_t sizeKb = 100);
korvane::TIndexRecord DayRecord(korvane::ArcTime newest, uint16_t count);
korvane::TPathRecord PathRecord(uint16_t index, std::string path);

// Table access through the engine; each table is released again.
void AppendRecords(CDataBase& db, int32_t table, const std::vector<std::vector<uint8_t>>& records);
template <class Record>
std::vector<uint8_t> Bytes(const Record& record) {
  const auto bytes = record.Write();
  return {bytes.begin(), bytes.end()};
}
std::vector<korvane::TArhivRecord> ReadFragments(CDataBase& db, int32_t channel);
std::vector<korvane::TIndexRecord> ReadDays(CDataBase& db, int32_t channel);
std::vector<korvane::TPathRecord> ReadPathRecords(CDataBase& db, int32_t channel);
std::vector<korvane::TDeleteQueueRecord> ReadQueue(CDataBase& db);
int32_t TableCount(CDataBase& db, int32_t table);

// A channel's three tables as a test writes them.
struct ChannelTables {
  std::vector<korvane::TArhivRecord> fragments;
  std::vector<korvane::TIndexRecord> days;
  std::vector<korvane::TPathRecord> paths;
};
void WriteChannel(CDataBase& db, int32_t channel, const ChannelTables& tables);
