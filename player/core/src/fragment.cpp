#include "veltro/fragment.h"

#include <cmath>

#include "catalogue/archive_records.h"
#include "catalogue/fragment_names.h"
#include "common/channel.h"
#include "time_units.h"

namespace veltro {
namespace {

constexpr int64_t kLongestGuess = 600;   // seconds a fragment without a duration may last
constexpr int64_t kBackwardsGuess = 10;  // seconds when the next item starts earlier
constexpr int32_t kSpanCap = 1'000'000'000;

int64_t GuessedSeconds(std::span<const korvane::TFrgListItem> items, size_t i) {
  if (i + 1 >= items.size()) return kLongestGuess;
  const int64_t gap = (items[i + 1].start - items[i].start) / kTicksPerSecond;
  if (gap > kLongestGuess) return kLongestGuess;
  return gap < 0 ? kBackwardsGuess : gap;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
  return folder + "\\" + name;
}

}  // namespace

int32_t SpanInSeconds(TDateTime a, TDateTime b) {
  const double ms = std::fabs(a - b) * 86'400'000.0;
  if (!(ms < kSpanCap * 1000.0)) return kSpanCap;
  return static_cast<int32_t>(std::llround(ms) / 1000);
}

TFragmentList BuildFragments(std::span<const korvane::TFrgListItem> items, std::span<const std::string> paths,
                             int32_t channelIndex) {
  TFragmentList list;
  const int32_t tabChannel = korvane::ChannelToTabChannel(channelIndex);
  for (size_t i = 0; i < items.size(); ++i) {
    const korvane::TFrgListItem& item = items[i];
    if (item.pathIndex >= paths.size()) {
      list.skippedItems.push_back(i);
      continue;
    }
    const int64_t seconds = item.duration != 0 ? int64_t{item.duration} : GuessedSeconds(items, i);
    TFragment fragment;
    fragment.StartTime = korvane::FileTimeToDateTime(item.start);
    fragment.EndTime = korvane::FileTimeToDateTime(item.start + seconds * kTicksPerSecond);
    fragment.Duration = SpanInSeconds(fragment.StartTime, fragment.EndTime);
    fragment.Path = JoinPath(paths[item.pathIndex],
                             korvane::FragmentRelativeName(korvane::FileTimeToArcTime(item.start), tabChannel));
    list.fragments.push_back(std::move(fragment));
  }
  return list;
}

}  // namespace veltro
