// One camera's fragment files for the diagram's time window, built from the
// catalogue's fragment items and the archive paths they index. Pure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "catalogue/frg_list_item.h"
#include "common/date_time.h"

namespace veltro {

struct TFragment {
  std::string Path;     // full path of the fragment file
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  int32_t Duration = 0;  // whole seconds between start and end
  bool OpenFailed = false;  // the playback library refused the file: its bar is red
};

struct TFragmentList {
  std::vector<TFragment> fragments;  // in the items' order
  // Positions of the items whose path index lies outside the path list:
  // no path can be made for them, so they are left out.
  std::vector<size_t> skippedItems;
};

// An item without a duration lasts until the next item starts (at most 600 s;
// 10 s when the next starts earlier), and 600 s when it is the last. Paths
// are the archive path followed by the recorder's file name of the item's
// start (local time, no zone change) and the channel's TabChannel.
TFragmentList BuildFragments(std::span<const korvane::TFrgListItem> items, std::span<const std::string> paths,
                             int32_t channelIndex);

// Whole seconds between two times, absolute, counted in whole milliseconds
// first so that 3 s are never 2.999; 1,000,000,000 at most, and for values
// that are not numbers.
int32_t SpanInSeconds(TDateTime a, TDateTime b);

}  // namespace veltro
