// Sparse archive disks: the recorder's names, sizes that cost no space,
// write times of finished recordings, and paths that take turns.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "calendar.h"
#include "layout_writer.h"
#include "testing/temp_folder.h"

namespace {

using namespace archive_gen;

TEST(LayoutWriter, WritesSparseFilesUnderTheRecordersNamesWithOldWriteTimes) {
  testing_support::TempFolder folder;
  LayoutFile file;
  file.archivePath = "Cams/A";
  file.camera = 1023;
  file.startMs = CalendarToMs({2014, 5, 21, 13, 45, 10});
  file.size = 3'000'000'000;
  std::string error;
  ASSERT_TRUE(WriteLayoutFile(folder.path(), file, &error)) << error;

  const std::string path = folder / "Cams/A/events/2014_05_21/1023/2014 05 21  13h 45m 10s   camera 1023.frg";
  EXPECT_EQ(LayoutFilePath(folder.path(), file), path);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(static_cast<uint64_t>(info.st_size), file.size);
  EXPECT_LT(static_cast<uint64_t>(info.st_blocks) * 512, 1'000'000u);
  // 2014-05-21 13:45:10 read as UTC.
  EXPECT_EQ(info.st_mtim.tv_sec, 1'400'679'910);

  file.lastWriteUnix = 1'700'000'000;
  ASSERT_TRUE(WriteLayoutFile(folder.path(), file, &error));
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'700'000'000);
}

TEST(LayoutWriter, RefusesAnArchivePathOutsideTheRoot) {
  testing_support::TempFolder folder;
  for (const char* path : {"../outside", "/tmp/outside", "", "Korvane/../../x"}) {
    LayoutFile file;
    file.archivePath = path;
    std::string error;
    EXPECT_FALSE(WriteLayoutFile(folder.path(), file, &error)) << path;
    EXPECT_FALSE(error.empty());
  }
}

TEST(LayoutWriter, PathsTakeTurnsUnlessTheyShareTheNames) {
  LayoutSpec spec;
  spec.archivePaths = {"Korvane", "Cams"};
  spec.cameras = {1, 2};
  spec.days = 2;
  spec.fragmentsPerDay = 2;
  spec.everyMs = 60'000;
  const std::vector<LayoutFile> files = PlanLayout(spec);
  ASSERT_EQ(files.size(), 2u * 2 * 2 * 2);
  const int64_t first = CalendarToMs({2014, 5, 21, 8, 0, 0});
  // Day 1, camera 1: Korvane at 08:00:00 and 08:01:00, Cams at 08:00:30 and 08:01:30.
  const int64_t expected[] = {first, first + 60'000, first + 30'000, first + 90'000};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(files[i].startMs, expected[i]) << i;
  EXPECT_EQ(files[2].archivePath, "Cams");
  EXPECT_EQ(files[4].camera, 2);
  EXPECT_EQ(files[8].startMs, first + 86'400'000);

  spec.sameNamesOnEveryPath = true;
  const std::vector<LayoutFile> shared = PlanLayout(spec);
  EXPECT_EQ(shared[2].startMs, shared[0].startMs);
}

}  // namespace
