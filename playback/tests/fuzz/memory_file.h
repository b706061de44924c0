// A read-only platform::File over bytes in memory, so readers can be driven
// by fuzzers and fault tests without touching the disk. Thread-safe for reads.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"

namespace archive_test {

class MemoryFile final : public platform::File {
 public:
  explicit MemoryFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t readAt(uint64_t offset, std::span<uint8_t> data) override {
    size_t done = 0;
    readSomeAt(offset, data, &done);
    return done == data.size() ? platform::ERROR_SUCCESS : platform::ERROR_HANDLE_EOF;
  }
  uint32_t readSomeAt(uint64_t offset, std::span<uint8_t> data, size_t* done) override {
    *done = 0;
    if (offset >= bytes_.size()) return platform::ERROR_SUCCESS;
    *done = std::min<size_t>(data.size(), bytes_.size() - offset);
    std::memcpy(data.data(), bytes_.data() + offset, *done);
    return platform::ERROR_SUCCESS;
  }
  uint32_t writeAt(uint64_t, std::span<const uint8_t>) override { return platform::ERROR_ACCESS_DENIED; }
  std::optional<uint64_t> size() override { return bytes_.size(); }
  uint32_t setSize(uint64_t) override { return platform::ERROR_ACCESS_DENIED; }
  uint32_t allocate(uint64_t) override { return platform::ERROR_ACCESS_DENIED; }
  uint32_t sync() override { return platform::ERROR_SUCCESS; }
  const std::string& hostPath() const override { return path_; }

 private:
  std::vector<uint8_t> bytes_;
  std::string path_ = "memory";
};

}  // namespace archive_test
