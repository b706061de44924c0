// Insertion into a list kept in ascending order, for lists that mostly grow
// at their end (fragments found by a scan, delete candidates): the common
// case appends at once; otherwise a galloping search from the front finds
// the place. Pure; the caller synchronizes access to the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "diagnostics/diag_bridge.h"

namespace korvane {

// notLater(a, b) answers 1 when a is not later than b, else -1
// (CompareArcTime). Inserts item so that the list stays ascending; items
// equal to it may end up on either side. REQUIRES: the list is ascending.
template <class Item, class Compare>
void InsertSorted(std::vector<Item>& list, Item item, Compare notLater) {
  auto earlier = [&](const Item& element) { return notLater(item, element) != 1; };
  auto later = [&](const Item& element) { return notLater(element, item) != 1; };

  if (list.empty() || !later(list.back())) {
    list.push_back(std::move(item));
    return;
  }
  // Probes 0, 1, 3, 7, ... until an element that is not earlier than the item.
  const ptrdiff_t count = static_cast<ptrdiff_t>(list.size());
  ptrdiff_t lastEarlierProbe = -1;
  ptrdiff_t stop = 0;
  while (stop < count && earlier(list[static_cast<size_t>(stop)])) {
    lastEarlierProbe = stop;
    stop = stop * 2 + 1;
  }
  if (stop >= count) stop = count - 1;
  if (stop == 0) {
    list.insert(list.begin(), std::move(item));
    return;
  }
  // Back from the stop with steps 1, 2, 4, ... over elements later than the item.
  ptrdiff_t back = stop;
  for (ptrdiff_t step = 1; back > lastEarlierProbe && later(list[static_cast<size_t>(back)]); step *= 2) {
    back -= step;
  }
  const ptrdiff_t knownNotLater = std::max(lastEarlierProbe, back);
  for (ptrdiff_t i = knownNotLater + 1; i < count; ++i) {
    if (!earlier(list[static_cast<size_t>(i)])) {
      list.insert(list.begin() + i, std::move(item));
      return;
    }
  }
  DIAG_ASSERT_MSG(false, "InsertSorted: no place for the item");
  list.push_back(std::move(item));
}

}  // namespace korvane
