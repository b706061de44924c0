// Page sizes and table descriptors of a new database per cluster size.
#include "catalogue/creation_geometry.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

TEST(CreationGeometry, PageSizesFollowTheClusterSize) {
  // The data page equals the cluster at 4096 and 32768, is raised to 2048 for a 512-byte cluster,
  // and is half the cluster at 65536 and 131072. The middle page count of table 0 changes together
  // with the main page size.
  const struct {
    uint32_t cluster;
    int32_t main, midle, data, arhivMidlePages;
  } cases[] = {
      {512, 512, 512, 2048, 248},       {4096, 1024, 512, 4096, 504},     {32768, 1024, 512, 32768, 504},
      {65536, 1024, 512, 32768, 504},   {131072, 1024, 512, 65536, 504},
  };
  for (const auto& c : cases) {
    const TCreationGeometry geometry = CreationGeometryFor(c.cluster);
    EXPECT_EQ(geometry.mainPageSize, c.main) << c.cluster;
    EXPECT_EQ(geometry.midlePageSize, c.midle) << c.cluster;
    EXPECT_EQ(geometry.dataPageSize, c.data) << c.cluster;
    EXPECT_EQ(TableDescriptors(geometry)[0].CountMidlePages, c.arhivMidlePages) << c.cluster;
  }
}

TEST(CreationGeometry, ThreeTablesAChannelThenTheDeleteQueueAndTheSpare) {
  const auto tables = TableDescriptors(CreationGeometryFor(4096));
  // 120 channels with three tables each make 360, plus two more. Channel c starts at table 3 * c,
  // so channel 119 has tables 357 to 359.
  ASSERT_EQ(tables.size(), 362u);
  const struct {
    size_t table;
    int32_t midlePages;
    // The low 16 bits are the record size in bytes: 0x10 is 16, 0x08 is 8 and 0x20 is 32.
    uint32_t typeRecordSize;
  } cases[] = {{0, 504, 0x00010010}, {1, 1, 0x00020008},     {2, 1, 0x00030020},   {357, 504, 0x00010010},
               {359, 1, 0x00030020}, {360, 504, 0x00040010}, {361, 504, 0x00040010}};
  for (const auto& c : cases) {
    EXPECT_EQ(tables[c.table].CountMidlePages, c.midlePages) << c.table;
    EXPECT_EQ(tables[c.table].TypeRecordSize, c.typeRecordSize) << c.table;
    EXPECT_EQ(tables[c.table].pName, nullptr) << c.table;
  }
}

}  // namespace
