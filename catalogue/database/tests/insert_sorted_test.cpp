// Sorted insertion against a stable sort of the same items.
#include "catalogue/insert_sorted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "catalogue/archive_records.h"

using namespace korvane;

namespace {

// id tells items of equal time apart, so the tests can see where among them an item went.
struct Timed {
  ArcTime time;
  int id;
};

std::vector<ArcTime> Times(const std::vector<Timed>& list) {
  std::vector<ArcTime> times;
  for (const Timed& item : list) times.push_back(item.time);
  return times;
}

std::vector<int> Ids(const std::vector<Timed>& list) {
  std::vector<int> ids;
  for (const Timed& item : list) ids.push_back(item.id);
  return ids;
}

TEST(InsertSorted, MatchesAStableSortOverRandomLists) {
  // A fixed seed gives the same lists on each run with the same standard library, so a failing
  // round can be repeated.
  std::mt19937 random(20240521);
  for (int round = 0; round < 2000; ++round) {
    const int count = std::uniform_int_distribution<int>(0, 70)(random);
    // Narrow ranges give many equal times, wide ones few.
    const ArcTime range = std::uniform_int_distribution<ArcTime>(1, round % 2 == 0 ? 8 : 100000)(random);
    std::vector<Timed> items;
    for (int i = 0; i < count; ++i) items.push_back({std::uniform_int_distribution<ArcTime>(0, range)(random), i});

    std::vector<Timed> list;
    for (const Timed& item : items) {
      InsertSorted(list, item, [](const Timed& a, const Timed& b) { return CompareArcTime(a, b); });
      // Checked after each insertion: a misplaced item is caught at once, with the list as it then
      // was.
      ASSERT_TRUE(std::is_sorted(list.begin(), list.end(), [](auto& a, auto& b) { return a.time < b.time; }));
    }
    std::vector<Timed> reference = items;
    std::stable_sort(reference.begin(), reference.end(), [](auto& a, auto& b) { return a.time < b.time; });
    ASSERT_EQ(Times(list), Times(reference)) << "round " << round;
    // Equal times keep their insertion order, as the stable sort does.
    ASSERT_EQ(Ids(list), Ids(reference)) << "round " << round;
  }
}

TEST(InsertSorted, AnItemGoesAfterEveryElementOfItsTime) {
  // position counts from 0 and lies just past the last equal time: in 1, 5, 5, 9 a new 5 goes to
  // 3, before the 9. The longer lists put the run of equal times near the front or the back.
  const struct {
    std::vector<ArcTime> list;
    ArcTime item;
    size_t position;
  } cases[] = {
      {{5, 5, 5}, 5, 3},
      {{1, 5, 5, 9}, 5, 3},
      {{5, 5, 9, 9, 9, 9, 9, 9, 9}, 5, 2},
      {{1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 8}, 7, 10},
      {{3, 3, 3, 3, 3, 3, 3, 3, 4}, 3, 8},
  };
  for (const auto& c : cases) {
    std::vector<Timed> list;
    for (ArcTime t : c.list) list.push_back({t, 0});
    InsertSorted(list, Timed{c.item, 1}, [](const Timed& a, const Timed& b) { return CompareArcTime(a, b); });
    std::vector<int> ids = Ids(list);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 1) - ids.begin(), static_cast<ptrdiff_t>(c.position));
  }
}

TEST(InsertSorted, NewestItemsAppendAndOlderOnesFindTheirPlace) {
  // An empty list, a time equal to the last, one before all others, and two that fall inside a
  // longer list, near its end and near its start.
  const struct {
    std::vector<ArcTime> list;
    ArcTime item;
    std::vector<ArcTime> result;
  } cases[] = {
      {{}, 5, {5}},
      {{1, 2, 3}, 3, {1, 2, 3, 3}},
      {{4, 5, 6}, 1, {1, 4, 5, 6}},
      {{1, 3, 5, 7, 9, 11, 13, 15, 17}, 16, {1, 3, 5, 7, 9, 11, 13, 15, 16, 17}},
      {{1, 3, 5, 7, 9, 11, 13, 15, 17}, 2, {1, 2, 3, 5, 7, 9, 11, 13, 15, 17}},
  };
  for (const auto& c : cases) {
    std::vector<Timed> list;
    for (ArcTime t : c.list) list.push_back({t, 0});
    InsertSorted(list, Timed{c.item, 1}, [](const Timed& a, const Timed& b) { return CompareArcTime(a, b); });
    // Times alone are compared, so this does not tell which of two equal 3s is new.
    EXPECT_EQ(Times(list), c.result);
  }
}

}  // namespace
