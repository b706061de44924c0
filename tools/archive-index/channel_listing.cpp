#include "channel_listing.h"

#include <cstdio>

#include "catalogue/arc_disk.h"
#include "catalogue/fragment_names.h"
#include "common/channel.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace archive_index {
namespace {

using korvane::kDiskBusy;

// Room for one read: more than a batch of the disk's fragment buffer holds.
constexpr size_t kReadRoom = 4096;

// Polls request() until done(result) holds, yielding between polls; false
// when the limit passed first.
template <class Request, class Done>
bool Poll(Request&& request, Done&& done, int32_t& result) {
  const uint64_t deadline = platform::MonotonicMs() + kRequestLimitMs;
  for (;;) {
    result = request();
    if (done(result)) return true;
    if (platform::MonotonicMs() >= deadline) return false;
    platform::Sleep(0);
  }
}

int64_t FileTimeAt(const std::vector<uint32_t>& block, size_t index) {
  return static_cast<int64_t>(uint64_t{block[index]} | uint64_t{block[index + 1]} << 32);
}

bool CountDay(korvane::TArcDisk& disk, int32_t tabChannel, uint32_t day, std::vector<uint8_t>& room,
              int64_t& fragments, std::string& error) {
  const int64_t dayStart = korvane::ArcTimeToFileTime(korvane::ArcTime{day} * korvane::kArcTimePerDay);
  int32_t result = 0;
  if (!Poll([&] { return disk.RequestDay(tabChannel, dayStart); }, [](int32_t r) { return r != kDiskBusy; }, result) ||
      result != 1) {
    error = "the day request was refused (" + std::to_string(result) + ")";
    return false;
  }
  for (;;) {
    int32_t count = 0;
    const bool answered = Poll(
        [&] { return disk.ReadFragments(tabChannel, room, count); },
        [](int32_t r) { return r != kDiskBusy && r != 0; }, result);
    if (!answered || result < 0) {
      error = "the day's fragments did not come (" + std::to_string(result) + ")";
      return false;
    }
    fragments += count;
    if (result == 2) break;
  }
  Poll([&] { return disk.CloseRequest(tabChannel); }, [](int32_t r) { return r != kDiskBusy; }, result);
  return true;
}

}  // namespace

bool ListChannels(korvane::TArcDisk& disk, std::vector<ChannelSummary>& channels, std::string& error) {
  std::vector<int32_t> indexes;
  std::vector<uint8_t> room(kReadRoom * korvane::TArhivRecord::kSize);
  int32_t result = 0;
  if (!Poll([&] { return disk.GetChannels(indexes); }, [](int32_t r) { return r != kDiskBusy; }, result) ||
      result != 0) {
    error = "the disk did not list its channels";
    return false;
  }
  for (const int32_t index : indexes) {
    ChannelSummary summary;
    summary.tabChannel = korvane::ChannelToTabChannel(index);
    std::vector<uint32_t> block;
    int32_t count = 0;
    if (!Poll([&] { return disk.GetChannelInfo(summary.tabChannel, block, count); },
              [](int32_t r) { return r != kDiskBusy && r != 0; }, result) ||
        result != 1) {
      error = "no information on channel " + std::to_string(summary.tabChannel);
      return false;
    }
    if (count >= 4 && block.size() >= static_cast<size_t>(count)) {
      summary.days = count - 4;
      summary.firstFileTime = FileTimeAt(block, static_cast<size_t>(summary.days));
      summary.lastFileTime = FileTimeAt(block, static_cast<size_t>(summary.days) + 2);
    }
    for (int32_t d = 0; d < summary.days; ++d) {
      if (!CountDay(disk, summary.tabChannel, block[static_cast<size_t>(d)], room, summary.fragments, error)) return false;
    }
    channels.push_back(summary);
  }
  return true;
}

std::string ChannelLine(const ChannelSummary& channel) {
  const auto text = [](int64_t fileTime) {
    const korvane::TCivilTime t = korvane::ArcTimeToCivil(korvane::FileTimeToArcTime(fileTime));
    char line[32];
    std::snprintf(line, sizeof line, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return std::string(line);
  };
  return "channel " + std::to_string(channel.tabChannel) + " fragments " + std::to_string(channel.fragments) +
         " first " + text(channel.firstFileTime) + " last " + text(channel.lastFileTime) + " days " +
         std::to_string(channel.days);
}

}  // namespace archive_index
