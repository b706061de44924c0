/*
 * Checks the drive map from both ends: tests store mappings with SetDrive or write the registry
 * text behind them, then ask by letter for fields, type, serial, presence and disk space. A
 * mapping must be stored before its letter answers, and its folder must exist for the drive to
 * count as there. With a capacity set, free space is worked out from the files in the folder;
 * without one, the numbers are held against statvfs. The fixture's temporary folder holds the
 * drive folders and the registry.ini that one test writes by hand.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "platform/registry.h"
#include "testing/temp_folder.h"

using namespace platform;

namespace {

constexpr uint64_t kGiB = 1ull << 30;
constexpr uint64_t kTiB = 1ull << 40;

// The allocation unit statvfs reports for the file system of a folder.
uint32_t FileSystemUnit(const std::string& folder) {
  // Zeroed first, so a failing statvfs records a failure and the function returns 0 rather than an
  // indeterminate number.
  struct statvfs volume {};
  EXPECT_EQ(statvfs(folder.c_str(), &volume), 0);
  return static_cast<uint32_t>(volume.f_frsize);
}

class Drives : public ::testing::Test {
 protected:
  // Makes the folder before naming it, since a drive whose folder is missing is not listed.
  // Nothing is stored until the caller passes the result to SetDrive. Fields left alone keep their
  // defaults, and the tests lean on that: an untouched type reads back as Fixed.
  DriveMapping drive(char letter, const std::string& folder) {
    std::filesystem::create_directories(temp_ / folder);
    DriveMapping mapping;
    mapping.letter = letter;
    mapping.folder = temp_ / folder;
    return mapping;
  }

  testing_support::TempFolder temp_;
};

TEST_F(Drives, AMappingReadsBackWithEveryField) {
  // The letter goes in as lower case and must come back as 'E'. The serial has its top bit set and
  // the capacity needs more than 32 bits, so a signed or narrowed store would show.
  DriveMapping mapping = drive('e', "e");
  mapping.type = DriveType::Removable;
  mapping.volumeSerial = 0xDEADBEEF;
  mapping.clusterSize = 32768;
  mapping.capacity = 3 * kTiB;
  mapping.volumeLabel = "АРХИВ 1";
  ASSERT_TRUE(SetDrive(mapping));

  std::optional<DriveMapping> read = GetDrive('E');
  ASSERT_TRUE(read);
  EXPECT_EQ(read->letter, 'E');
  EXPECT_EQ(read->folder, temp_ / "e");
  EXPECT_EQ(read->type, DriveType::Removable);
  EXPECT_EQ(read->volumeSerial, 0xDEADBEEFu);
  EXPECT_EQ(read->clusterSize, 32768u);
  EXPECT_EQ(read->capacity, 3 * kTiB);
  EXPECT_TRUE(read->present);
  EXPECT_EQ(read->volumeLabel, "АРХИВ 1");
  EXPECT_EQ(GetVolumeSerial('e'), 0xDEADBEEFu);
  EXPECT_TRUE(GetDrive('e')) << "either case names the drive";

  // An empty capacity has to erase the stored one. If SetDrive only wrote the fields that are set,
  // the 3 TiB from the first call would survive.
  mapping.capacity.reset();
  ASSERT_TRUE(SetDrive(mapping));
  EXPECT_FALSE(GetDrive('E')->capacity) << "setting a drive again replaces the capacity";
}

TEST_F(Drives, LettersOutsideCToZAndBadMappingsAreRefused) {
  // '@' and '[' are the characters just before 'A' and just after 'Z', so they catch a range check
  // that is off by one. The checks after SetDrive show that a refused letter leaves nothing
  // behind.
  for (char letter : {'A', 'B', 'a', '1', '[', '@', '\0'}) {
    EXPECT_FALSE(SetDrive(drive(letter, "x"))) << letter;
    EXPECT_FALSE(GetDrive(letter)) << letter;
    EXPECT_EQ(GetDriveType(letter), DriveType::NoRootDir) << letter;
  }
  // Each bad mapping differs from a good one in a single field, so the refusal can only come from
  // that field. The folder itself exists in both cases.
  DriveMapping relative = drive('F', "f");
  relative.folder = "f";
  EXPECT_FALSE(SetDrive(relative));
  DriveMapping noCluster = drive('F', "f");
  noCluster.clusterSize = 0;
  EXPECT_FALSE(SetDrive(noCluster));
  EXPECT_FALSE(GetDrive('F'));
  EXPECT_FALSE(SetDrivePresent('F', true)) << "an unmapped drive cannot be switched on";
}

TEST_F(Drives, TypeAndSerialOfEachDrive) {
  const DriveType types[] = {DriveType::Fixed, DriveType::Removable, DriveType::Remote, DriveType::CdRom,
                             DriveType::RamDisk, DriveType::Unknown};
  char letter = 'G';
  for (DriveType type : types) {
    DriveMapping mapping = drive(letter, std::string(1, letter));
    mapping.type = type;
    // A serial made from the letter differs for each drive: 'G' is 0x47, giving 0x1047, and 'H'
    // gives 0x1048.
    mapping.volumeSerial = 0x1000u + static_cast<uint32_t>(letter);
    ASSERT_TRUE(SetDrive(mapping));
    ++letter;
  }
  // Reading starts only after all six drives are stored, so a later drive overwriting an earlier
  // one would be noticed.
  letter = 'G';
  for (DriveType type : types) {
    EXPECT_EQ(GetDriveType(letter), type) << letter;
    EXPECT_EQ(GetVolumeSerial(letter), 0x1000u + static_cast<uint32_t>(letter));
    ++letter;
  }
  EXPECT_EQ(GetDriveType('Z'), DriveType::NoRootDir);
  EXPECT_FALSE(GetVolumeSerial('Z'));
}

TEST_F(Drives, LogicalDrivesAreThePresentOnes) {
  ASSERT_TRUE(SetDrive(drive('C', "c")));
  ASSERT_TRUE(SetDrive(drive('e', "e")));
  ASSERT_TRUE(SetDrive(drive('Z', "z")));
  // Bit 0 stands for A, so C is bit 2, E is bit 4 and Z is bit 25. The lower-case 'e' lands on the
  // same bit as 'E'.
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 4) | (1u << 25));

  // Switching a drive off makes the queries answer as for an unmapped letter, yet the mapping
  // stays, so switching it on again needs no new SetDrive.
  ASSERT_TRUE(SetDrivePresent('e', false));
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 25));
  EXPECT_EQ(GetDriveType('E'), DriveType::NoRootDir);
  EXPECT_FALSE(GetDiskFreeSpace('E'));
  EXPECT_FALSE(GetVolumeSerial('E'));
  std::optional<DriveMapping> absent = GetDrive('E');
  ASSERT_TRUE(absent) << "an absent drive keeps its mapping";
  EXPECT_FALSE(absent->present);

  ASSERT_TRUE(SetDrivePresent('E', true));
  EXPECT_EQ(GetDriveType('E'), DriveType::Fixed);
  EXPECT_TRUE(GetDiskFreeSpace('E'));

  // Here the mapping is untouched and only the folder goes. Presence therefore depends on the
  // folder as well as on the stored flag.
  std::filesystem::remove_all(temp_ / "z");
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 4)) << "a drive whose folder is gone is not there";
  EXPECT_EQ(GetDriveType('Z'), DriveType::NoRootDir);
  EXPECT_FALSE(GetDiskFreeSpace('Z'));

  EXPECT_TRUE(RemoveDrive('c'));
  EXPECT_FALSE(RemoveDrive('C'));
  EXPECT_FALSE(GetDrive('C'));
  // Only E is left: C was removed from the map, and Z is still mapped but has no folder.
  EXPECT_EQ(GetLogicalDrives(), 1u << 4);
}

TEST_F(Drives, SimulatedCapacityShrinksByWhatFilesTakeInWholeClusters) {
  struct Case {
    uint32_t cluster;
    std::vector<size_t> sizes;
    uint64_t used;
  };
  // Each file is rounded up to whole clusters by itself. With 65536-byte clusters, sizes 1, 65537
  // and 100 take 1 + 2 + 1 = 4 clusters; with 512, sizes 1000 and 24 take 2 + 1. Empty files take
  // none.
  const Case cases[] = {
      {4096, {}, 0},
      {4096, {1}, 4096},
      {4096, {4096}, 4096},
      {4096, {4097}, 8192},
      {4096, {0, 0}, 0},
      {65536, {1, 65537, 100}, 4 * 65536},
      {512, {1000, 24}, 1024 + 512},
  };
  int number = 0;
  for (const Case& c : cases) {
    // A new folder for each case, mapped to the same letter, keeps the files of earlier cases out
    // of the sum.
    const std::string folder = "case" + std::to_string(number++);
    DriveMapping mapping = drive('D', folder);
    mapping.clusterSize = c.cluster;
    mapping.capacity = 3 * kTiB;
    ASSERT_TRUE(SetDrive(mapping));
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      // Files alternate between sub0 and sub1, so the count has to descend into subfolders. The
      // folders themselves add nothing to the expected use.
      temp_.write(folder + "/sub" + std::to_string(i % 2) + "/f" + std::to_string(i), std::string(c.sizes[i], 'x'));
    }
    std::optional<DiskSpace> space = GetDiskFreeSpace('D');
    ASSERT_TRUE(space);
    EXPECT_EQ(space->totalBytes, 3 * kTiB);
    EXPECT_EQ(space->freeBytes, 3 * kTiB - c.used) << "cluster " << c.cluster;
    EXPECT_EQ(space->clusterSize, c.cluster);
  }
}

TEST_F(Drives, FreeSpaceFollowsWritesAndNeverGoesBelowZero) {
  DriveMapping mapping = drive('D', "d");
  mapping.capacity = 4 * kGiB + 8192;  // above what 32 bits hold
  ASSERT_TRUE(SetDrive(mapping));
  EXPECT_EQ(GetDiskFreeSpace('D')->freeBytes, 4 * kGiB + 8192);
  temp_.write("d/Korvane/a.frg", std::string(5000, 'x'));
  // The 5000 bytes take 8192 in whole clusters of the default size, which leaves exactly 4 GiB.
  // The low 32 bits of that are 0, so a truncated result would read as a full disk.
  EXPECT_EQ(GetDiskFreeSpace('D')->freeBytes, 4 * kGiB);

  // A link to a file outside the drive takes nothing on it.
  temp_.write("outside/big", std::string(100000, 'x'));
  std::filesystem::create_symlink(temp_ / "outside", temp_ / "d/link");
  std::filesystem::create_symlink(temp_ / "outside/big", temp_ / "d/linkfile");
  EXPECT_EQ(GetDiskFreeSpace('D')->freeBytes, 4 * kGiB);

  // The files already take 8192 bytes, more than the new capacity. A plain unsigned 4096 - 8192
  // would wrap to a huge number, so the result has to stop at 0.
  mapping.capacity = 4096;
  ASSERT_TRUE(SetDrive(mapping));
  std::optional<DiskSpace> full = GetDiskFreeSpace('D');
  ASSERT_TRUE(full);
  EXPECT_EQ(full->freeBytes, 0u);
  EXPECT_EQ(full->totalBytes, 4096u);
}

TEST_F(Drives, WithoutCapacityTheHostVolumeAnswers) {
  DriveMapping mapping = drive('D', "d");
  mapping.clusterSize = 16384;
  ASSERT_TRUE(SetDrive(mapping));
  struct statvfs volume {};
  ASSERT_EQ(statvfs(temp_.path().c_str(), &volume), 0);
  std::optional<DiskSpace> space = GetDiskFreeSpace('D');
  ASSERT_TRUE(space);
  // f_blocks counts units of f_frsize, and the cast widens before multiplying. Free space gets
  // only a range check, because other programs may write to the volume between the two calls.
  EXPECT_EQ(space->totalBytes, static_cast<uint64_t>(volume.f_blocks) * volume.f_frsize);
  EXPECT_GT(space->freeBytes, 0u);
  EXPECT_LE(space->freeBytes, space->totalBytes);
  EXPECT_EQ(space->clusterSize, 16384u);
}

TEST_F(Drives, AHandWrittenMapFallsBackToSafeValues) {
  std::filesystem::create_directories(temp_ / "h");
  temp_.write("registry.ini",
              "[HKEY_LOCAL_MACHINE\\Platform\\DriveMap\\H]\n"
              "Folder=sz:" + (temp_ / "h") + "\n"
              "Type=dword:99\n"
              "ClusterSize=dword:0\n"
              "[HKEY_LOCAL_MACHINE\\Platform\\DriveMap\\I]\n"
              "Type=dword:3\n"
              "[HKEY_LOCAL_MACHINE\\Platform\\DriveMap\\J]\n"
              "Folder=sz:relative\n"
              "[HKEY_LOCAL_MACHINE\\Platform\\DriveMap\\Other]\n"
              "Folder=sz:/\n");
  std::optional<DriveMapping> h = GetDrive('H');
  ASSERT_TRUE(h);
  EXPECT_EQ(h->type, DriveType::Unknown);
  EXPECT_EQ(h->clusterSize, FileSystemUnit(temp_ / "h")) << "no cluster size: the file system's";
  EXPECT_TRUE(h->present);
  EXPECT_FALSE(h->capacity);
  EXPECT_FALSE(GetDrive('I')) << "no folder, no drive";
  EXPECT_FALSE(GetDrive('J'));
  EXPECT_EQ(GetLogicalDrives(), 1u << 7);
}

TEST_F(Drives, ADriveWithoutAClusterSizeHasItsFileSystemsUnit) {
  std::filesystem::create_directories(temp_ / "k");
  // Writing the key directly leaves ClusterSize out altogether, where the hand-written map above
  // had it as 0. Both lead to the file system's unit, and clusterSizeGuessed tells callers that
  // nobody configured it.
  std::optional<RegistryKey> key = RegistryKey::Create(RootKey::LocalMachine, "Platform\\DriveMap\\K");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->writeString("Folder", temp_ / "k"));
  const uint32_t unit = FileSystemUnit(temp_ / "k");
  EXPECT_EQ(GetDrive('K')->clusterSize, unit);
  EXPECT_TRUE(GetDrive('K')->clusterSizeGuessed);
  std::optional<DiskSpace> space = GetDiskFreeSpace('K');
  ASSERT_TRUE(space);
  EXPECT_EQ(space->clusterSize, unit);
  EXPECT_TRUE(space->clusterSizeGuessed);

  // The drive has already been queried by now, so the new value shows up only if later queries
  // read the registry again.
  ASSERT_TRUE(key->writeDword("ClusterSize", 65536));
  EXPECT_EQ(GetDiskFreeSpace('K')->clusterSize, 65536u) << "a configured cluster size stands";
  EXPECT_FALSE(GetDiskFreeSpace('K')->clusterSizeGuessed);
  EXPECT_FALSE(GetDrive('K')->clusterSizeGuessed);
}

TEST_F(Drives, AHostFolderAnswersWithItsFileSystem) {
  struct statvfs volume {};
  ASSERT_EQ(statvfs(temp_.path().c_str(), &volume), 0);
  // This query takes a host folder and needs no mapped letter. A folder that does not exist gives
  // no value rather than zeros.
  std::optional<DiskSpace> space = GetHostDiskSpace(temp_.path());
  ASSERT_TRUE(space);
  EXPECT_EQ(space->clusterSize, volume.f_frsize);
  EXPECT_EQ(space->totalBytes, static_cast<uint64_t>(volume.f_blocks) * volume.f_frsize);
  EXPECT_GT(space->freeBytes, 0u);
  EXPECT_LE(space->freeBytes, space->totalBytes);
  EXPECT_FALSE(GetHostDiskSpace(temp_ / "missing"));
}

}  // namespace
