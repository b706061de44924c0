// Forward reads through large blocks: every byte as the file holds it,
// whatever the block sizes, across block boundaries, at the end of a file
// that grows, and few reads of the file for a scan of many headers.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "archive/file_block_reader.h"
#include "fuzz/memory_file.h"

namespace {

// A file in memory that can grow and fail its reads, and counts them.
class ScriptedFile final : public platform::File {
 public:
  explicit ScriptedFile(std::vector<uint8_t> content) { Replace(std::move(content)); }
  void Replace(std::vector<uint8_t> content) {
    bytes = content;
    memory_ = std::make_unique<archive_test::MemoryFile>(std::move(content));
  }
  uint32_t readAt(uint64_t offset, std::span<uint8_t> data) override {
    ++reads;
    return failing ? platform::ERROR_GEN_FAILURE : memory_->readAt(offset, data);
  }
  uint32_t readSomeAt(uint64_t offset, std::span<uint8_t> data, size_t* done) override {
    ++reads;
    *done = 0;
    return failing ? platform::ERROR_GEN_FAILURE : memory_->readSomeAt(offset, data, done);
  }
  uint32_t writeAt(uint64_t offset, std::span<const uint8_t> data) override { return memory_->writeAt(offset, data); }
  std::optional<uint64_t> size() override { return memory_->size(); }
  uint32_t setSize(uint64_t size) override { return memory_->setSize(size); }
  uint32_t allocate(uint64_t size) override { return memory_->allocate(size); }
  uint32_t sync() override { return memory_->sync(); }
  const std::string& hostPath() const override { return memory_->hostPath(); }

  std::vector<uint8_t> bytes;  // what the file holds
  bool failing = false;
  int reads = 0;

 private:
  std::unique_ptr<archive_test::MemoryFile> memory_;
};

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

std::vector<uint8_t> Expected(const std::vector<uint8_t>& bytes, int64_t offset, size_t length) {
  if (offset >= static_cast<int64_t>(bytes.size())) return {};
  const size_t end = std::min(bytes.size(), static_cast<size_t>(offset) + length);
  return {bytes.begin() + offset, bytes.begin() + static_cast<int64_t>(end)};
}

std::vector<uint8_t> Read(brisca::FileBlockReader& reader, int64_t offset, size_t length) {
  std::vector<uint8_t> scratch(length);
  const auto got = reader.ReadSome(offset, scratch);
  return {got.begin(), got.end()};
}

struct Blocks {
  size_t first, largest;
};

class BlockReader : public testing::TestWithParam<Blocks> {};

TEST_P(BlockReader, ForwardReadsGiveTheFileBytesUpToItsEnd) {
  ScriptedFile file(Pattern(10'000));
  brisca::FileBlockReader reader(&file, GetParam().first, GetParam().largest);
  std::mt19937 random(7);
  int64_t offset = 0;
  while (offset < 10'100) {
    const size_t length = 1 + random() % 48;
    ASSERT_EQ(Read(reader, offset, length), Expected(file.bytes, offset, length)) << offset << " " << length;
    offset += static_cast<int64_t>(random() % 300);
  }
  // Backwards too, though scans do not ask it.
  EXPECT_EQ(Read(reader, 3, 40), Expected(file.bytes, 3, 40));
  EXPECT_TRUE(Read(reader, -1, 8).empty());
  EXPECT_TRUE(Read(reader, INT64_MAX - 4, 8).empty());
  EXPECT_EQ(Read(reader, 9'990, 20).size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockReader,
                         testing::Values(Blocks{4, 4}, Blocks{4, 64}, Blocks{16, 256}, Blocks{4096, 1 << 20},
                                         Blocks{1 << 20, 1 << 20}));

TEST(BlockReaderEnd, AFileThatGrowsIsReadAsItGrows) {
  ScriptedFile file(Pattern(1000));
  brisca::FileBlockReader reader(&file, 64, 1024);
  EXPECT_EQ(Read(reader, 990, 20).size(), 10u);
  EXPECT_TRUE(Read(reader, 1000, 8).empty());
  file.Replace(Pattern(3000));
  EXPECT_EQ(Read(reader, 990, 20), Expected(file.bytes, 990, 20));
  EXPECT_EQ(Read(reader, 1000, 48), Expected(file.bytes, 1000, 48));
  EXPECT_EQ(Read(reader, 2990, 48).size(), 10u);
}

TEST(BlockReaderEnd, AFailedReadGivesNothing) {
  ScriptedFile file(Pattern(1000));
  file.failing = true;
  brisca::FileBlockReader reader(&file, 64, 1024);
  EXPECT_TRUE(Read(reader, 0, 8).empty());
  file.failing = false;
  EXPECT_EQ(Read(reader, 0, 8), Expected(file.bytes, 0, 8));
  brisca::FileBlockReader none(nullptr, 64, 1024);
  EXPECT_TRUE(Read(none, 0, 8).empty());
}

TEST(BlockReaderEnd, AScanOfManyHeadersReadsTheFileAFewTimes) {
  ScriptedFile file(Pattern(1 << 20));
  brisca::FileBlockReader reader(&file, 4096, 1 << 20);
  int headers = 0;
  for (int64_t offset = 0; offset < (1 << 20); offset += 100, ++headers) {
    ASSERT_EQ(Read(reader, offset, 48), Expected(file.bytes, offset, 48));
  }
  EXPECT_EQ(headers, 10'486);
  // Blocks of 4, 4, 8, 16, ... 512 KiB, where one read a header made 10,486.
  EXPECT_LE(file.reads, 12);
}

}  // namespace
