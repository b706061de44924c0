#include <string>

#include "platform/drives.h"
#include "platform/paths.h"
#include "storage_env.h"

namespace dorrel {
namespace {

// A cluster that is not whole 512-byte sectors is passed on as the sector
// size, which the engine refuses.
VolumeInfo VolumeOf(const platform::DiskSpace& space) {
  VolumeInfo info;
  info.bytesPerSector = space.clusterSize % 512 == 0 ? 512 : space.clusterSize;
  info.sectorsPerCluster = space.clusterSize / 512;
  info.freeClusters = space.clusterSize == 0 ? 0 : space.freeBytes / space.clusterSize;
  info.clusterGuessed = space.clusterSizeGuessed;
  return info;
}

class HostEnv final : public StorageEnv {
 public:
  // The drive map's volume for a drive path; for a host path, the file
  // system of its folder, whose cluster a file made there records.
  std::optional<VolumeInfo> QueryVolume(std::string_view path) override {
    if (const auto letter = platform::DriveLetterOf(path)) {
      const auto space = platform::GetDiskFreeSpace(*letter);
      if (!space) return std::nullopt;
      return VolumeOf(*space);
    }
    const auto host = platform::ResolvePath(path);
    if (!host) return std::nullopt;
    std::string folder = *host;
    const auto slash = folder.find_last_of('/');
    folder = slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
    const auto space = platform::GetHostDiskSpace(folder);
    if (!space) return std::nullopt;
    return VolumeOf(*space);
  }

  std::unique_ptr<platform::File> CreateNew(std::string_view path, uint32_t* error) override {
    return Open(path, platform::Disposition::CreateNew, error);
  }

  std::unique_ptr<platform::File> OpenExisting(std::string_view path, uint32_t* error) override {
    return Open(path, platform::Disposition::OpenExisting, error);
  }

  void Remove(std::string_view path) override { platform::DeleteFile(path); }

 private:
  static std::unique_ptr<platform::File> Open(std::string_view path, platform::Disposition disposition,
                                              uint32_t* error) {
    platform::OpenOptions options;
    options.access = platform::Access::ReadWrite;
    options.disposition = disposition;
    options.writeThrough = true;
    options.lockExclusive = true;
    return platform::OpenFile(path, options, error);
  }
};

}  // namespace

StorageEnv& HostStorageEnv() {
  static HostEnv env;
  return env;
}

}  // namespace dorrel
