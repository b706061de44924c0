#include "memory_storage.h"

#include <algorithm>
#include <cstring>

namespace dorrel_test {

std::vector<uint8_t> MemoryFileState::DurableImage() const {
  std::vector<uint8_t> image(data);
  image.resize(size_t(durableSize), 0);
  return image;
}

namespace {

class MemoryFile final : public platform::File {
 public:
  MemoryFile(std::shared_ptr<MemoryFileState> state, std::shared_ptr<FaultPlan> faults, std::string path)
      : state_(std::move(state)), faults_(std::move(faults)), path_(std::move(path)) {
    state_->held = true;
  }
  ~MemoryFile() override { state_->held = false; }

  uint32_t readAt(uint64_t offset, std::span<uint8_t> data) override {
    if (faults_->crashed) return platform::ERROR_GEN_FAILURE;
    if (offset > state_->data.size() || data.size() > state_->data.size() - offset) return platform::ERROR_HANDLE_EOF;
    std::memcpy(data.data(), state_->data.data() + offset, data.size());
    return 0;
  }
  uint32_t readSomeAt(uint64_t offset, std::span<uint8_t> data, size_t* done) override {
    *done = 0;
    if (faults_->crashed) return platform::ERROR_GEN_FAILURE;
    if (offset >= state_->data.size()) return 0;
    *done = std::min<size_t>(data.size(), state_->data.size() - offset);
    std::memcpy(data.data(), state_->data.data() + offset, *done);
    return 0;
  }
  uint32_t writeAt(uint64_t offset, std::span<const uint8_t> data) override {
    const bool wasCrashed = faults_->crashed;
    if (const uint32_t error = Event(); error != 0) {
      if (!wasCrashed && faults_->crashed && faults_->tornSectors) {
        Apply(offset, data.first(std::min<size_t>(data.size(), size_t(*faults_->tornSectors) * 512)));
      }
      return error;
    }
    Apply(offset, data);
    return 0;
  }
  std::optional<uint64_t> size() override {
    if (faults_->crashed) return std::nullopt;
    return state_->data.size();
  }
  uint32_t setSize(uint64_t size) override {
    if (faults_->crashed) return platform::ERROR_GEN_FAILURE;
    state_->data.resize(size_t(size), 0);
    return 0;
  }
  uint32_t allocate(uint64_t size) override {
    if (faults_->crashed) return platform::ERROR_GEN_FAILURE;
    if (size > state_->data.size()) state_->data.resize(size_t(size), 0);
    return 0;
  }
  uint32_t sync() override {
    if (const uint32_t error = Event(); error != 0) return error;
    state_->durableSize = state_->data.size();
    return 0;
  }
  const std::string& hostPath() const override { return path_; }

 private:
  uint32_t Event() {
    if (faults_->crashed) return platform::ERROR_GEN_FAILURE;
    ++faults_->events;
    if (faults_->events == faults_->crashAtEvent) {
      faults_->crashed = true;
      return platform::ERROR_GEN_FAILURE;
    }
    if (faults_->events == faults_->failAtEvent) return platform::ERROR_DISK_FULL;
    return 0;
  }
  void Apply(uint64_t offset, std::span<const uint8_t> data) {
    if (offset + data.size() > state_->data.size()) {
      state_->data.resize(size_t(offset + data.size()), 0);
      // A write-through write also makes the size it needs durable.
      state_->durableSize = std::max<uint64_t>(state_->durableSize, offset + data.size());
    }
    std::memcpy(state_->data.data() + offset, data.data(), data.size());
  }

  std::shared_ptr<MemoryFileState> state_;
  std::shared_ptr<FaultPlan> faults_;
  std::string path_;
};

}  // namespace

MemoryEnv::MemoryEnv() {
  dorrel::VolumeInfo info;
  info.bytesPerSector = 512;
  info.sectorsPerCluster = 8;
  info.freeClusters = 1u << 20;
  volume = info;
}

std::optional<dorrel::VolumeInfo> MemoryEnv::QueryVolume(std::string_view) { return volume; }

std::unique_ptr<platform::File> MemoryEnv::CreateNew(std::string_view path, uint32_t* error) {
  const std::string key(path);
  if (files_.count(key)) {
    *error = platform::ERROR_FILE_EXISTS;
    return nullptr;
  }
  auto state = std::make_shared<MemoryFileState>();
  files_[key] = state;
  return std::make_unique<MemoryFile>(state, faults, key);
}

std::unique_ptr<platform::File> MemoryEnv::OpenExisting(std::string_view path, uint32_t* error) {
  const std::string key(path);
  auto it = files_.find(key);
  if (it == files_.end()) {
    *error = platform::ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  if (it->second->held) {
    *error = platform::ERROR_SHARING_VIOLATION;
    return nullptr;
  }
  return std::make_unique<MemoryFile>(it->second, faults, key);
}

void MemoryEnv::Remove(std::string_view path) { files_.erase(std::string(path)); }

void MemoryEnv::Put(const std::string& path, std::vector<uint8_t> image) {
  auto state = std::make_shared<MemoryFileState>();
  state->durableSize = image.size();
  state->data = std::move(image);
  files_[path] = state;
}

}  // namespace dorrel_test
