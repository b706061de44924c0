// Insertion into a list kept in ascending order, for lists that mostly grow
// at their end (fragments found by a scan, delete candidates): the common
// case appends at once; otherwise a galloping search from the front finds
// the place. Pure; the caller synchronizes access to the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace korvane {

// notLater(a, b) answers 1 when a is not later than b, else -1
// (CompareArcTime). Inserts item after every element not later than it, so
// items of equal time keep the order in which they were inserted (a
// channel's delete candidates stay in table order).
// REQUIRES: the list is ascending.
template <class Item, class Compare>
void InsertSorted(std::vector<Item>& list, Item item, Compare notLater) {
  auto later = [&](const Item& element) { return notLater(element, item) != 1; };

  if (list.empty() || !later(list.back())) {
    list.push_back(std::move(item));
    return;
  }
  // Probes 0, 1, 3, 7, ... until an element later than the item; the first
  // such element lies after the last probe that was not later.
  const ptrdiff_t count = static_cast<ptrdiff_t>(list.size());
  ptrdiff_t lastNotLaterProbe = -1;
  ptrdiff_t stop = 0;
  while (stop < count && !later(list[static_cast<size_t>(stop)])) {
    lastNotLaterProbe = stop;
    stop = stop * 2 + 1;
  }
  // The back is later than the item, so the range ends with a later element.
  stop = std::min(stop, count - 1);
  const auto place = std::partition_point(list.begin() + lastNotLaterProbe + 1, list.begin() + stop,
                                          [&](const Item& element) { return !later(element); });
  list.insert(place, std::move(item));
}

}  // namespace korvane
