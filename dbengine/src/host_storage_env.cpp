#include <sys/statvfs.h>

#include <string>

#include "platform/drives.h"
#include "platform/paths.h"
#include "storage_env.h"

namespace dorrel {
namespace {

// Host folders outside the drive map have no cluster size of their own; a
// fixed one keeps a file portable between them.
constexpr uint32_t kHostClusterSize = 4096;

class HostEnv final : public StorageEnv {
 public:
  std::optional<VolumeInfo> QueryVolume(std::string_view path) override {
    if (const auto letter = platform::DriveLetterOf(path)) {
      const auto space = platform::GetDiskFreeSpace(*letter);
      if (!space) return std::nullopt;
      VolumeInfo info;
      info.bytesPerSector = space->clusterSize % 512 == 0 ? 512 : space->clusterSize;
      info.sectorsPerCluster = space->clusterSize / 512;
      info.freeClusters = space->clusterSize == 0 ? 0 : space->freeBytes / space->clusterSize;
      return info;
    }
    const auto host = platform::ResolvePath(path);
    if (!host) return std::nullopt;
    std::string folder = *host;
    const auto slash = folder.find_last_of('/');
    folder = slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
    struct statvfs vfs {};
    if (statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
    VolumeInfo info;
    info.bytesPerSector = 512;
    info.sectorsPerCluster = kHostClusterSize / 512;
    info.freeClusters = uint64_t(vfs.f_bavail) * vfs.f_frsize / kHostClusterSize;
    return info;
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
