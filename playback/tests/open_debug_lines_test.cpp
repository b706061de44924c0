// Debug lines of opening: a reading that throws is reported and the file
// opens with what was read; a refused version-3 file is reported.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "debug_line_collector.h"
#include "platform/files.h"

namespace {

using archive_gen::Damage;
using brisca::OpenRefusal;

// A file whose exact reads throw, as a failing device may make them.
class ThrowingFile : public platform::File {
 public:
  explicit ThrowingFile(std::unique_ptr<platform::File> inner) : inner_(std::move(inner)) {}
  uint32_t readAt(uint64_t, std::span<uint8_t>) override { throw std::runtime_error("disk gone"); }
  uint32_t readSomeAt(uint64_t offset, std::span<uint8_t> data, size_t* done) override {
    return inner_->readSomeAt(offset, data, done);
  }
  uint32_t writeAt(uint64_t offset, std::span<const uint8_t> data) override { return inner_->writeAt(offset, data); }
  std::optional<uint64_t> size() override { return inner_->size(); }
  uint32_t setSize(uint64_t size) override { return inner_->setSize(size); }
  uint32_t allocate(uint64_t size) override { return inner_->allocate(size); }
  uint32_t sync() override { return inner_->sync(); }
  const std::string& hostPath() const override { return inner_->hostPath(); }

 private:
  std::unique_ptr<platform::File> inner_;
};

archive_gen::FragmentSpec RawFrames(int version) {
  return {.version = version, .kind = archive_gen::FrameKind::RawGrey, .frames = 10, .width = 48, .height = 16};
}

TEST(OpenDebugLines, AThrowingReadIsReportedAndTheFileOpensNotAtEnd) {
  struct Row {
    int version;
    bool opened;
    std::vector<std::string> expected;
  };
  const Row rows[] = {{0, true, {"TFrameList.Create OpenFrg disk gone"}},
                      {1, true, {"TFrameList.Create OpenFrg disk gone"}},
                      {2, true, {"TFrameList.Create OpenFrg disk gone"}},
                      {3, false, {"TFrameList.Create OpenFrg disk gone", "not flEofCorrect"}}};
  testing_support::TempFolder folder;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    testing_support::DebugLineCollector collected;
    const std::string path =
        archive_test::WriteFragment(folder, "v" + std::to_string(row.version) + ".frg", archive_test::Build(RawFrames(row.version)));
    platform::OpenOptions options;
    options.access = platform::Access::Read;
    options.disposition = platform::Disposition::OpenExisting;
    auto file = std::make_unique<ThrowingFile>(platform::OpenFile(path, options));
    OpenRefusal refusal = OpenRefusal::None;
    auto list = brisca::CreateFrameListFromFile(0, std::move(file), path, &refusal);
    EXPECT_EQ(list != nullptr, row.opened);
    if (list != nullptr) {
      EXPECT_FALSE(list->NotAtEnd);
    }
    EXPECT_EQ(refusal, row.opened ? OpenRefusal::None : OpenRefusal::NotEofCorrect);
    EXPECT_EQ(collected.Lines(), row.expected);
  }
}

TEST(OpenDebugLines, OnlyARefusedVersion3FileIsReported) {
  struct Row {
    int version;
    Damage damage;
    std::vector<std::string> expected;
  };
  const Row rows[] = {{3, Damage::HeaderBadCheck, {"not flEofCorrect"}},
                      {3, Damage::TailMissing, {}},
                      {3, Damage::None, {}},
                      {1, Damage::HeaderBadCheck, {}},
                      {2, Damage::TailMissing, {}}};
  testing_support::TempFolder folder;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.version) + " " + archive_gen::DamageName(row.damage));
    testing_support::DebugLineCollector collected;
    auto fragment = archive_test::Build(RawFrames(row.version));
    ASSERT_TRUE(archive_gen::ApplyDamage(fragment, row.damage) || row.damage == Damage::None);
    const std::string path = archive_test::WriteFragment(folder, "f.frg", fragment);
    auto list = brisca::CreateFrameList(0, path);
    EXPECT_EQ(list == nullptr, !row.expected.empty());
    EXPECT_EQ(collected.Lines(), row.expected);
  }
}

}  // namespace
