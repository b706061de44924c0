// The disk worker on generated archive disks whose database or folders went
// wrong for a while or for good: after the next passes every fragment file
// on the disk is listed once, and the disk is available.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/disk_message.h"
#include "catalogue/fragment_names.h"
#include "disk_worker_fixture.h"
#include "manual_worker_clock.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/paths.h"

using namespace korvane;

namespace {

// The database file's bytes, read and changed in place.
class DatabaseBytes {
 public:
  explicit DatabaseBytes(const char* file) : path_(platform::ResolvePath(file).value()) {}

  uint32_t Word(uint64_t at) const {
    uint8_t bytes[4] = {};
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
  }
  void FlipBit(uint64_t at, int bit) const {
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    char byte = 0;
    file.seekg(static_cast<std::streamoff>(at));
    file.read(&byte, 1);
    byte = static_cast<char>(byte ^ (1 << bit));
    file.seekp(static_cast<std::streamoff>(at));
    file.write(&byte, 1);
  }
  void Write(uint64_t at, const std::vector<uint8_t>& bytes) const {
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Where bytes first occur in the file; the file's size when nowhere.
  uint64_t Find(const std::vector<uint8_t>& bytes) const {
    std::ifstream in(path_, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return content.find(std::string(bytes.begin(), bytes.end()));
  }
  // The start of the DATA page holding the byte at: the nearest sector
  // before it that begins with the page magic "ATAD".
  uint64_t DataPageOf(uint64_t at) const {
    constexpr uint64_t kSector = 512;
    for (uint64_t page = at / kSector * kSector;; page -= kSector) {
      if (Word(page) == 0x44415441 || page == 0) return page;
    }
  }
  // The MAIN page of a table: after the header area, one page per table.
  uint64_t MainPage(int table) const {
    constexpr uint64_t kSector = 512;
    return Word(kHeaderSectorsAt) * kSector + uint64_t(table) * Word(kMainPageSizeAt);
  }

  static constexpr uint64_t kHeaderSectorsAt = 16;
  static constexpr uint64_t kMainPageSizeAt = 20;
  // In a MAIN page: the type word and record size, then the MIDL pages reserved and in use.
  static constexpr uint64_t kRecordSizeAt = 4;
  static constexpr uint64_t kPagesInUseAt = 10;
  // In a DATA page: the number of records on it (16 bits).
  static constexpr uint64_t kRecordsOnPageAt = 16;

 private:
  std::string path_;
};

// A record size that no longer fits the layout is damage: the file is
// deleted and the index built anew from the disk's files.
TEST_F(DiskWorkerTest, ATableWhoseRecordSizeNoLongerFitsIsDamageAndTheIndexIsBuiltAnew) {
  const struct {
    const char* name;
    int table;
  } damages[] = {
      {"a fragment table", 0},
      {"a day table", 1},
      {"a path table", 2},
      {"the delete queue", 360},
  };
  const archive_gen::LayoutSpec spec = TwoCamerasTwoDays();
  WriteDisk(spec);
  {
    TArcDiskPtr disk = StartAvailableDisk();
    EXPECT_EQ(disk->Stop(true), 1);
  }
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    const DatabaseBytes file(kFile);
    file.FlipBit(file.MainPage(damage.table) + DatabaseBytes::kRecordSizeAt, 6);
    PassLog rebuilt;
    TArcDiskPtr disk = StartDisk({}, {}, &rebuilt);
    ASSERT_TRUE(rebuilt.WaitFor(TPassStage::Available));
    EXPECT_EQ(rebuilt.Last(TPassStage::Available).pass, 2);
    const std::string deleted = Message(kMsgDatabaseDeleted, {kFile, kResultWrongTableShape});
    const auto events = TakeEvents(*disk);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const WorkerEvent& e) { return e.text == deleted; }));
    ExpectEveryFileListedOnce(*disk, spec);
    EXPECT_EQ(disk->Stop(true), 1);
  }
}

// The bytes of a fragment record as the scan stores it: time, ordinal,
// no duration, the first path.
std::vector<uint8_t> StoredFragment(ArcTime time, uint16_t ordinal) {
  std::vector<uint8_t> bytes;
  for (int shift = 0; shift < 48; shift += 8) bytes.push_back(static_cast<uint8_t>(time >> shift));
  for (const uint16_t word : {ordinal, uint16_t{0}, uint16_t{0}}) {
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

// One damaged fragment record, or a page's record count, would list wrong
// fragments for good: the check at open finds the records out of order and
// the channel is built again from its files.
TEST_F(DiskWorkerTest, FragmentRecordsOutOfOrderAreBuiltAgainFromTheFiles) {
  const struct {
    const char* name;
    int record;  // -1: the DATA page's record count
    int bit;
    int timeOf = -1;  // >= 0: the record takes this record's time, a whole second, instead of a flip
  } damages[] = {
      {"record 10 moved to a later day", 10, 28},
      {"record 10 moved a tenth of a second", 10, 0},
      {"record 19 moved within its day", 19, 9},
      {"record 30 moved to an earlier day", 30, 27},
      {"record 30 moved back to the second of record 25", 30, 0, 25},
      {"the page counting one record more", -1, 0},
  };
  archive_gen::LayoutSpec spec;
  spec.cameras = {1};
  spec.days = 3;
  spec.fragmentsPerDay = 20;
  WriteDisk(spec);
  const std::vector<ArcTime> times = LayoutTimes(spec, 1);
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    {
      TArcDiskPtr disk = StartDisk({}, {}, nullptr);
      ASSERT_TRUE(passes_.WaitFor(TPassStage::Available, passes_.Count(TPassStage::Available) + 1));
      EXPECT_EQ(disk->Stop(true), 1);
    }
    const DatabaseBytes file(kFile);
    const uint64_t first = file.Find(StoredFragment(times[0], 1));
    const int record = damage.record < 0 ? 0 : damage.record;
    const uint64_t at = file.Find(StoredFragment(times[size_t(record)], static_cast<uint16_t>(record % 20 + 1)));
    ASSERT_EQ(at, first + uint64_t(record) * TArhivRecord::kSize) << "the records lie in one page, in order";
    if (damage.record < 0) {
      const uint64_t page = file.DataPageOf(first);
      ASSERT_EQ(file.Word(page + DatabaseBytes::kRecordsOnPageAt) & 0xFFFF, times.size());
      file.FlipBit(page + DatabaseBytes::kRecordsOnPageAt, damage.bit);
    } else if (damage.timeOf >= 0) {
      const std::vector<uint8_t> earlier = StoredFragment(times[size_t(damage.timeOf)], 0);
      constexpr std::ptrdiff_t kTimeBytes = 6;
      file.Write(at, std::vector<uint8_t>(earlier.begin(), earlier.begin() + kTimeBytes));
    } else {
      file.FlipBit(at + uint64_t(damage.bit / 8), damage.bit % 8);
    }
    PassLog rebuilt;
    TArcDiskPtr disk = StartDisk({}, {}, &rebuilt);
    ASSERT_TRUE(rebuilt.WaitFor(TPassStage::Available));
    EXPECT_TRUE(rebuilt.Last(TPassStage::Available).scanned);
    ExpectEveryFileListedOnce(*disk, spec);
    EXPECT_EQ(disk->Stop(true), 1);
  }
}

// A day's record naming a path the channel does not store is left out of
// the answer. Where no pass could scan the channel again (a disk with no
// Dorrel.ini and no local paths), the channel is served without it rather
// than emptied, which would leave the disk unused.
TEST_F(DiskWorkerTest, ADiskWithoutKnownPathsServesAChannelItCannotScanAgainWithoutItsBadRecord) {
  const archive_gen::LayoutSpec spec = TwoCamerasTwoDays();
  WriteDisk(spec);
  {
    TArcDiskPtr disk = StartAvailableDisk();
    EXPECT_EQ(disk->Stop(true), 1);
  }
  std::vector<ArcTime> times = LayoutTimes(spec, 1);
  const DatabaseBytes file(kFile);
  const uint64_t at = file.Find(StoredFragment(times[1], 2));
  ASSERT_NE(at, std::string::npos);
  file.FlipBit(at + 10, 0);  // path index 1: the channel stores one path
  const ArcTime bad = times[1];
  times.erase(times.begin() + 1);
  for (const int run : {1, 2}) {
    SCOPED_TRACE(run);
    PassLog passes;
    TArcDiskPtr disk = StartDisk({}, {}, &passes, kServer, 0);
    ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
    EXPECT_EQ(ListedTimes(*disk, 1), times);
    EXPECT_EQ(ListedTimes(*disk, 1002), LayoutTimes(spec, 1002));
    const std::string passedOver = Message(kMsgUnmappedFragment, {FragmentRelativeName(bad, 1), 1});
    EXPECT_TRUE(WaitForEvent(*disk, [&](const WorkerEvent& e) { return e.text == passedOver; }));
    EXPECT_EQ(disk->Stop(true), 1);
    EXPECT_EQ(passes.Count(TPassStage::Started), 1);
  }
}

// Day and path records without fragments are damage, not a channel emptied
// by the cleaner: the channel is scanned again and keeps its recordings.
TEST_F(DiskWorkerTest, AFragmentTableThatLostItsPagesIsScannedAgainNotDropped) {
  const archive_gen::LayoutSpec spec = TwoCamerasTwoDays();
  WriteDisk(spec);
  {
    TArcDiskPtr disk = StartAvailableDisk();
    EXPECT_EQ(disk->Stop(true), 1);
  }
  const DatabaseBytes file(kFile);
  ASSERT_EQ(file.Word(file.MainPage(3) + DatabaseBytes::kPagesInUseAt) & 0xFFFF, 1u) << "channel 1's one MIDL page";
  file.FlipBit(file.MainPage(3) + DatabaseBytes::kPagesInUseAt, 0);
  for (const int run : {1, 2}) {
    SCOPED_TRACE(run);
    PassLog passes;
    TArcDiskPtr disk = StartDisk({}, {}, &passes);
    ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
    ExpectEveryFileListedOnce(*disk, spec);
    EXPECT_EQ(disk->Stop(true), 1);
  }
}

// A folder out of reach while the disk is scanned is no empty folder: its
// channels keep their needs-scan flags, and once it can be read they are
// scanned again, in the same pass.
TEST_F(DiskWorkerTest, AFolderOutOfReachDuringAScanIsScannedAgainOnceItCanBeRead) {
  const struct {
    const char* name;
    const char* folder;  // below the disk's archive root
    uint32_t error;
    // Every folder below it until the disk is first available; otherwise
    // the folder's first listing alone.
    bool whole;
  } outages[] = {
      {"a date folder out of reach", "events/2014_05_22", platform::ERROR_PATH_NOT_FOUND, false},
      {"a date folder unreadable", "events/2014_05_22", platform::ERROR_ACCESS_DENIED, false},
      {"a camera folder out of reach", "events/2014_05_22/0001", platform::ERROR_PATH_NOT_FOUND, false},
      {"the events folder unreadable", "events", platform::ERROR_ACCESS_DENIED, false},
      {"every folder below the events folder out of reach", "events", platform::ERROR_PATH_NOT_FOUND, true},
  };
  archive_gen::LayoutSpec spec = TwoCamerasTwoDays();
  spec.days = 3;
  WriteDisk(spec);
  // The hook names this case's state: it goes with the case, however the case ends.
  const struct Unhook {
    ~Unhook() { platform::SetFileFaultHook({}); }
  } unhook;
  for (const auto& outage : outages) {
    SCOPED_TRACE(outage.name);
    const std::string folder = folder_ / (std::string("d/Korvane/") + outage.folder);
    std::atomic<bool> over{false};
    std::atomic<int> failed{0};
    platform::SetFileFaultHook([&](platform::FileQuery query, const std::string& hostPath) -> uint32_t {
      if (query != platform::FileQuery::ListFolder || over) return platform::ERROR_SUCCESS;
      if (outage.whole ? hostPath.rfind(folder + "/", 0) != 0 : hostPath != folder) return platform::ERROR_SUCCESS;
      if (!outage.whole) over = true;
      ++failed;
      return outage.error;
    });
    TArcDiskOptions options;
    options.clock = &clock_;
    options.passObserver = [&](const TPassReport& report) {
      if (report.stage == TPassStage::Available) over = true;
    };
    PassLog passes;
    TArcDiskPtr disk = StartDisk(options, {}, &passes);
    ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
    ASSERT_TRUE(clock_.AdvanceAndSettle(TUnreadFolders::kFirstRetryMs));
    ASSERT_TRUE(passes.WaitFor(TPassStage::Available, 2));
    EXPECT_EQ(passes.Count(TPassStage::Started), 1);
    platform::SetFileFaultHook({});
    EXPECT_GT(failed, 0);
    EXPECT_TRUE(passes.Last(TPassStage::Available).scanned);
    ExpectEveryFileListedOnce(*disk, spec);
    EXPECT_EQ(disk->Stop(true), 1);
    disk.reset();
    ASSERT_EQ(platform::DeleteFile(kFile), platform::ERROR_SUCCESS);
  }
}

// The cleaner drops the record of a file that is not there, and only such
// a file's: a date folder the program may not read keeps its records.
TEST_F(DiskWorkerTest, TheCleanerKeepsTheRecordsOfFilesItMayNotSee) {
  const archive_gen::LayoutSpec spec = TwoCamerasTwoDays();
  WriteDisk(spec);
  {
    TArcDiskPtr disk = StartAvailableDisk();
    EXPECT_EQ(disk->Stop(true), 1);
  }
  {
    const FolderFault denied(folder_ / "d/Korvane/events/2014_05_21", platform::ERROR_ACCESS_DENIED);
    PassLog unreadable;
    TArcDiskPtr disk = StartDisk({}, {}, &unreadable);
    // The cleaner's look for missing files runs before the disk is available.
    ASSERT_TRUE(unreadable.WaitFor(TPassStage::Available));
    EXPECT_EQ(disk->Stop(true), 1);
  }
  PassLog readable;
  TArcDiskPtr disk = StartDisk({}, {}, &readable);
  ASSERT_TRUE(readable.WaitFor(TPassStage::Available));
  ExpectEveryFileListedOnce(*disk, spec);
  EXPECT_EQ(disk->Stop(true), 1);
}

}  // namespace
