// An archive disk D: on a temporary folder with an open index database over
// the real engine, for the scanner and the cleaner: sparse fragment files
// in the recorder's layout (archive-gen), a scan run as the disk thread runs
// it, and the database's fragment records read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/disk_scanner.h"
#include "catalogue/kv_database.h"
#include "database_fixture.h"
#include "layout_writer.h"

// The archive time of a generator time (local ms since 1899-12-30).
korvane::ArcTime ArcTimeOfMs(int64_t ms);

// A fragment as the database holds it: in its channel's table, or queued for deletion.
struct StoredFragment {
  int32_t channel = 0;
  korvane::ArcTime time = 0;
  std::string path;  // stored, such as "\KORVANE\"
  uint32_t sizeKb = 0;
  bool queued = false;
  // Stored path + the name below it: the file the record stands for.
  std::string FileKey() const;
  bool operator<(const StoredFragment& other) const;
};

class DiskTest : public DatabaseTest {
 protected:
  static constexpr const char* kDrive = "D:";

  // Paths "\Korvane\" and "\Cams\" on D:, an open database (created).
  DiskTest();
  ~DiskTest() override;

  // Writes the files on D: (archive paths such as "Korvane" or "Cams").
  std::vector<archive_gen::LayoutFile> Write(const archive_gen::LayoutSpec& spec);
  void Write(const archive_gen::LayoutFile& file);
  std::string HostPathOf(const archive_gen::LayoutFile& file) const;

  // Maps D: with a simulated capacity such that this much space is free.
  void MapWithFreeSpace(uint64_t freeBytes, uint32_t clusterSize = kCluster);

  // The whole scan as the disk thread runs it; the result of the last ScanStep.
  int32_t Scan(korvane::TDiskScaner::SleepFunction sleep = [](uint32_t) {});

  // Every fragment record, from the channels' tables and the delete queue,
  // sorted; the database is closed for the reading and opened again.
  std::vector<StoredFragment> StoredFragments();
  // The keys (as StoredFragment::FileKey) of every fragment file under the archive paths, sorted.
  std::vector<std::string> FilesOnDisk() const;
  // Marks channels for a scan in the header, as a recorder or a crash leaves it (database closed meanwhile).
  void MarkForScan(const std::vector<int32_t>& channels);

  void OpenDatabase();
  void CloseDatabase();

  std::unique_ptr<korvane::TKVDataBase> db_;
};
