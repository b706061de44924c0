// Archive paths from outside (Dorrel.ini, stored paths) before they join a disk's list.
#include "catalogue/disk_settings.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

TEST(CheckArchivePath, PlainFoldersOfAtMost30CharactersPass) {
  const struct {
    const char* path;
    ArchivePathCheck check;
  } cases[] = {
      {"\\", ArchivePathCheck::Accepted},
      {"\\KORVANE\\", ArchivePathCheck::Accepted},
      {"\\Архив 2\\камеры\\", ArchivePathCheck::Accepted},
      {"\\ABCDEFGHIJKLMNOPQRSTUVWXYZ12\\", ArchivePathCheck::Accepted},
      {"\\ABCDEFGHIJKLMNOPQRSTUVWXYZ123\\", ArchivePathCheck::Refused},
      {"\\..\\", ArchivePathCheck::Refused},
      {"\\A\\..\\B\\", ArchivePathCheck::Refused},
      {"\\.\\", ArchivePathCheck::Refused},
      {"\\A\\\\B\\", ArchivePathCheck::Refused},
      {"\\C:\\", ArchivePathCheck::Refused},
      {"\\A/..\\", ArchivePathCheck::Refused},
      {"\\..A\\", ArchivePathCheck::Accepted},
      {"KORVANE\\", ArchivePathCheck::NotAPath},
      {"\\KORVANE", ArchivePathCheck::NotAPath},
      {"", ArchivePathCheck::NotAPath},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckArchivePath(c.path), c.check) << c.path;
}

}  // namespace
