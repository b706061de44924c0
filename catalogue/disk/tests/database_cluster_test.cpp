// The cluster size an index database was made for against the volume it is
// found on: where the drive map sets no cluster size, this platform only
// guesses one, and a database made elsewhere opens as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "disk_worker_fixture.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/registry.h"

using namespace korvane;

namespace {

class DatabaseClusterTest : public DiskWorkerTest {
 protected:
  DatabaseClusterTest() {
    archive_gen::LayoutSpec spec;
    spec.cameras = {1, 1002};  // channels 1 and 26
    spec.days = 2;
    WriteDisk(spec);
  }
  // Sets D:'s cluster size in the drive map; 0 takes it out of the map.
  static void MapCluster(uint32_t clusterSize) {
    auto key = platform::RegistryKey::Open(platform::RootKey::LocalMachine, "Platform\\DriveMap\\D");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeDword("ClusterSize", clusterSize));
  }
  // A database made and filled by a disk on a volume of that cluster size;
  // made_ keeps what its channels answered.
  void MakeDatabase(uint32_t clusterSize) {
    MapCluster(clusterSize);
    PassLog log;
    TArcDiskPtr disk = StartDisk({}, {}, &log);
    ASSERT_TRUE(log.WaitFor(TPassStage::Available));
    ASSERT_TRUE(log.Last(TPassStage::Available).scanned);
    made_ = {ChannelInfo(*disk, 1), ChannelInfo(*disk, 1002)};
    ASSERT_FALSE(made_[0].empty());
  }
  // The sectors per cluster the file's header names.
  uint32_t HeaderSectorsPerCluster() const {
    std::ifstream file(platform::ResolvePath(kFile).value(), std::ios::binary);
    uint32_t value = 0;
    file.seekg(40);
    file.read(reinterpret_cast<char*>(&value), sizeof value);
    return value;
  }

  std::vector<std::vector<uint32_t>> made_;
};

TEST_F(DatabaseClusterTest, ADatabaseOfAnotherClusterOpensWithItsRecordsWhereTheDriveMapSetsNone) {
  MakeDatabase(65536);
  MapCluster(0);
  if (platform::GetDrive('D')->clusterSize == 65536) GTEST_SKIP() << "the host's own unit is 64 KiB";
  TArcDiskPtr disk = StartDisk();
  ASSERT_TRUE(passes_.WaitFor(TPassStage::Available, 1, 20000)) << "never available";
  EXPECT_FALSE(passes_.Last(TPassStage::Available).scanned) << "its records stand as they are";
  EXPECT_EQ(ChannelInfo(*disk, 1), made_[0]);
  EXPECT_EQ(ChannelInfo(*disk, 1002), made_[1]);
  EXPECT_EQ(HeaderSectorsPerCluster(), 128u) << "made for 64 KiB, and so it stays";
}

// Where the drive map sets a cluster size and the database names another,
// the file is kept and every pass would fail the same way: the user hears
// of it once, and the disk tries again when the user refreshes or the drive
// map describes the volume otherwise, not every 3 s.
TEST_F(DatabaseClusterTest, ADatabaseOfAnotherClusterThanTheDriveMapSetsIsKeptReportedOnceAndTriedWhenTheMapChanges) {
  MakeDatabase(65536);
  MapCluster(16384);
  TArcDiskPtr disk = StartDisk();
  const std::string kept = Message(kMsgOtherClusterKept, {kFile, 65536, 16384});
  ASSERT_TRUE(WaitForEvent(*disk, [&](const WorkerEvent& event) { return event.text == kept; }, 20000));
  ASSERT_TRUE(passes_.WaitFor(TPassStage::VolumeWait, 1, 20000));
  for (int pass = 2; pass <= 3; ++pass) {
    disk->Retry();  // the user's refresh
    ASSERT_TRUE(passes_.WaitFor(TPassStage::VolumeWait, pass, 20000));
  }
  MapCluster(65536);
  ASSERT_TRUE(passes_.WaitFor(TPassStage::Available, 1, 20000));
  EXPECT_EQ(passes_.Count(TPassStage::Started), 4) << "a pass for each refresh and one for the map's change";
  EXPECT_EQ(passes_.Count(TPassStage::VolumeWait), 3);
  EXPECT_EQ(ChannelInfo(*disk, 1), made_[0]) << "the kept database, records and all";
  TakeEvents(*disk);
  int reports = 0;
  for (const WorkerEvent& event : seen_) {
    if (event.text != kept) continue;
    ++reports;
    EXPECT_EQ(event.kind, kDiskEventError);
    EXPECT_EQ(event.code, kResultOtherCluster);
  }
  EXPECT_EQ(reports, 1);
  for (const std::string& text : TextsSeen()) {
    EXPECT_NE(text, Message(kMsgCannotOpenDatabase, {-12, kFile}));
    EXPECT_NE(text, Message(kMsgDatabaseKept, {kFile, -12}));
  }
}

}  // namespace
