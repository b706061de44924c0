/*
 * Keeps an archive disk and its index database in step for the scanner and cleaner tests. Files
 * are written to a host folder that stands for D:, a scan turns them into records, and both sides
 * can then be listed as keys of the same form and compared. Reading or changing records directly
 * needs the database closed, so those helpers close it, work on the file and open a new
 * TKVDataBase. A pointer or reference taken from db_ before such a call is no longer valid after
 * it.
 */
#include "disk_fixture.h"

#include <algorithm>
#include <filesystem>

#include "calendar.h"
#include "catalogue/fragment_names.h"
#include "catalogue/header_params.h"
#include "common/channel.h"
#include "platform/drives.h"
#include "platform/text.h"

using namespace korvane;

namespace {

const char* const kArchiveFolders[] = {"Korvane", "Cams"};

}  // namespace

// Anything below a second is dropped, and a time that cannot be converted becomes 0.
ArcTime ArcTimeOfMs(int64_t ms) {
  const archive_gen::CalendarTime t = archive_gen::MsToCalendar(ms);
  return CivilToArcTime({t.year, t.month, t.day, t.hour, t.minute, t.second}).value_or(0);
}

std::string StoredFragment::FileKey() const { return path + FragmentRelativeName(time, ChannelToTabChannel(channel)); }

// The size takes no part, so records that differ only in sizeKb count as equal in the order.
bool StoredFragment::operator<(const StoredFragment& other) const {
  return std::tie(channel, time, path, queued) < std::tie(other.channel, other.time, other.path, other.queued);
}

DiskTest::DiskTest() {
  paths_.Add("\\Korvane\\");
  paths_.Add("\\Cams\\");
  for (const char* folder : kArchiveFolders) std::filesystem::create_directories(folder_ / ("d/" + std::string(folder)));
  OpenDatabase();
  TakeEvents();
}

DiskTest::~DiskTest() { CloseDatabase(); }

void DiskTest::OpenDatabase() {
  db_ = std::make_unique<TKVDataBase>(&log_, 1);
  ASSERT_EQ(Open(*db_), 0);
}

void DiskTest::CloseDatabase() {
  // Does nothing when no database is open, so it may be called twice.
  if (db_) db_->Close(kResultStopped);
  db_.reset();
}

std::vector<archive_gen::LayoutFile> DiskTest::Write(const archive_gen::LayoutSpec& spec) {
  std::vector<archive_gen::LayoutFile> written;
  std::string error;
  EXPECT_TRUE(archive_gen::WriteLayout(folder_ / "d", spec, &written, &error)) << error;
  return written;
}

void DiskTest::Write(const archive_gen::LayoutFile& file) {
  std::string error;
  EXPECT_TRUE(archive_gen::WriteLayoutFile(folder_ / "d", file, &error)) << error;
}

std::string DiskTest::HostPathOf(const archive_gen::LayoutFile& file) const {
  return archive_gen::LayoutFilePath(folder_ / "d", file);
}

void DiskTest::MapWithFreeSpace(uint64_t freeBytes, uint32_t clusterSize) {
  MapDrive(kSerial, clusterSize);
  platform::DriveMapping drive = platform::GetDrive('D').value();
  // The space in use is measured under a very large capacity first, so that a small earlier one
  // cannot distort it. The final capacity is that use plus the free space wanted: 300 MB in use
  // and 100 MB wanted give 400 MB. Files written after this call are not allowed for, so write
  // them first.
  drive.capacity = uint64_t{1} << 50;
  ASSERT_TRUE(platform::SetDrive(drive));
  const std::optional<platform::DiskSpace> space = platform::GetDiskFreeSpace('D');
  ASSERT_TRUE(space.has_value());
  drive.capacity = space->totalBytes - space->freeBytes + freeBytes;
  ASSERT_TRUE(platform::SetDrive(drive));
}

int32_t DiskTest::Scan(TDiskScaner::SleepFunction sleep) {
  TDiskScaner scanner(*db_, log_, std::move(sleep));
  scanner.Start(kDrive, paths_);
  while (scanner.ScanDates() == 0) {
  }
  int32_t result = 0;
  while ((result = scanner.ScanStep()) == 0) {
  }
  return result;
}

std::vector<StoredFragment> DiskTest::StoredFragments() {
  CloseDatabase();
  std::vector<StoredFragment> stored;
  WithDatabase([&](CDataBase& db) {
    // Kept for all channels until the end, because a queued record names its path only by an index
    // into its own channel's list.
    std::vector<std::vector<TPathRecord>> paths(kChannelCount);
    for (int32_t c = 0; c < kChannelCount; ++c) {
      paths[c] = ReadPathRecords(db, c);
      for (const TArhivRecord& record : ReadFragments(db, c)) {
        EXPECT_LT(record.pathIndex, paths[c].size());
        // A bad index has already failed the test; skipping the record avoids reading past the
        // list.
        if (record.pathIndex >= paths[c].size()) continue;
        stored.push_back({c, record.time, paths[c][record.pathIndex].path, record.sizeKb, false});
      }
    }
    for (const TDeleteQueueRecord& record : ReadQueue(db)) {
      EXPECT_LT(record.pathIndex, paths[record.channel].size());
      if (record.pathIndex >= paths[record.channel].size()) continue;
      stored.push_back({record.channel, record.time, paths[record.channel][record.pathIndex].path, record.sizeKb, true});
    }
  });
  OpenDatabase();
  // Drops the events of reopening, and with them any that were waiting before the call.
  TakeEvents();
  std::sort(stored.begin(), stored.end());
  return stored;
}

std::vector<std::string> DiskTest::FilesOnDisk() const {
  std::vector<std::string> keys;
  for (const char* folder : kArchiveFolders) {
    const std::filesystem::path base = folder_ / ("d/" + std::string(folder));
    // A test may have renamed the folder away; its files then simply do not count.
    if (!std::filesystem::exists(base)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".frg") continue;
      std::string relative = std::filesystem::relative(entry.path(), base).string();
      std::replace(relative.begin(), relative.end(), '/', '\\');
      keys.push_back("\\" + platform::AnsiUpperCase(folder) + "\\" + relative);
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

void DiskTest::MarkForScan(const std::vector<int32_t>& channels) {
  CloseDatabase();
  WithDatabase([&](CDataBase& db) {
    for (const int32_t c : channels) {
      int32_t word = 0;
      ASSERT_EQ(db.GetParam(kParamScanBits + c / 32, &word), 0);
      // Each word holds 32 channels: channel 37 is bit 5 of the second word. Marks already set are
      // kept.
      ASSERT_EQ(db.SetParam(kParamScanBits + c / 32, word | static_cast<int32_t>(1u << (c % 32))), 0);
    }
  });
  OpenDatabase();
  TakeEvents();
}
