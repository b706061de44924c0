// The per-channel state of a server window: the channel's name, its archive
// range and day list as the drives last reported them, and the fragment
// lists of at most two days, so that moving inside a fragment window that
// spans one day or two consecutive days needs no new disk request.
//
// Times are FILETIMEs; days are day numbers as FileTimeToDay gives them.
// Item lists are ascending by start; an item's path index refers to the path
// list that travels with it.
//
// Thread-safety: REQUIRES external synchronization (the GUI thread only).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/frg_list_item.h"

namespace korvane {

class TArcChannel {
 public:
  // Create. An index outside 0..119 reports a failed assertion.
  TArcChannel(int32_t channelIndex, std::string name);
  TArcChannel(const TArcChannel&) = delete;
  TArcChannel& operator=(const TArcChannel&) = delete;

  int32_t ChannelIndex() const { return channelIndex_; }
  const std::string& GetName() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Answers 1. days points at the channel's own list, valid until the next
  // UpdateInfo.
  int32_t GetInfo(const std::vector<uint32_t>*& days, int64_t& first, int64_t& last) const;

  // Takes over a channel-info reply: the reply's day list (nullopt when it
  // carries none) moves into the channel and the reply's is emptied. A reply
  // with days sets the range; one without leaves it. Cached days that the
  // reply lists are marked for reading again. Answers 1.
  int32_t UpdateInfo(std::optional<std::vector<uint32_t>>& dayList, int64_t first, int64_t last);

  // The times whose days must be asked of the drives: each is the window's
  // start or end, or 0 when its day is cached and valid (the end is also 0
  // when it falls on the start's day). Answers 1 when nothing must be asked.
  int32_t PlanRequests(int64_t& startTime, int64_t& endTime, int64_t windowStart, int64_t windowEnd) const;

  // Caches the day's fragments, reusing the day's entry, else a free one,
  // else one holding a day outside the window. The entry takes items and
  // paths and hands its previous lists back through them. When no entry may
  // be replaced, reports a failed assertion, keeps the caller's lists and
  // answers 0. Otherwise answers CachedDays for the window.
  // REQUIRES: day is not 0.
  int32_t StoreDay(uint32_t day, int64_t windowStart, int64_t windowEnd, std::vector<TFrgListItem>& items,
                   std::vector<std::string>& paths);

  // 1 when every day of the window is held by a cache entry, valid or not.
  int32_t CachedDays(int64_t windowStart, int64_t windowEnd) const;
  // 1 when every day of the window is held by a valid cache entry: only
  // then can the window's fragments be copied.
  int32_t ValidDays(int64_t windowStart, int64_t windowEnd) const;

  // Replaces items and paths with copies of the valid cached fragments that
  // overlap the window, their path indexes into paths. Answers 1.
  int32_t CopyWindow(std::vector<TFrgListItem>& items, std::vector<std::string>& paths, int64_t windowStart,
                     int64_t windowEnd) const;

 private:
  struct DayCache {
    uint32_t day = 0;  // 0: free
    bool valid = false;
    std::vector<TFrgListItem> items;
    std::vector<std::string> paths;
  };

  const DayCache* ValidEntry(uint32_t day) const;
  DayCache* EntryToStore(uint32_t day, uint32_t startDay, uint32_t endDay);

  int32_t channelIndex_;
  std::string name_;
  std::vector<uint32_t> days_;
  int64_t first_ = 0;
  int64_t last_ = 0;
  std::vector<uint32_t> driveDays_;
  int64_t driveFirst_ = 0;
  int64_t driveLast_ = 0;
  std::array<DayCache, 2> caches_;
};

}  // namespace korvane
