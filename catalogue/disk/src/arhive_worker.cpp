#include "catalogue/arc_disk.h"
#include "catalogue/arhive_worker.h"

namespace korvane {

TArhiveWorkerFactory ArcDiskWorkerFactory() {
  return [](std::string_view drive, platform::HWND window, std::string_view serverName, uint32_t ownIp,
            uint16_t udpPort, int32_t pathsKnown) -> TArhiveWorkerPtr {
    TArcDiskPtr disk = TArcDisk::Create(drive, window, serverName, ownIp, udpPort, pathsKnown);
    if (disk == nullptr) return nullptr;
    // The shared owner keeps the disk's own release: stop, then free or leave it to an abandoned thread.
    return TArhiveWorkerPtr(std::move(disk));
  };
}

}  // namespace korvane
