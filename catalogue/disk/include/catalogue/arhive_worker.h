// What the server model asks of one drive's worker: the entry points of the
// disk worker thread that the GUI thread calls. TArcDisk is the real one;
// the dispatcher's tests drive fakes through the same interface.
//
// Thread-safety: every call comes from the GUI thread; the implementation
// keeps its own worker thread out of the way (see arc_disk.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/disk_event_log.h"
#include "platform/window.h"

namespace korvane {

class IArhiveWorker {
 public:
  virtual ~IArhiveWorker() = default;

  // As TArcDisk: Start(archive root, local paths) -> 1 or a negative code;
  // Stop(wait) -> 1 ended, 0 still running (no wait), kDiskAbandoned.
  virtual int32_t Start(std::string_view archiveRoot, const std::vector<std::string>& localPaths) = 0;
  virtual int32_t Stop(bool wait) = 0;
  // The user asked for the drives to be looked at again: a worker waiting
  // for its volume to be described otherwise tries again at once.
  virtual void Retry() = 0;

  virtual std::unique_ptr<TDiskEvent> PopEvent() = 0;
  virtual int32_t ReleaseEvent(std::unique_ptr<TDiskEvent> event) = 0;
  virtual std::vector<std::string> Paths() const = 0;
  virtual int32_t GetChannels(std::vector<int32_t>& channels) = 0;
  virtual int32_t GetDiskSpace(uint64_t& totalBytes, uint64_t& freeBytes) = 0;
  virtual int32_t GetChannelName(int32_t tabChannel, std::string& name) = 0;
  virtual int32_t GetPath(int32_t tabChannel, int32_t pathIndex, std::string& path) = 0;
  virtual int32_t GetChannelInfo(int32_t tabChannel, std::vector<uint32_t>& block, int32_t& count) = 0;
  virtual int32_t RequestDay(int32_t tabChannel, int64_t fileTime) = 0;
  virtual int32_t ReadFragments(int32_t tabChannel, std::span<uint8_t> destination, int32_t& count) = 0;
  virtual int32_t CloseRequest(int32_t tabChannel) = 0;
};

// Shared so that a worker the model let go of can still be drained; a
// TArcDisk behind it is freed (or left to its abandoned thread) with the last owner.
using TArhiveWorkerPtr = std::shared_ptr<IArhiveWorker>;

// Makes the worker of one drive ("D:"); null when it cannot be made.
// window receives WM_DISK_EVENT; serverName, ownIp and udpPort mark this
// program as the holder of the drive's database.
using TArhiveWorkerFactory =
    std::function<TArhiveWorkerPtr(std::string_view drive, platform::HWND window, std::string_view serverName,
                                   uint32_t ownIp, uint16_t udpPort, int32_t pathsKnown)>;

// The factory of real workers (TArcDisk with default options).
TArhiveWorkerFactory ArcDiskWorkerFactory();

}  // namespace korvane
