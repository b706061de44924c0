// Drive letters C: to Z: and the volumes behind them.
//
// The drive map lives in the registry store (key
// HKEY_LOCAL_MACHINE\Platform\DriveMap\<letter>): each letter maps onto a host
// folder with a drive type, a volume serial, a cluster size, an optional
// simulated capacity and a present/absent switch, so that tests can script
// free space, volume identity and the arrival and removal of disks. A drive
// whose map sets no cluster size has the cluster of the host file system
// that holds its folder, as any host folder outside the map does.
// Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Values of the Windows drive types.
enum class DriveType : uint32_t {
  Unknown = 0,
  NoRootDir = 1,  // no such drive, or absent
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

struct DriveMapping {
  char letter = 'C';         // upper case, C to Z
  std::string folder;        // absolute host folder
  DriveType type = DriveType::Fixed;
  uint32_t volumeSerial = 0;
  uint32_t clusterSize = 4096;
  // Read back only: the map sets no cluster size, and clusterSize is the
  // unit of the host file system that holds the folder, a guess at what the
  // volume would have.
  bool clusterSizeGuessed = false;
  // When set, total size of the volume; free space is then this capacity
  // less what the files under the folder take (rounded up to clusters).
  std::optional<uint64_t> capacity;
  bool present = true;
  std::string volumeLabel;
};

// False for a letter outside C..Z, a folder that is not absolute, or a store that cannot be written.
bool SetDrive(const DriveMapping& drive);
bool RemoveDrive(char letter);
bool SetDrivePresent(char letter, bool present);
// The mapping, present or not; nullopt when the letter is not mapped.
std::optional<DriveMapping> GetDrive(char letter);
// Present drives whose folder exists, as the bits of GetLogicalDrives (bit 0 = A:).
uint32_t GetLogicalDrives();
// NoRootDir when the letter is unmapped or absent or its folder is gone.
DriveType GetDriveType(char letter);

struct DiskSpace {
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  uint32_t clusterSize = 0;
  // A drive whose map sets no cluster size (DriveMapping::clusterSizeGuessed).
  bool clusterSizeGuessed = false;
};
// nullopt when the drive is unmapped, absent or its folder is gone.
std::optional<DiskSpace> GetDiskFreeSpace(char letter);
// The host file system that holds an existing host folder: its space, and
// its allocation unit (the fragment size statvfs reports, or the block size
// where that is 0) as the cluster. nullopt when it cannot be queried or
// reports a unit of 0 or beyond 32 bits.
std::optional<DiskSpace> GetHostDiskSpace(const std::string& folder);
std::optional<uint32_t> GetVolumeSerial(char letter);

}  // namespace platform
