// A disk's archive paths: indexes never move, lookups ignore case.
#include "catalogue/archive_path_list.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

TEST(ArchivePathList, IndexesStayWhereTheyWereAddedWhateverTheDisplayOrder) {
  TArchivePathList list;
  bool added = false;
  EXPECT_EQ(list.Add("\\Korvane\\", &added), 0);
  EXPECT_TRUE(added);
  EXPECT_EQ(list.Add("\\Cams\\"), 1);
  EXPECT_EQ(list.Add("\\архив\\"), 2);
  // This path differs from the one at index 2 only in case, so Add returns the existing index and
  // sets added to false. No index is used up, and the next new path gets 3.
  EXPECT_EQ(list.Add("\\АРХИВ\\", &added), 2) << "Cyrillic case ignored too";
  EXPECT_FALSE(added);
  EXPECT_EQ(list.Add("\\A\\"), 3);

  // Sorting is applied to a copy for display; Snapshot afterwards still lists the paths by index.
  EXPECT_EQ(list.SortedForDisplay(), (std::vector<std::string>{"\\A\\", "\\Cams\\", "\\Korvane\\", "\\архив\\"}));
  EXPECT_EQ(list.Snapshot(), (std::vector<std::string>{"\\Korvane\\", "\\Cams\\", "\\архив\\", "\\A\\"}));
  EXPECT_EQ(list.IndexOf("\\CAMS\\"), 1);
  EXPECT_EQ(list.IndexOf("\\none\\"), -1);
  EXPECT_EQ(list.At(2), "\\архив\\");
  // Four paths occupy indexes 0 to 3, so 4 is the first one out of range.
  EXPECT_EQ(list.At(4), std::nullopt);
  EXPECT_EQ(list.At(-1), std::nullopt);
  EXPECT_EQ(list.Count(), 4);
}

}  // namespace
