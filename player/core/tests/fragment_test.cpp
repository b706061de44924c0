// Building a channel's fragment files from the catalogue's items.
#include "veltro/fragment.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/date_time.h"

using namespace veltro;

namespace {

constexpr TDateTime kStart = 41780 + (13 * 3600 + 5 * 60 + 7) / 86400.0;  // 2014-05-21 13:05:07
constexpr int64_t kTicks = 10'000'000;

korvane::TFrgListItem Item(int64_t secondsAfterStart, uint32_t duration, uint32_t pathIndex = 0) {
  return {korvane::DateTimeToFileTime(kStart) + secondsAfterStart * kTicks, pathIndex, duration};
}

struct DurationCase {
  const char* what;
  std::vector<korvane::TFrgListItem> items;
  std::vector<int32_t> seconds;
};

TEST(BuildFragments, EndsOfItemsWithAndWithoutDurations) {
  const DurationCase cases[] = {
      {"no durations 100 s apart, the last ten minutes",
       {Item(0, 0), Item(100, 0), Item(200, 0), Item(300, 0)},
       {100, 100, 100, 600}},
      {"a gap above ten minutes gives ten minutes", {Item(0, 0), Item(2000, 0)}, {600, 600}},
      {"decreasing starts give ten seconds", {Item(300, 0), Item(200, 0), Item(100, 0)}, {10, 10, 600}},
      {"a recorded duration wins", {Item(0, 42), Item(100, 0)}, {42, 600}},
  };
  const std::vector<std::string> paths = {"D:\\Korvane\\"};
  for (const DurationCase& c : cases) {
    const TFragmentList list = BuildFragments(c.items, paths, 0);
    ASSERT_EQ(list.fragments.size(), c.seconds.size()) << c.what;
    for (size_t i = 0; i < c.seconds.size(); ++i) {
      EXPECT_EQ(list.fragments[i].Duration, c.seconds[i]) << c.what << " #" << i;
      EXPECT_EQ(SpanInSeconds(list.fragments[i].StartTime, list.fragments[i].EndTime), c.seconds[i]) << c.what;
    }
  }
}

TEST(BuildFragments, PathsUseTheRecordersNamesWithTheTabChannel) {
  const std::vector<std::string> paths = {"D:\\Korvane\\", "E:\\Arc"};
  const TFragmentList list = BuildFragments(std::vector{Item(0, 60, 0), Item(60, 60, 1)}, paths, 30);
  ASSERT_EQ(list.fragments.size(), 2u);
  EXPECT_EQ(list.fragments[0].Path, "D:\\Korvane\\events\\2014_05_21\\1006\\2014 05 21  13h 05m 07s   camera 1006.frg");
  EXPECT_EQ(list.fragments[1].Path, "E:\\Arc\\events\\2014_05_21\\1006\\2014 05 21  13h 06m 07s   camera 1006.frg");
  EXPECT_DOUBLE_EQ(list.fragments[0].StartTime, korvane::FileTimeToDateTime(Item(0, 0).start));
}

TEST(BuildFragments, ItemsNamingAPathOutsideThePathListAreSkippedAndReported) {
  const std::vector<std::string> paths = {"D:\\Korvane\\"};
  const TFragmentList list = BuildFragments(std::vector{Item(0, 60, 0), Item(60, 60, 1), Item(120, 60, 0xFFFFFFFF)},
                                            paths, 0);
  EXPECT_EQ(list.fragments.size(), 1u);
  EXPECT_EQ(list.skippedItems, (std::vector<size_t>{1, 2}));
  EXPECT_TRUE(BuildFragments(std::vector{Item(0, 60, 0)}, {}, 0).fragments.empty());
}

TEST(SpanInSeconds, WholeSecondsAbsoluteAndCapped) {
  EXPECT_EQ(SpanInSeconds(kStart, kStart + 3 / 86400.0), 3);
  EXPECT_EQ(SpanInSeconds(kStart + 3 / 86400.0, kStart), 3);
  EXPECT_EQ(SpanInSeconds(kStart, kStart + 2.9 / 86400.0), 2);
  EXPECT_EQ(SpanInSeconds(0, 1e9), 1'000'000'000);
  EXPECT_EQ(SpanInSeconds(0, std::nan("")), 1'000'000'000);
}

}  // namespace
