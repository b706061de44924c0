// The engine's only way to the host: files and the volume they live on.
// The host implementation goes through the platform layer (drive map,
// write-through files, exclusive open); tests substitute their own to script
// free space and cluster size, or to wrap files and inject faults.
// Thread-safety: implementations must be safe for concurrent use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/files.h"

namespace dorrel {

struct VolumeInfo {
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint64_t freeClusters = 0;
  // The host does not know the volume's cluster and sectorsPerCluster is
  // only its guess (a drive whose map sets none): it serves a new file,
  // while an existing file keeps the cluster it was made for.
  bool clusterGuessed = false;
};

class StorageEnv {
 public:
  virtual ~StorageEnv() = default;
  // The volume that holds path; nullopt when it cannot be queried.
  virtual std::optional<VolumeInfo> QueryVolume(std::string_view path) = 0;
  // A new write-through file, held exclusively; null with *error (a Windows
  // error code) when it exists or cannot be made.
  virtual std::unique_ptr<platform::File> CreateNew(std::string_view path, uint32_t* error) = 0;
  // An existing file opened for writing and held exclusively; null with
  // *error, ERROR_SHARING_VIOLATION when another open holds it.
  virtual std::unique_ptr<platform::File> OpenExisting(std::string_view path, uint32_t* error) = 0;
  virtual void Remove(std::string_view path) = 0;
};

// The platform layer's files and drives.
StorageEnv& HostStorageEnv();

}  // namespace dorrel
