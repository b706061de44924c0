// The volume the engine is given for a path on the host: a drive of the
// drive map with its cluster size, or the file system of a host folder, so
// that a file records the cluster of the volume it lives on.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "platform/drives.h"
#include "platform/registry.h"
#include "storage_env.h"
#include "testing/temp_folder.h"

namespace {

uint32_t FileSystemUnit(const std::string& folder) {
  struct statvfs volume {};
  EXPECT_EQ(statvfs(folder.c_str(), &volume), 0);
  return static_cast<uint32_t>(volume.f_frsize);
}

TEST(HostVolume, AHostFolderHasTheClusterOfItsFileSystem) {
  testing_support::TempFolder folder;
  const auto volume = dorrel::HostStorageEnv().QueryVolume(folder / "index.kdb");
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->bytesPerSector, 512u);
  EXPECT_EQ(volume->sectorsPerCluster * 512, FileSystemUnit(folder.path()));
  EXPECT_GT(volume->freeClusters, 0u);
  EXPECT_FALSE(dorrel::HostStorageEnv().QueryVolume(folder / "missing/index.kdb"));
}

TEST(HostVolume, ADriveHasItsMappedClusterOrElseItsFileSystemsAsAGuess) {
  testing_support::TempFolder folder;
  std::filesystem::create_directories(folder / "x");
  auto key = platform::RegistryKey::Create(platform::RootKey::LocalMachine, "Platform\\DriveMap\\X");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->writeString("Folder", folder / "x"));
  struct Row {
    uint32_t mapped;  // 0: none in the map
    uint32_t expected;
  };
  for (const Row& row : {Row{8192, 8192}, Row{65536, 65536}, Row{0, FileSystemUnit(folder / "x")}}) {
    if (row.mapped != 0) {
      ASSERT_TRUE(key->writeDword("ClusterSize", row.mapped));
    } else {
      key->deleteValue("ClusterSize");
    }
    const auto volume = dorrel::HostStorageEnv().QueryVolume("X:\\Korvane\\index.kdb");
    ASSERT_TRUE(volume) << row.mapped;
    EXPECT_EQ(volume->bytesPerSector, 512u);
    EXPECT_EQ(volume->sectorsPerCluster * 512, row.expected) << row.mapped;
    EXPECT_EQ(volume->clusterGuessed, row.mapped == 0) << "an existing file keeps its own cluster on a guess";
  }
}

}  // namespace
