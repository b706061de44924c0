// Copying a fragment file: the whole file under the chosen name, or nothing.
#include "veltro/fragment_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "testing/temp_folder.h"

using veltro::CopyFragmentFile;

namespace {

class FragmentCopyTest : public ::testing::Test {
 protected:
  FragmentCopyTest() { folder_.write("archive/cam.frg", kContent); }

  bool Exists(const std::string& relative) const { return std::filesystem::exists(folder_ / relative); }
  // Nothing but the expected names in the export folder: no temporary file left behind.
  std::vector<std::string> ExportNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "export")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static constexpr const char* kContent = "KORVFILE fragment bytes";
  testing_support::TempFolder folder_;
};

TEST_F(FragmentCopyTest, CopiesTheWholeFileAndLeavesNoTemporaryName) {
  std::filesystem::create_directory(folder_ / "export");
  ASSERT_TRUE(CopyFragmentFile(folder_ / "archive/cam.frg", folder_ / "export/copy.frg"));
  EXPECT_EQ(folder_.read("export/copy.frg"), kContent);
  EXPECT_EQ(ExportNames(), std::vector<std::string>{"copy.frg"});
  EXPECT_EQ(folder_.read("archive/cam.frg"), kContent);
}

TEST_F(FragmentCopyTest, AnExistingTargetIsKept) {
  folder_.write("export/copy.frg", "the user's own file");
  EXPECT_FALSE(CopyFragmentFile(folder_ / "archive/cam.frg", folder_ / "export/copy.frg"));
  EXPECT_EQ(folder_.read("export/copy.frg"), "the user's own file");
  EXPECT_EQ(ExportNames(), std::vector<std::string>{"copy.frg"});
  EXPECT_FALSE(CopyFragmentFile(folder_ / "archive/cam.frg", folder_ / "archive/cam.frg")) << "onto itself";
  EXPECT_EQ(folder_.read("archive/cam.frg"), kContent);
}

TEST_F(FragmentCopyTest, AFailedCopyLeavesNothingAtTheTarget) {
  std::filesystem::create_directory(folder_ / "export");
  const struct {
    const char* label;
    std::string source;
    std::string target;
  } cases[] = {
      {"missing source", folder_ / "archive/gone.frg", folder_ / "export/copy.frg"},
      {"a folder as source", folder_ / "archive", folder_ / "export/copy.frg"},
      {"missing target folder", folder_ / "archive/cam.frg", folder_ / "export/none/copy.frg"},
      {"a folder as target", folder_ / "archive/cam.frg", folder_ / "export"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(CopyFragmentFile(c.source, c.target)) << c.label;
    EXPECT_TRUE(ExportNames().empty()) << c.label;
  }
}

TEST_F(FragmentCopyTest, ATemporaryFileLeftByAnEarlierCrashIsPassedBy) {
  folder_.write("export/copy.frg.part", "left over");
  ASSERT_TRUE(CopyFragmentFile(folder_ / "archive/cam.frg", folder_ / "export/copy.frg"));
  EXPECT_EQ(folder_.read("export/copy.frg"), kContent);
  EXPECT_EQ(folder_.read("export/copy.frg.part"), "left over");
  EXPECT_EQ(ExportNames(), (std::vector<std::string>{"copy.frg", "copy.frg.part"}));
}

}  // namespace
