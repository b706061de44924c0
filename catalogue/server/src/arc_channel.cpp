/*
 * Serves a fragment window from two cached days, so that the drives are asked only for what is
 * lacking. PlanRequests names the times to ask for, StoreDay swaps an answered day into an entry,
 * and CopyWindow joins the valid entries into one item list with one path list. UpdateInfo clears
 * the valid mark of cached days that a reply lists but keeps their contents, which is why a day
 * can count for CachedDays and not for ValidDays.
 */
#include "catalogue/arc_channel.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "catalogue/archive_records.h"
#include "common/date_time.h"
#include "diagnostics/diag_bridge.h"
#include "platform/text.h"

namespace korvane {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
// Assumed length of a day's last fragment when none was recorded.
constexpr int64_t kLastItemSeconds = 600;
// Assumed length when the next fragment starts at the same time or earlier.
constexpr int64_t kShortestSeconds = 10;

// Signed overflow is undefined in C++, hence the builtin. A sum overflows only when both operands
// share a sign, so b tells which limit to answer.
int64_t SaturatedAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return sum;
}

int64_t SaturatedDifference(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference))
    return a < b ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return difference;
}

// Seconds to test an item against a window: the recorded duration, else the
// time until the next fragment of the day.
int64_t OverlapSeconds(const std::vector<TFrgListItem>& items, size_t index) {
  const TFrgListItem& item = items[index];
  if (item.duration != 0) return item.duration;
  if (index + 1 == items.size()) return kLastItemSeconds;
  // Whole seconds, cut towards zero: a gap of 25 s gives 25, while one of 9,999,999 ticks gives 0
  // and falls back to 10, as does an out-of-order neighbour.
  const int64_t gapSeconds = SaturatedDifference(items[index + 1].start, item.start) / kTicksPerSecond;
  return gapSeconds <= 0 ? kShortestSeconds : gapSeconds;
}

bool Overlaps(const std::vector<TFrgListItem>& items, size_t index, int64_t windowStart, int64_t windowEnd) {
  const int64_t start = items[index].start;
  // The product fits, as a 32-bit duration in ticks stays near 4.3e16; only adding it to start can
  // overflow.
  const int64_t end = SaturatedAdd(start, OverlapSeconds(items, index) * kTicksPerSecond);
  return start <= windowEnd && end >= windowStart;
}

// Appends a copy of item with its path index re-mapped from the entry's
// paths into the caller's, adding the path there when missing.
void AppendCopy(const TFrgListItem& item, const std::vector<std::string>& entryPaths, std::vector<TFrgListItem>& items,
                std::vector<std::string>& paths) {
  if (item.pathIndex >= entryPaths.size()) {
    DIAG_ASSERT_MSG(false, "TArcChannel.CopyWindow: a cached fragment refers to a missing path");
    return;
  }
  // Two days may spell one path in different case; upper-casing before the search lets them share
  // one position.
  const std::string path = platform::AnsiUpperCase(entryPaths[item.pathIndex]);
  auto found = std::find(paths.begin(), paths.end(), path);
  if (found == paths.end()) found = paths.insert(paths.end(), path);
  items.push_back({item.start, static_cast<uint32_t>(found - paths.begin()), item.duration});
}

}  // namespace

TArcChannel::TArcChannel(int32_t channelIndex, std::string name) : channelIndex_(channelIndex), name_(std::move(name)) {
  DIAG_ASSERT(channelIndex >= 0 && channelIndex < kChannelCount);
}

int32_t TArcChannel::GetInfo(const std::vector<uint32_t>*& days, int64_t& first, int64_t& last) const {
  days = &days_;
  first = first_;
  last = last_;
  return 1;
}

int32_t TArcChannel::UpdateInfo(std::optional<std::vector<uint32_t>>& dayList, int64_t first, int64_t last) {
  if (dayList) {
    driveDays_ = std::move(*dayList);
    // A moved-from vector leaves the optional engaged; the reset is what shows the caller that the
    // list was taken.
    dayList.reset();
  } else {
    driveDays_.clear();
  }
  if (!driveDays_.empty()) {
    DIAG_ASSERT_MSG(first <= last, "TArcChannel.UpdateInfo: the archive range is inverted");
    driveFirst_ = first;
    driveLast_ = last;
    first_ = driveFirst_;
    last_ = driveLast_;
  }
  days_ = driveDays_;
  for (DayCache& cache : caches_) {
    // Only the mark changes: the entry keeps its day, so EntryToStore finds it again and reuses
    // it.
    if (std::find(driveDays_.begin(), driveDays_.end(), cache.day) != driveDays_.end()) cache.valid = false;
  }
  return 1;
}

const TArcChannel::DayCache* TArcChannel::ValidEntry(uint32_t day) const {
  for (const DayCache& cache : caches_) {
    if (cache.valid && cache.day == day) return &cache;
  }
  return nullptr;
}

int32_t TArcChannel::PlanRequests(int64_t& startTime, int64_t& endTime, int64_t windowStart, int64_t windowEnd) const {
  startTime = ValidEntry(FileTimeToDay(windowStart)) ? 0 : windowStart;
  endTime = ValidEntry(FileTimeToDay(windowEnd)) ? 0 : windowEnd;
  if (startTime == 0 && endTime == 0) return 1;
  // With neither end cached, a window from 09:00 to 11:00 of one day asks for the start alone,
  // since one request covers the day.
  if (startTime != 0 && endTime != 0 && FileTimeToDay(startTime) == FileTimeToDay(endTime)) endTime = 0;
  return 0;
}

// The order matters: taking the day's own entry first keeps a day from filling both entries, which
// the count in CachedDays relies on. With days 10 and 11 cached, storing day 12 for a window
// within day 10 replaces 11; for a window over both it gets null.
TArcChannel::DayCache* TArcChannel::EntryToStore(uint32_t day, uint32_t startDay, uint32_t endDay) {
  for (DayCache& cache : caches_) {
    if (cache.day == day) return &cache;
  }
  for (DayCache& cache : caches_) {
    if (cache.day == 0) return &cache;
  }
  for (DayCache& cache : caches_) {
    if (cache.day != startDay && cache.day != endDay) return &cache;
  }
  return nullptr;
}

int32_t TArcChannel::StoreDay(uint32_t day, int64_t windowStart, int64_t windowEnd, std::vector<TFrgListItem>& items,
                              std::vector<std::string>& paths) {
  // Day 0 marks a free entry and is never an archive day.
  if (day == 0) {
    DIAG_ASSERT_MSG(false, "TArcChannel.StoreDay: day 0");
    return 0;
  }
  DayCache* cache = EntryToStore(day, FileTimeToDay(windowStart), FileTimeToDay(windowEnd));
  if (cache == nullptr) {
    DIAG_ASSERT_MSG(false, "TArcChannel.StoreDay: no day cache may be replaced");
    return 0;
  }
  cache->day = day;
  cache->valid = true;
  std::swap(cache->items, items);
  std::swap(cache->paths, paths);
  return CachedDays(windowStart, windowEnd);
}

int32_t TArcChannel::CachedDays(int64_t windowStart, int64_t windowEnd) const {
  const uint32_t startDay = FileTimeToDay(windowStart);
  const uint32_t endDay = FileTimeToDay(windowEnd);
  int count = 0;
  for (const DayCache& cache : caches_) {
    if (cache.day != 0 && (cache.day == startDay || cache.day == endDay)) ++count;
  }
  // A window over two days needs two hits, one day needs one. For days 10 and 11 with only 10
  // cached, 1 - 1 gives 0; with both, 2 - 1 gives 1.
  if (startDay != endDay) --count;
  return count >= 1 ? 1 : 0;
}

int32_t TArcChannel::ValidDays(int64_t windowStart, int64_t windowEnd) const {
  const bool startValid = ValidEntry(FileTimeToDay(windowStart)) != nullptr;
  const bool endValid = ValidEntry(FileTimeToDay(windowEnd)) != nullptr;
  return startValid && endValid ? 1 : 0;
}

int32_t TArcChannel::CopyWindow(std::vector<TFrgListItem>& items, std::vector<std::string>& paths, int64_t windowStart,
                                int64_t windowEnd) const {
  items.clear();
  paths.clear();
  const uint32_t startDay = FileTimeToDay(windowStart);
  const uint32_t endDay = FileTimeToDay(windowEnd);
  if (const DayCache* cache = ValidEntry(startDay)) {
    for (size_t i = 0; i < cache->items.size(); ++i) {
      if (Overlaps(cache->items, i, windowStart, windowEnd)) AppendCopy(cache->items[i], cache->paths, items, paths);
    }
  }
  // A one-day window skips this part, or its fragments would be copied twice. Taking the later day
  // second keeps the joined list ascending.
  if (endDay > startDay) {
    if (const DayCache* cache = ValidEntry(endDay)) {
      for (const TFrgListItem& item : cache->items) {
        if (item.start <= windowEnd) AppendCopy(item, cache->paths, items, paths);
      }
    }
  }
  return 1;
}

}  // namespace korvane
