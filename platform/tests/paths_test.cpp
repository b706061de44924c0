/*
 * Checks how Windows paths become host paths through the drive map, and how path strings are taken
 * apart. The fixture builds a small tree in a temporary folder, maps C and E into it and marks E
 * as absent. ResolvePath then either gives a host path or an empty optional when it refuses; the
 * helper functions at the end work on the text alone.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/drives.h"
#include "testing/temp_folder.h"

using namespace platform;

namespace {

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.write("c/Korvane/Arch/Cam01/file.FRG", "x");
    temp_.write("c/Видео/Камера/ёлка.txt", "x");
    // Three folders that differ only in case, which needs a host file system that tells case
    // apart.
    for (const char* name : {"data", "DATA", "Data"}) std::filesystem::create_directories(temp_ / ("c/Mixed/" + std::string(name)));
    std::filesystem::create_directories(temp_ / "e");
    map('C', temp_ / "c/");  // a trailing slash in the map is harmless
    map('E', temp_ / "e");
    // E keeps its folder on disk, so a refusal can only come from the absent mark. The mark comes
    // after the mapping it applies to.
    ASSERT_TRUE(SetDrivePresent('E', false));
  }

  void map(char letter, const std::string& folder) {
    DriveMapping drive;
    drive.letter = letter;
    drive.folder = folder;
    // A failed assertion here leaves this helper, not the test that called it.
    ASSERT_TRUE(SetDrive(drive));
  }

  testing_support::TempFolder temp_;
};

TEST_F(Paths, DrivePathsResolveIntoTheDriveFolderIgnoringCase) {
  struct Case {
    std::string path;
    std::optional<std::string> relative;  // below the temporary folder
  };
  // "dAtA" matches no folder exactly, and DATA sorts before Data and data because capitals have
  // lower byte values. ".." is refused even where the path would stay inside the drive. The last
  // row passes its length, 13, because the zero byte would otherwise end the string.
  const std::vector<Case> cases = {
      {"C:\\korvane\\ARCH\\cam01\\FILE.frg", "c/Korvane/Arch/Cam01/file.FRG"},
      {"c:/KORVANE/arch", "c/Korvane/Arch"},
      {"C:\\Korvane\\Arch\\", "c/Korvane/Arch"},
      {"C:\\", "c"},
      {"C:/", "c"},
      {"C:\\korvane\\NewFolder\\New.frg", "c/Korvane/NewFolder/New.frg"},
      {"C:\\korvane\\new\\ARCH", "c/Korvane/new/ARCH"},  // nothing is matched below a missing folder
      {"C:\\.\\Korvane\\.\\arch", "c/Korvane/Arch"},
      {"C:\\\\Korvane\\\\\\arch", "c/Korvane/Arch"},
      {"C:\\ВИДЕО\\камера\\ЁЛКА.TXT", "c/Видео/Камера/ёлка.txt"},
      {"C:\\Korvane\\Arch\\Cam01\\file.frg\\below", "c/Korvane/Arch/Cam01/file.FRG/below"},
      {"C:\\Mixed\\Data", "c/Mixed/Data"},  // the exact spelling first
      {"C:\\Mixed\\dAtA", "c/Mixed/DATA"},  // else the first in sorted order
      {"C:\\Korvane\\..\\Korvane", std::nullopt},
      {"C:\\..", std::nullopt},
      {"C:/a/../../etc", std::nullopt},
      {"D:\\Korvane", std::nullopt},  // not mapped
      {"E:\\anything", std::nullopt},  // absent
      {"A:\\x", std::nullopt},
      {"1:\\x", std::nullopt},
      {"a\\b", std::nullopt},
      {"\\Korvane", std::nullopt},
      {"C:Korvane", std::nullopt},
      {"C:", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"", std::nullopt},
      {std::string("C:\\Korvane\0\\x", 13), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> resolved = ResolvePath(c.path);
    if (c.relative) {
      EXPECT_EQ(resolved, temp_ / *c.relative) << c.path;
    } else {
      EXPECT_EQ(resolved, std::nullopt) << c.path;
    }
  }
}

TEST_F(Paths, AbsoluteHostPathsPassThrough) {
  EXPECT_EQ(ResolvePath("/var/lib/x"), "/var/lib/x");
  // Backslashes become slashes, but the case is left alone.
  EXPECT_EQ(ResolvePath("/var\\lib\\X.frg"), "/var/lib/X.frg");
  // The disk has "Korvane", yet the lower-case name comes back as given.
  EXPECT_EQ(ResolvePath(temp_ / "c/korvane"), temp_ / "c/korvane") << "host paths are not matched";
}

TEST_F(Paths, ADriveComesAndGoes) {
  EXPECT_FALSE(ResolvePath("E:\\Korvane"));
  ASSERT_TRUE(SetDrivePresent('E', true));
  EXPECT_EQ(ResolvePath("e:\\Korvane"), temp_ / "e/Korvane");
  // The drive is still marked present, so the folder itself must be looked at on each call.
  std::filesystem::remove_all(temp_ / "e");
  EXPECT_FALSE(ResolvePath("E:\\Korvane")) << "the folder behind the drive is gone";
}

TEST_F(Paths, AMappedRootFolderResolves) {
  // The mapped folder already ends in a slash; joining must not produce "//".
  map('R', "/");
  EXPECT_EQ(ResolvePath("R:\\"), "/");
  // The temporary path starts with a slash, so "R:" before it makes a full drive path.
  EXPECT_EQ(ResolvePath(std::string("R:") + temp_.path()), temp_.path());
}

TEST(PathHelpers, DriveLetterOf) {
  EXPECT_EQ(DriveLetterOf("C:\\x"), 'C');
  // Letter and colon are enough here, although ResolvePath refuses a bare "C:". A lower-case
  // letter is raised, and A is not accepted as a drive.
  EXPECT_EQ(DriveLetterOf("z:"), 'Z');
  EXPECT_EQ(DriveLetterOf("A:\\"), std::nullopt);
  EXPECT_EQ(DriveLetterOf("\\\\s\\x"), std::nullopt);
  EXPECT_EQ(DriveLetterOf("/c:"), std::nullopt);
  EXPECT_EQ(DriveLetterOf("C"), std::nullopt);
  EXPECT_EQ(DriveLetterOf(""), std::nullopt);
}

TEST(PathHelpers, SplitAndTrailingBackslash) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  // The folder keeps its separator, so folder plus name gives the path back. A colon separates
  // only after a drive letter: "C:a.frg" splits at it, "/tmp/a:b" splits at the slash.
  const Case cases[] = {
      {"C:\\Korvane\\a.frg", "C:\\Korvane\\", "a.frg"},
      {"C:\\Korvane\\", "C:\\Korvane\\", ""},
      {"C:/Korvane/a", "C:/Korvane/", "a"},
      {"C:\\dir/mixed", "C:\\dir/", "mixed"},
      {"C:a.frg", "C:", "a.frg"},
      {"a.frg", "", "a.frg"},
      {"/tmp/a:b", "/tmp/", "a:b"},
      {"", "", ""},
      {"C:\\Видео\\Камера.frg", "C:\\Видео\\", "Камера.frg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
  }
  EXPECT_EQ(IncludeTrailingBackslash("C:\\Korvane"), "C:\\Korvane\\");
  EXPECT_EQ(IncludeTrailingBackslash("C:\\Korvane\\"), "C:\\Korvane\\");
  // A forward slash at the end counts too, so no second separator is added.
  EXPECT_EQ(IncludeTrailingBackslash("C:/Korvane/"), "C:/Korvane/");
  EXPECT_EQ(IncludeTrailingBackslash(""), "\\");
  EXPECT_EQ(ExcludeTrailingBackslash("C:\\Korvane\\"), "C:\\Korvane");
  EXPECT_EQ(ExcludeTrailingBackslash("C:\\Korvane"), "C:\\Korvane");
  EXPECT_EQ(ExcludeTrailingBackslash("C:/Korvane/"), "C:/Korvane");
  // The root loses its backslash as well, and the "C:" left over no longer resolves.
  EXPECT_EQ(ExcludeTrailingBackslash("C:\\"), "C:");
  EXPECT_EQ(ExcludeTrailingBackslash(""), "");
}

}  // namespace
