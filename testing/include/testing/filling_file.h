// A file on disk that takes only `room` bytes: writes beyond fail as on a
// full disk, after what fits of them was written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/files.h"

namespace testing_support {

class FillingFile final : public platform::File {
 public:
  FillingFile(std::unique_ptr<platform::File> file, uint64_t room) : file_(std::move(file)), room_(room) {}
  uint32_t readAt(uint64_t offset, std::span<uint8_t> data) override { return file_->readAt(offset, data); }
  uint32_t readSomeAt(uint64_t offset, std::span<uint8_t> data, size_t* done) override {
    return file_->readSomeAt(offset, data, done);
  }
  uint32_t writeAt(uint64_t offset, std::span<const uint8_t> data) override {
    if (offset + data.size() <= room_) return file_->writeAt(offset, data);
    if (offset < room_) file_->writeAt(offset, data.first(static_cast<size_t>(room_ - offset)));
    return platform::ERROR_DISK_FULL;
  }
  std::optional<uint64_t> size() override { return file_->size(); }
  uint32_t setSize(uint64_t size) override { return file_->setSize(size); }
  uint32_t allocate(uint64_t size) override { return file_->allocate(size); }
  uint32_t sync() override { return file_->sync(); }
  const std::string& hostPath() const override { return file_->hostPath(); }

 private:
  std::unique_ptr<platform::File> file_;
  uint64_t room_;
};

}  // namespace testing_support
