// One fragment as the catalogue hands it to the player: where it starts, how
// long it lasts, and which archive path of the accompanying path list holds
// it. A plain value.
#pragma once

#include <cstdint>

namespace korvane {

struct TFrgListItem {
  int64_t start = 0;       // FILETIME of the fragment's start
  uint32_t pathIndex = 0;  // position in the path list handed out with the items
  uint32_t duration = 0;   // seconds; 0 = none recorded
};

}  // namespace korvane
