// The page sizes and table descriptors of a new index database, fitted to
// the cluster size of its volume. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "dorrel/dorrel.h"

namespace korvane {

struct TCreationGeometry {
  int32_t mainPageSize;   // the cluster size, at most 1024
  int32_t midlePageSize;  // 512
  int32_t dataPageSize;   // the cluster size, at least 2048, halved once above 32768
};

TCreationGeometry CreationGeometryFor(uint32_t clusterSize);

// The 362 unnamed descriptors: per channel the ArhivTable with room for
// (MainPageSize - 16) / 2 MIDL pages and the IndexTable and PathTable with
// one, then the delete queue and the spare table as large as an ArhivTable.
std::vector<DESC_TABLE> TableDescriptors(const TCreationGeometry& geometry);

}  // namespace korvane
