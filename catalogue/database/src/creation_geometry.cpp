/*
 * Derives page sizes from a cluster size, then builds the table descriptors that depend on them.
 * Order matters in the result: channel c has its three tables at 3c, 3c + 1 and 3c + 2, and two
 * delete queues follow the last channel.
 */
#include "catalogue/creation_geometry.h"

#include <algorithm>

#include "catalogue/archive_records.h"

namespace korvane {
namespace {

// Packs the type above the record size: type 2 with 16 bytes gives 0x00020010. A size over 65535
// would spill into the type.
constexpr uint32_t TypeRecordSize(int32_t type, size_t recordSize) {
  return (static_cast<uint32_t>(type) << 16) | static_cast<uint32_t>(recordSize);
}

}  // namespace

TCreationGeometry CreationGeometryFor(uint32_t clusterSize) {
  constexpr uint32_t kLargestMainPage = 1024;
  constexpr uint32_t kMidlePage = 512;
  constexpr uint32_t kSmallestDataPage = 2048;
  constexpr uint32_t kHalvedAbove = 32768;
  uint32_t dataPage = std::max(clusterSize, kSmallestDataPage);
  // A 512-byte cluster is raised to 2048, 32768 is kept, and 65536 is halved to 32768.
  if (dataPage > kHalvedAbove) dataPage /= 2;
  return {static_cast<int32_t>(std::min(clusterSize, kLargestMainPage)), static_cast<int32_t>(kMidlePage),
          static_cast<int32_t>(dataPage)};
}

std::vector<DESC_TABLE> TableDescriptors(const TCreationGeometry& geometry) {
  // With a 1024-byte main page this gives (1024 - 16) / 2 = 504.
  const int32_t largest = (geometry.mainPageSize - 16) / 2;
  std::vector<DESC_TABLE> tables;
  tables.reserve(kTableCount);
  for (int32_t c = 0; c < kChannelCount; ++c) {
    tables.push_back({largest, TypeRecordSize(kArhivTableType, TArhivRecord::kSize), nullptr});
    tables.push_back({1, TypeRecordSize(kIndexTableType, TIndexRecord::kSize), nullptr});
    tables.push_back({1, TypeRecordSize(kPathTableType, TPathRecord::kSize), nullptr});
  }
  tables.push_back({largest, TypeRecordSize(kDeleteQueueType, TDeleteQueueRecord::kSize), nullptr});
  tables.push_back({largest, TypeRecordSize(kDeleteQueueType, TDeleteQueueRecord::kSize), nullptr});
  return tables;
}

}  // namespace korvane
