// The drive map is kept as values of HKEY_LOCAL_MACHINE\Platform\DriveMap\<letter>:
// Folder (sz), Type, Serial, ClusterSize, Present (dword), Capacity (qword,
// absent for a real volume) and Label (sz). A drive is usable when it is
// mapped, switched present and its folder is there; otherwise it answers as
// Windows answers for a letter with nothing behind it. A ClusterSize of 0 or
// none is the host file system's.
#include "platform/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/registry.h"

namespace platform {

namespace {

constexpr const char* kDriveMapKey = "Platform\\DriveMap";
// The cluster of a drive without one of its own whose folder cannot be asked.
constexpr uint32_t kFallbackClusterSize = 4096;
// Deeper folders are not counted; no archive nests this deep.
constexpr int kMaxFolderDepth = 64;

std::optional<char> NormalLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'C' || letter > 'Z') return std::nullopt;
  return letter;
}

std::string DriveKey(char letter) { return std::string(kDriveMapKey) + "\\" + letter; }

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<DriveMapping> UsableDrive(char letter) {
  std::optional<DriveMapping> drive = GetDrive(letter);
  if (!drive || !drive->present || !IsFolder(drive->folder)) return std::nullopt;
  return drive;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
  uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

uint64_t RoundUpToCluster(uint64_t size, uint32_t cluster) {
  return SaturatingMultiply(size / cluster + (size % cluster != 0 ? 1 : 0), cluster);
}

// Adds what the regular files below the folder take, without following
// symbolic links. Takes ownership of folderFd. Entries that vanish while
// counting are skipped.
void AddFolderUsage(int folderFd, uint32_t cluster, int depth, uint64_t* used) {
  DIR* folder = fdopendir(folderFd);
  if (folder == nullptr) {
    close(folderFd);
    return;
  }
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      *used = SaturatingAdd(*used, RoundUpToCluster(static_cast<uint64_t>(st.st_size), cluster));
    } else if (S_ISDIR(st.st_mode) && depth < kMaxFolderDepth) {
      const int child = openat(dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) AddFolderUsage(child, cluster, depth + 1, used);
    }
  }
  closedir(folder);
}

}  // namespace

bool SetDrive(const DriveMapping& drive) {
  const std::optional<char> letter = NormalLetter(drive.letter);
  if (!letter || drive.folder.empty() || drive.folder.front() != '/' || drive.clusterSize == 0) return false;
  std::optional<RegistryKey> key = RegistryKey::Create(RootKey::LocalMachine, DriveKey(*letter));
  if (!key) return false;
  bool written = key->writeString("Folder", drive.folder) &&
                 key->writeDword("Type", static_cast<uint32_t>(drive.type)) &&
                 key->writeDword("Serial", drive.volumeSerial) && key->writeDword("ClusterSize", drive.clusterSize) &&
                 key->writeString("Label", drive.volumeLabel);
  if (written) {
    if (drive.capacity) {
      written = key->writeQword("Capacity", *drive.capacity);
    } else {
      key->deleteValue("Capacity");
    }
  }
  return written && key->writeDword("Present", drive.present ? 1 : 0);
}

bool RemoveDrive(char letter) {
  const std::optional<char> normal = NormalLetter(letter);
  return normal && RegistryKey::Delete(RootKey::LocalMachine, DriveKey(*normal));
}

bool SetDrivePresent(char letter, bool present) {
  const std::optional<char> normal = NormalLetter(letter);
  if (!normal) return false;
  std::optional<RegistryKey> key = RegistryKey::Open(RootKey::LocalMachine, DriveKey(*normal));
  return key && key->readString("Folder") && key->writeDword("Present", present ? 1 : 0);
}

std::optional<DriveMapping> GetDrive(char letter) {
  const std::optional<char> normal = NormalLetter(letter);
  if (!normal) return std::nullopt;
  const std::optional<RegistryKey> key = RegistryKey::Open(RootKey::LocalMachine, DriveKey(*normal));
  if (!key) return std::nullopt;
  DriveMapping drive;
  drive.letter = *normal;
  std::optional<std::string> folder = key->readString("Folder");
  if (!folder || folder->empty() || folder->front() != '/') return std::nullopt;
  drive.folder = std::move(*folder);
  const uint32_t type = key->readDword("Type").value_or(static_cast<uint32_t>(DriveType::Fixed));
  drive.type = type <= static_cast<uint32_t>(DriveType::RamDisk) ? static_cast<DriveType>(type) : DriveType::Unknown;
  drive.volumeSerial = key->readDword("Serial").value_or(0);
  drive.clusterSize = key->readDword("ClusterSize").value_or(0);
  if (drive.clusterSize == 0) {
    const std::optional<DiskSpace> host = GetHostDiskSpace(drive.folder);
    drive.clusterSize = host ? host->clusterSize : kFallbackClusterSize;
    drive.clusterSizeGuessed = true;
  }
  drive.capacity = key->readQword("Capacity");
  drive.present = key->readDword("Present").value_or(1) != 0;
  drive.volumeLabel = key->readString("Label").value_or("");
  return drive;
}

uint32_t GetLogicalDrives() {
  const std::optional<RegistryKey> map = RegistryKey::Open(RootKey::LocalMachine, kDriveMapKey);
  if (!map) return 0;
  uint32_t mask = 0;
  for (const std::string& name : map->subkeyNames()) {
    if (name.size() != 1) continue;
    const std::optional<char> letter = NormalLetter(name[0]);
    if (letter && UsableDrive(*letter)) mask |= 1u << (*letter - 'A');
  }
  return mask;
}

DriveType GetDriveType(char letter) {
  const std::optional<DriveMapping> drive = UsableDrive(letter);
  return drive ? drive->type : DriveType::NoRootDir;
}

std::optional<DiskSpace> GetDiskFreeSpace(char letter) {
  const std::optional<DriveMapping> drive = UsableDrive(letter);
  if (!drive) return std::nullopt;
  DiskSpace space;
  space.clusterSize = drive->clusterSize;
  space.clusterSizeGuessed = drive->clusterSizeGuessed;
  if (drive->capacity) {
    const int folder = open(drive->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return std::nullopt;
    uint64_t used = 0;
    AddFolderUsage(folder, drive->clusterSize, 0, &used);
    space.totalBytes = *drive->capacity;
    space.freeBytes = used < *drive->capacity ? *drive->capacity - used : 0;
    return space;
  }
  const std::optional<DiskSpace> host = GetHostDiskSpace(drive->folder);
  if (!host) return std::nullopt;
  space.freeBytes = host->freeBytes;
  space.totalBytes = host->totalBytes;
  return space;
}

std::optional<DiskSpace> GetHostDiskSpace(const std::string& folder) {
  struct statvfs volume {};
  if (statvfs(folder.c_str(), &volume) != 0) return std::nullopt;
  // The fragment size is the unit statvfs counts space in: the cluster.
  const unsigned long unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
  if (unit == 0 || unit > UINT32_MAX) return std::nullopt;
  DiskSpace space;
  space.clusterSize = static_cast<uint32_t>(unit);
  space.freeBytes = SaturatingMultiply(volume.f_bavail, unit);
  space.totalBytes = SaturatingMultiply(volume.f_blocks, unit);
  return space;
}

std::optional<uint32_t> GetVolumeSerial(char letter) {
  const std::optional<DriveMapping> drive = UsableDrive(letter);
  if (!drive) return std::nullopt;
  return drive->volumeSerial;
}

}  // namespace platform
