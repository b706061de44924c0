// The channel cache: day lists and range from the drives, the two cached
// days and the fragments copied for a window.
#include "catalogue/arc_channel.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/date_time.h"
#include "diag_recorder.h"

using namespace korvane;

namespace {

constexpr uint32_t kDay = 150000;  // 2011-09-11
// FILETIME counts in units of 100 ns, so one second is ten million of them.
constexpr int64_t kSecond = 10'000'000;
constexpr int64_t kDaySeconds = 86400;

// A FILETIME given as seconds from the start of kDay.
int64_t At(int64_t seconds) { return DayToFileTime(kDay) + seconds * kSecond; }

// Seconds count from the start of kDay, so 86400 and above fall on the next day.
struct Item {
  int64_t seconds;
  uint32_t duration;
};

std::vector<TFrgListItem> Items(const std::vector<Item>& items, uint32_t pathIndex = 0) {
  std::vector<TFrgListItem> list;
  for (const Item& item : items) list.push_back({At(item.seconds), pathIndex, item.duration});
  return list;
}

// The inverse of At, which lets expectations be written in the same seconds as the input.
std::vector<int64_t> Starts(const std::vector<TFrgListItem>& items) {
  std::vector<int64_t> starts;
  for (const TFrgListItem& item : items) starts.push_back((item.start - At(0)) / kSecond);
  return starts;
}

// Takes the lists by value, so whatever StoreDay hands back is dropped. Tests that check the
// returned lists call StoreDay directly. The default list holds one path, matching the default
// path index 0 of Items.
int32_t Store(TArcChannel& channel, uint32_t day, int64_t windowStart, int64_t windowEnd,
              std::vector<TFrgListItem> items, std::vector<std::string> paths = {"\\KORVANE\\"}) {
  return channel.StoreDay(day, windowStart, windowEnd, items, paths);
}

// CopyWindow must answer 1 even when it copies nothing, as the empty results expected below show.
std::vector<int64_t> CopiedStarts(const TArcChannel& channel, int64_t windowStart, int64_t windowEnd) {
  std::vector<TFrgListItem> items;
  std::vector<std::string> paths;
  EXPECT_EQ(channel.CopyWindow(items, paths, windowStart, windowEnd), 1);
  return Starts(items);
}

// Follows one day from fresh to stale and back. UpdateInfo makes the cached day stale, which
// leaves it in CachedDays but removes it from what PlanRequests and CopyWindow accept, until
// StoreDay brings it again.
TEST(ArcChannel, ADayMarkedForReadingAgainIsCachedButAskedForAndNotCopied) {
  TArcChannel channel(3, "Channel 0.3");
  ASSERT_EQ(Store(channel, kDay, At(3600), At(7200), Items({{3600, 60}})), 1);
  std::optional<std::vector<uint32_t>> reply = std::vector<uint32_t>{kDay - 1, kDay};
  // kDay is the newest day of this reply and holds the end of the range; that makes the cached
  // copy due for another read.
  channel.UpdateInfo(reply, At(-kDaySeconds), At(7200));

  EXPECT_EQ(channel.CachedDays(At(3600), At(7200)), 1);
  // Neither output starts at 0, so the 0 expected in endTime proves that PlanRequests writes it.
  int64_t startTime = -1;
  int64_t endTime = -1;
  // The answer 0 means something has to be requested, and 1 that the window is fully fresh.
  EXPECT_EQ(channel.PlanRequests(startTime, endTime, At(3600), At(7200)), 0);
  EXPECT_EQ(startTime, At(3600));
  EXPECT_EQ(endTime, 0) << "one request for a one-day window";
  EXPECT_TRUE(CopiedStarts(channel, At(3600), At(7200)).empty());

  ASSERT_EQ(Store(channel, kDay, At(3600), At(7200), Items({{3600, 60}})), 1);
  EXPECT_EQ(channel.PlanRequests(startTime, endTime, At(3600), At(7200)), 1);
  EXPECT_EQ(CopiedStarts(channel, At(3600), At(7200)), std::vector<int64_t>{3600});
}

// A window is ready only when each of its days holds fresh fragments: one
// day stored while the other waits to be read again is not enough.
TEST(ArcChannel, ValidDaysNeedsEveryDayOfTheWindowValid) {
  // The window runs from 23:59 to 00:01, the shortest kind of case that needs two days.
  const int64_t lateOnFirst = At(kDaySeconds - 60);
  const int64_t earlyOnSecond = At(kDaySeconds + 60);
  TArcChannel channel(0, "");
  EXPECT_EQ(channel.ValidDays(lateOnFirst, earlyOnSecond), 0);
  // The stored lists are empty on purpose: a day that was read and has no fragments still counts
  // as valid.
  Store(channel, kDay, lateOnFirst, earlyOnSecond, {});
  ASSERT_EQ(Store(channel, kDay + 1, lateOnFirst, earlyOnSecond, {}), 1);
  EXPECT_EQ(channel.ValidDays(lateOnFirst, earlyOnSecond), 1);
  EXPECT_EQ(channel.ValidDays(At(60), At(120)), 1) << "a one-day window";

  // The reply names the second day, so that one becomes stale while the first keeps its validity.
  std::optional<std::vector<uint32_t>> reply = std::vector<uint32_t>{kDay + 1};
  channel.UpdateInfo(reply, At(kDaySeconds), At(kDaySeconds + 60));
  EXPECT_EQ(channel.ValidDays(lateOnFirst, earlyOnSecond), 0);
  EXPECT_EQ(channel.ValidDays(At(60), At(120)), 1);

  // The first day arriving again leaves the second still to be read.
  EXPECT_EQ(Store(channel, kDay, lateOnFirst, earlyOnSecond, {}), 1) << "StoreDay counts stale entries";
  // StoreDay answered 1 because both days have entries, but ValidDays also looks at freshness and
  // so still refuses the window.
  EXPECT_EQ(channel.ValidDays(lateOnFirst, earlyOnSecond), 0);
  Store(channel, kDay + 1, lateOnFirst, earlyOnSecond, {});
  EXPECT_EQ(channel.ValidDays(lateOnFirst, earlyOnSecond), 1);
}

// Each output stands for one day of the window: startTime for the first and endTime for the
// second. It receives that edge of the window when its day must be asked for, and 0 when it need
// not be.
TEST(ArcChannel, PlanRequestsAsksForEachDayNotValidlyCached) {
  TArcChannel channel(0, "");
  const int64_t lateOnFirst = At(kDaySeconds - 60);
  const int64_t earlyOnSecond = At(kDaySeconds + 60);
  int64_t startTime = 0;
  int64_t endTime = 0;
  EXPECT_EQ(channel.PlanRequests(startTime, endTime, lateOnFirst, earlyOnSecond), 0);
  EXPECT_EQ(startTime, lateOnFirst);
  EXPECT_EQ(endTime, earlyOnSecond);

  Store(channel, kDay + 1, lateOnFirst, earlyOnSecond, {});
  EXPECT_EQ(channel.PlanRequests(startTime, endTime, lateOnFirst, earlyOnSecond), 0);
  EXPECT_EQ(startTime, lateOnFirst);
  EXPECT_EQ(endTime, 0);

  // A new channel is needed for the opposite case, with the first day cached and the second
  // missing, because the first channel already holds the second day.
  TArcChannel other(1, "");
  Store(other, kDay, lateOnFirst, earlyOnSecond, {});
  EXPECT_EQ(other.PlanRequests(startTime, endTime, lateOnFirst, earlyOnSecond), 0);
  // startTime still held lateOnFirst from the call before, so this 0 shows that a day that is not
  // needed is cleared and not just left alone.
  EXPECT_EQ(startTime, 0);
  EXPECT_EQ(endTime, earlyOnSecond);

  EXPECT_EQ(Store(other, kDay + 1, lateOnFirst, earlyOnSecond, {}), 1);
  EXPECT_EQ(other.PlanRequests(startTime, endTime, lateOnFirst, earlyOnSecond), 1);
  EXPECT_EQ(startTime, 0);
  EXPECT_EQ(endTime, 0);
}

// Both entries are filled with days that the new window does not touch, so either could be
// replaced. The order of replacement shows in the lists handed back.
TEST(ArcChannel, ANewTwoDayWindowReplacesTheFirstEntryThenTheSecond) {
  TArcChannel channel(0, "");
  Store(channel, kDay, At(0), At(kDaySeconds + 1), Items({{10, 1}}));
  ASSERT_EQ(Store(channel, kDay + 1, At(0), At(kDaySeconds + 1), Items({{kDaySeconds + 20, 1}})), 1);

  // The window runs from 23:59 on kDay + 4 to 00:01 on kDay + 5, so two stores are needed to
  // complete it.
  const int64_t windowStart = At(5 * kDaySeconds - 60);
  const int64_t windowEnd = At(5 * kDaySeconds + 60);
  std::vector<TFrgListItem> items = Items({{5 * kDaySeconds - 50, 1}});
  std::vector<std::string> paths{"\\A\\"};
  // The answer is 0 because kDay + 5 has no entry yet, even though this store itself succeeded.
  EXPECT_EQ(channel.StoreDay(kDay + 4, windowStart, windowEnd, items, paths), 0);
  EXPECT_EQ(Starts(items), std::vector<int64_t>{10}) << "the first entry's list handed back";

  items = Items({{5 * kDaySeconds + 10, 1}});
  // The entry just filled with kDay + 4 belongs to the window and must survive, which leaves the
  // second entry to be replaced.
  EXPECT_EQ(channel.StoreDay(kDay + 5, windowStart, windowEnd, items, paths), 1);
  EXPECT_EQ(Starts(items), std::vector<int64_t>{kDaySeconds + 20}) << "the second entry's list handed back";
  EXPECT_EQ(CopiedStarts(channel, windowStart, windowEnd),
            (std::vector<int64_t>{5 * kDaySeconds - 50, 5 * kDaySeconds + 10}));
}

// Walks through the choice of entry in order of preference. StoreDay exchanges lists with the
// chosen entry, so what comes back in items and paths tells which entry was taken.
TEST(ArcChannel, StoreDayReusesTheDaysEntryThenAFreeOneThenOneOutsideTheWindow) {
  TArcChannel channel(0, "");
  const int64_t windowStart = At(kDaySeconds - 60);
  const int64_t windowEnd = At(kDaySeconds + 60);
  std::vector<TFrgListItem> items = Items({{kDaySeconds - 50, 1}});
  std::vector<std::string> paths{"\\FIRST\\"};
  EXPECT_EQ(channel.StoreDay(kDay, windowStart, windowEnd, items, paths), 0) << "a free entry takes the day";
  // A free entry had nothing stored, so the exchange leaves the caller with empty lists.
  EXPECT_TRUE(items.empty());
  EXPECT_TRUE(paths.empty());

  items = Items({{kDaySeconds - 40, 20}});
  paths = {"\\SECOND\\"};
  EXPECT_EQ(channel.StoreDay(kDay, windowStart, windowEnd, items, paths), 0) << "the day's own entry again";
  // The day's former lists come back, so storing a day twice replaces its entry and does not use
  // up the second one; the next store still finds that one free.
  EXPECT_EQ(Starts(items), std::vector<int64_t>{kDaySeconds - 50});
  EXPECT_EQ(paths, std::vector<std::string>{"\\FIRST\\"});

  items = Items({{kDaySeconds + 5, 1}});
  EXPECT_EQ(channel.StoreDay(kDay + 1, windowStart, windowEnd, items, paths), 1) << "the other free entry";
  EXPECT_TRUE(items.empty());

  // Both entries hold the window's days: a third day replaces neither.
  DiagRecorder diagnostics;
  items = Items({{3 * kDaySeconds, 1}});
  paths = {"\\THIRD\\"};
  EXPECT_EQ(channel.StoreDay(kDay + 3, windowStart, windowEnd, items, paths), 0);
  // Comparing the whole list also checks that the refused store raised this one assertion and no
  // other.
  EXPECT_EQ(diagnostics.assertions(), std::vector<std::string>{"TArcChannel.StoreDay: no day cache may be replaced"});
  EXPECT_EQ(Starts(items), std::vector<int64_t>{3 * kDaySeconds}) << "the caller keeps its lists";
  EXPECT_EQ(paths, std::vector<std::string>{"\\THIRD\\"});
  // The refused store must leave both entries as they were, including the newer list of the first
  // day.
  EXPECT_EQ(CopiedStarts(channel, windowStart, windowEnd), (std::vector<int64_t>{kDaySeconds - 40, kDaySeconds + 5}));

  // Outside a one-day window on the second day, the first entry goes.
  EXPECT_EQ(channel.StoreDay(kDay + 3, At(kDaySeconds + 10), At(kDaySeconds + 20), items, paths), 1);
  // kDay lies outside the window and gives way, while kDay + 1 is kept. The store answers 1 since
  // the window's single day, kDay + 1, is still held, although the day just stored is not part of
  // it.
  EXPECT_EQ(Starts(items), std::vector<int64_t>{kDaySeconds - 40});
}

// Day 0 is rejected with an assertion, and the list that came with it must not turn up as a cached
// day.
TEST(ArcChannel, StoreDayRefusesDayZero) {
  TArcChannel channel(0, "");
  DiagRecorder diagnostics;
  EXPECT_EQ(Store(channel, 0, At(0), At(10), Items({{0, 1}})), 0);
  EXPECT_EQ(diagnostics.assertions(), std::vector<std::string>{"TArcChannel.StoreDay: day 0"});
  EXPECT_EQ(channel.CachedDays(At(0), At(10)), 0);
}

TEST(ArcChannel, AFreshChannelHoldsNoDayNotEvenDayZero) {
  TArcChannel channel(0, "");
  // FILETIME 0 to 10 lies on day 0, so an unused entry must not be mistaken for a cached day 0.
  EXPECT_EQ(channel.CachedDays(0, 10), 0);
  EXPECT_EQ(channel.CachedDays(At(0), At(10)), 0);
}

// Uses the limits of int64_t to check the overlap arithmetic: the latest start plus its duration
// would pass the maximum, and so would the distance between the two starts.
TEST(ArcChannel, AFragmentAtTheEndOfTimeOverlapsWithoutOverflow) {
  TArcChannel channel(0, "");
  constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
  // The gap from the earliest start overflows too.
  std::vector<TFrgListItem> cached = {{std::numeric_limits<int64_t>::min(), 0, 0},
                                      {kLatest - 5, 0, std::numeric_limits<uint32_t>::max()}};
  std::vector<std::string> cachedPaths{"\\KORVANE\\"};
  // Both window edges fall on the day being stored, so this one store completes the window and
  // answers 1.
  ASSERT_EQ(channel.StoreDay(FileTimeToDay(kLatest), kLatest - 1, kLatest, cached, cachedPaths), 1);
  std::vector<TFrgListItem> items;
  std::vector<std::string> paths;
  channel.CopyWindow(items, paths, kLatest - 1, kLatest);
  // The fragment starting at kLatest - 5 reaches into the window. The one at the earliest time has
  // no duration and lies far too early, so it must be left out.
  EXPECT_EQ(items.size(), 1u);
}

// One row of the table below: the fragments of kDay and of the day after, the window in seconds
// from the start of kDay, and the starts expected in the copy.
struct OverlapCase {
  const char* name;
  std::vector<Item> startDay;
  std::vector<Item> endDay;
  int64_t windowStart;
  int64_t windowEnd;
  std::vector<int64_t> copied;
};

// One-day windows are 10:00 to 11:00 (36000 to 39600 s); two-day windows
// 23:50 to 00:10.
const std::vector<OverlapCase> kOverlapCases = {
    {"duration reaching the window start", {{35700, 300}}, {}, 36000, 39600, {35700}},
    {"duration ending a second early", {{35699, 300}}, {}, 36000, 39600, {}},
    {"starting at the window end", {{39600, 1}}, {}, 36000, 39600, {39600}},
    {"starting after the window end", {{39601, 1}}, {}, 36000, 39600, {}},
    {"no duration, next 30 s later", {{35460, 0}, {35490, 5}}, {}, 36000, 39600, {}},
    {"no duration, next at the window start", {{35460, 0}, {36000, 5}}, {}, 36000, 39600, {35460, 36000}},
    {"no duration, last of the day", {{35460, 0}}, {}, 36000, 39600, {35460}},
    {"no duration, last of the day, 601 s early", {{35399, 0}}, {}, 36000, 39600, {}},
    {"no duration, next at the same start", {{35990, 0}, {35990, 1}}, {}, 36000, 39600, {35990}},
    {"no duration, next earlier", {{35990, 0}, {35980, 1}}, {}, 36000, 39600, {35990}},
    {"no duration, next 11 s later", {{35985, 0}, {35996, 1}}, {}, 36000, 39600, {}},
    {"two days: last of the first day", {{85700, 0}}, {}, 85800, 87000, {85700}},
    {"two days: second day up to the window end",
     {{85700, 50}, {85900, 10}},
     {{86400, 5}, {87000, 0}, {87001, 0}},
     85800,
     87000,
     {85900, 86400, 87000}},
    {"two days: second day alone", {}, {{86400, 0}}, 85800, 87000, {86400}},
};

// Both window edges count as inside: 35700 + 300 reaches 36000 and is copied, 35699 + 300 is not.
// A fragment without a duration is taken to run to the next start, so 35460 followed by 35490
// misses the window. As the last of its day it is given a limited length: 35460, 540 s early, is
// copied, but 35399, 601 s early, is not. A next start that is not later does not cut it short.
TEST(ArcChannel, CopyWindowCopiesTheFragmentsOverlappingTheWindow) {
  for (const OverlapCase& row : kOverlapCases) {
    SCOPED_TRACE(row.name);
    TArcChannel channel(0, "");
    const int64_t windowStart = At(row.windowStart);
    const int64_t windowEnd = At(row.windowEnd);
    Store(channel, kDay, windowStart, windowEnd, Items(row.startDay));
    // The second day is stored for one-day windows too. Its list is empty in those rows, so it
    // adds nothing to the copy.
    Store(channel, kDay + 1, windowStart, windowEnd, Items(row.endDay));
    EXPECT_EQ(CopiedStarts(channel, windowStart, windowEnd), row.copied);
  }
}

TEST(ArcChannel, CopyWindowKeepsDurationsAndMapsPathsIntoTheCallersList) {
  TArcChannel channel(0, "");
  const int64_t windowStart = At(kDaySeconds - 600);
  const int64_t windowEnd = At(kDaySeconds + 600);
  // The fragments use path 1 before path 0, so the caller's list can come out in the expected
  // order only if paths are added as fragments need them.
  std::vector<TFrgListItem> first = {{At(kDaySeconds - 300), 1, 0}, {At(kDaySeconds - 200), 0, 30}};
  std::vector<std::string> firstPaths{"\\Korvane\\", "\\cams\\"};
  channel.StoreDay(kDay, windowStart, windowEnd, first, firstPaths);
  std::vector<TFrgListItem> second = {{At(kDaySeconds + 10), 0, 7}, {At(kDaySeconds + 20), 1, 0}};
  std::vector<std::string> secondPaths{"\\CAMS\\", "\\OTHER\\"};
  channel.StoreDay(kDay + 1, windowStart, windowEnd, second, secondPaths);

  // Both lists start with old content to show that CopyWindow replaces it and does not append.
  std::vector<TFrgListItem> items{{1, 2, 3}};
  std::vector<std::string> paths{"\\STALE\\"};
  EXPECT_EQ(channel.CopyWindow(items, paths, windowStart, windowEnd), 1);
  EXPECT_EQ(paths, (std::vector<std::string>{"\\CAMS\\", "\\KORVANE\\", "\\OTHER\\"}));
  ASSERT_EQ(items.size(), 4u);
  // The third fragment had index 0 in its own day's list and gets 0 again through the shared path,
  // while the fourth goes from 1 to 2.
  const uint32_t expectedPath[] = {0, 1, 0, 2};
  // The zeros must come through unchanged: the length assumed for the overlap test is not written
  // into the copy.
  const uint32_t expectedDuration[] = {0, 30, 7, 0};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].pathIndex, expectedPath[i]) << i;
    EXPECT_EQ(items[i].duration, expectedDuration[i]) << i;
  }
}

TEST(ArcChannel, CopyWindowSkipsAFragmentWhosePathIsMissing) {
  TArcChannel channel(0, "");
  // Index 4 has no path in a list of one. StoreDay takes the fragment as it is, and the mismatch
  // shows up when the window is copied.
  std::vector<TFrgListItem> cached = {{At(100), 0, 5}, {At(110), 4, 5}};
  std::vector<std::string> cachedPaths{"\\KORVANE\\"};
  channel.StoreDay(kDay, At(0), At(200), cached, cachedPaths);
  DiagRecorder diagnostics;
  // One bad fragment is left out with an assertion, while the good one is still copied and the
  // call still answers 1.
  EXPECT_EQ(CopiedStarts(channel, At(0), At(200)), std::vector<int64_t>{100});
  EXPECT_EQ(diagnostics.assertions(),
            std::vector<std::string>{"TArcChannel.CopyWindow: a cached fragment refers to a missing path"});
}

TEST(ArcChannel, UpdateInfoTakesTheRepliesDaysAndRange) {
  TArcChannel channel(5, "Gate");
  // kDay appears twice on purpose: the channel keeps the list as it came, without removing
  // duplicates.
  std::optional<std::vector<uint32_t>> reply = std::vector<uint32_t>{kDay - 2, kDay, kDay};
  EXPECT_EQ(channel.UpdateInfo(reply, At(-2 * kDaySeconds), At(100)), 1);
  EXPECT_FALSE(reply.has_value()) << "the channel owns the list now";

  const std::vector<uint32_t>* days = nullptr;
  int64_t first = 0;
  int64_t last = 0;
  // GetInfo hands out a pointer to a list, so the test reads the days through it without making a
  // copy of its own.
  EXPECT_EQ(channel.GetInfo(days, first, last), 1);
  EXPECT_EQ(*days, (std::vector<uint32_t>{kDay - 2, kDay, kDay}));
  EXPECT_EQ(first, At(-2 * kDaySeconds));
  EXPECT_EQ(last, At(100));
}

// A reply can lack days in two ways, with no list at all or with an empty one, and both must have
// the same effect. The times of 0 that come along must not overwrite the known range.
TEST(ArcChannel, AReplyWithoutDaysEmptiesTheDayListAndKeepsTheRange) {
  TArcChannel channel(5, "Gate");
  std::optional<std::vector<uint32_t>> reply = std::vector<uint32_t>{kDay};
  channel.UpdateInfo(reply, At(10), At(100));
  for (auto& empty :
       {std::optional<std::vector<uint32_t>>{}, std::optional<std::vector<uint32_t>>{std::vector<uint32_t>{}}}) {
    // UpdateInfo takes the list out of the optional it is given, so each round works on its own
    // copy.
    std::optional<std::vector<uint32_t>> noDays = empty;
    channel.UpdateInfo(noDays, 0, 0);
    const std::vector<uint32_t>* days = nullptr;
    int64_t first = 0;
    int64_t last = 0;
    channel.GetInfo(days, first, last);
    EXPECT_TRUE(days->empty());
    EXPECT_EQ(first, At(10));
    EXPECT_EQ(last, At(100));
  }
}

TEST(ArcChannel, AnInvertedRangeIsReported) {
  TArcChannel channel(0, "");
  DiagRecorder diagnostics;
  std::optional<std::vector<uint32_t>> reply = std::vector<uint32_t>{kDay};
  // The oldest time is 90 s after the newest one, which must raise exactly one assertion.
  channel.UpdateInfo(reply, At(100), At(10));
  EXPECT_EQ(diagnostics.assertions(),
            std::vector<std::string>{"TArcChannel.UpdateInfo: the archive range is inverted"});
}

// Index and name are passed in separately, and SetName changes the name after construction.
TEST(ArcChannel, NameAndIndex) {
  TArcChannel channel(119, "Channel 4.23");
  EXPECT_EQ(channel.ChannelIndex(), 119);
  EXPECT_EQ(channel.GetName(), "Channel 4.23");
  channel.SetName("Yard");
  EXPECT_EQ(channel.GetName(), "Yard");
}

}  // namespace
