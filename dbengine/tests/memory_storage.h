// In-memory storage for engine tests: files that keep what a write-through
// disk keeps (each completed write; a new size only once synced), volumes
// with scripted sector and cluster sizes and free space, and a fault plan
// that fails or tears a chosen write, or cuts the power before it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage_env.h"

namespace dorrel_test {

struct FaultPlan {
  // The event (write or sync, counted from 1) at which the power goes;
  // 0 = never. Nothing after it reaches the disk and every call fails.
  uint64_t crashAtEvent = 0;
  // With a crash on a write: this many leading sectors of it still land
  // (a torn write); the rest do not.
  std::optional<uint32_t> tornSectors;
  // The event that fails with a disk error (the disk keeps working).
  uint64_t failAtEvent = 0;
  uint64_t events = 0;
  bool crashed = false;
};

struct MemoryFileState {
  std::vector<uint8_t> data;
  uint64_t durableSize = 0;
  bool held = false;
  // What a crash leaves: every completed write, cut to the durable size.
  std::vector<uint8_t> DurableImage() const;
};

class MemoryEnv final : public dorrel::StorageEnv {
 public:
  MemoryEnv();
  std::optional<dorrel::VolumeInfo> volume;
  std::shared_ptr<FaultPlan> faults = std::make_shared<FaultPlan>();

  std::optional<dorrel::VolumeInfo> QueryVolume(std::string_view path) override;
  std::unique_ptr<platform::File> CreateNew(std::string_view path, uint32_t* error) override;
  std::unique_ptr<platform::File> OpenExisting(std::string_view path, uint32_t* error) override;
  void Remove(std::string_view path) override;

  bool Exists(const std::string& path) const { return files_.count(path) != 0; }
  std::shared_ptr<MemoryFileState> State(const std::string& path) { return files_.at(path); }
  // Puts an image in place as a file.
  void Put(const std::string& path, std::vector<uint8_t> image);

 private:
  std::map<std::string, std::shared_ptr<MemoryFileState>> files_;
};

}  // namespace dorrel_test
