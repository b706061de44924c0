#include "veltro/archive_search.h"

#include <algorithm>
#include <limits>

#include "platform/text.h"
#include "time_units.h"

namespace veltro {
namespace {

constexpr int64_t kLastSecondOfDay = 86'399 * kTicksPerSecond;
constexpr double kSecondsPerDay = 86'400.0;

bool IsMidnight(int64_t fileTime) { return fileTime % korvane::kFileTimeTicksPerDay == 0; }

struct ChannelDays {
  size_t server;
  int32_t channelIndex;
  std::vector<uint32_t> days;
};

}  // namespace

TSearchStep TArchiveSearch::FindBack(TDateTime rangeStart, const TSearchScope& scope) {
  if ((direction_ == -1 && !refused_) || !(scope.archiveStart < rangeStart)) return {};
  const int64_t start = korvane::DateTimeToFileTime(rangeStart);
  // From a midnight the search starts in the day before, not at its very end.
  const int64_t origin = start - (IsMidnight(start) ? 2 : 1) * kTicksPerSecond;
  return Search(-1, korvane::FileTimeToDateTime(origin), scope);
}

TSearchStep TArchiveSearch::FindForward(TDateTime rangeStart, TDateTime rangeEnd, const TSearchScope& scope) {
  if ((direction_ == 1 && !refused_) || !(rangeStart < scope.archiveEnd)) return {};
  return Search(1, rangeEnd, scope);
}

TSearchStep TArchiveSearch::Search(int32_t direction, TDateTime origin, const TSearchScope& scope) {
  ++generation_;
  servers_.clear();
  refused_ = false;
  bestHit_ = 0;
  bestHitDuration_ = 0;
  const bool anyChannel = std::any_of(scope.choices.begin(), scope.choices.end(),
                                      [](const TSearchServer& server) { return !server.channels.empty(); });
  if (!anyChannel || (direction != -1 && direction != 1)) {
    direction_ = 0;
    return {};
  }
  direction_ = direction;
  origin_ = korvane::DateTimeToFileTime(origin);
  const uint32_t originDay = korvane::FileTimeToDay(origin_);

  // The target day: the nearest recorded day at or beyond the origin's day
  // in the search's direction, over every channel that reaches the origin.
  std::vector<ChannelDays> known;
  bool found = false;
  uint32_t target = direction < 0 ? 0 : std::numeric_limits<uint32_t>::max();
  for (size_t server = 0; server < scope.choices.size(); ++server) {
    for (const int32_t channelIndex : scope.choices[server].channels) {
      int64_t first = 0;
      int64_t last = 0;
      std::vector<uint32_t> days;
      if (catalogue_.ChannelDays(scope.choices[server].serverName, channelIndex, first, last, days) < 0 ||
          days.empty()) {
        continue;
      }
      if (direction < 0 && first <= origin_) {
        // The ascending walk stops at the first later day.
        const auto later = std::upper_bound(days.begin(), days.end(), originDay);
        if (later != days.begin()) {
          target = found ? std::max(target, *(later - 1)) : *(later - 1);
          found = true;
        }
      } else if (direction > 0 && last >= origin_) {
        const auto atOrAfter = std::lower_bound(days.begin(), days.end(), originDay);
        if (atOrAfter != days.end()) {
          target = found ? std::min(target, *atOrAfter) : *atOrAfter;
          found = true;
        }
      }
      known.push_back({server, channelIndex, std::move(days)});
    }
  }
  if (found) {
    for (const ChannelDays& channel : known) {
      if (std::find(channel.days.begin(), channel.days.end(), target) == channel.days.end()) continue;
      const std::string& name = scope.choices[channel.server].serverName;
      auto entry = std::find_if(servers_.begin(), servers_.end(), [&](const Server& s) { return s.name == name; });
      if (entry == servers_.end()) entry = servers_.insert(servers_.end(), Server{name, {}, false});
      entry->channels.push_back(channel.channelIndex);
    }
  }

  if (servers_.empty()) {
    // Nothing recorded that way: the window goes to the archive's edge.
    const TDateTime edge = direction < 0 ? scope.archiveStart : scope.archiveEnd;
    return Place(edge, edge + scope.scaleDays);
  }

  const int64_t dayStart = korvane::DayToFileTime(target);
  int64_t t = direction < 0 ? dayStart + kLastSecondOfDay : dayStart;
  if (korvane::FileTimeToDay(origin_) == target) {
    t = origin_;
    if (direction < 0 && IsMidnight(origin_)) t = origin_ + kLastSecondOfDay;
  }
  origin_ = t;
  std::vector<TSearchServer> request;
  request.reserve(servers_.size());
  for (const Server& server : servers_) request.push_back({server.name, server.channels});
  // The marks are set before the request: an answer may arrive while it is made.
  const uint64_t generation = generation_;
  std::vector<size_t> unasked;
  const int32_t result = catalogue_.RequestSearch(request, direction, korvane::FileTimeToDateTime(t), unasked);
  // Answers taken meanwhile may have ended this search or started another.
  if (generation != generation_) return {TSearchStep::kRequested};
  if (result < 0) {
    // The servers stay marked as waiting; answers that still come are taken.
    refused_ = true;
    return {TSearchStep::kFailed};
  }
  if (unasked.empty()) return {TSearchStep::kRequested};
  // A server that cannot be asked found nothing, as its answer would have said.
  for (const size_t place : unasked) {
    if (place < servers_.size()) servers_[place].answered = true;
  }
  const TSearchStep step = AfterAnswer(scope);
  return step.kind == TSearchStep::kWaiting ? TSearchStep{TSearchStep::kRequested} : step;
}

TSearchStep TArchiveSearch::Answer(std::string_view server, const korvane::TSearchResult* result,
                                   const TSearchScope& scope) {
  if (direction_ == 0 || result == nullptr) return {};
  if (result->origin != origin_ || result->direction != direction_) return {};
  const auto entry =
      std::find_if(servers_.begin(), servers_.end(), [&](const Server& s) { return platform::SameTextIgnoreCase(s.name, server); });
  if (entry == servers_.end() || entry->answered) return {};
  if (result->start != 0) {
    const bool better = bestHit_ == 0 || (direction_ > 0 && result->start < bestHit_) ||
                        (direction_ < 0 && result->start > bestHit_);
    if (better) {
      bestHit_ = result->start;
      bestHitDuration_ = static_cast<int32_t>(
          std::min<uint32_t>(result->duration, static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
    }
  }
  entry->answered = true;
  return AfterAnswer(scope);
}

TSearchStep TArchiveSearch::GiveUp(const TSearchScope& scope) {
  if (direction_ == 0) return {};
  for (Server& server : servers_) server.answered = true;
  return Finish(scope);
}

TSearchStep TArchiveSearch::AfterAnswer(const TSearchScope& scope) {
  if (std::any_of(servers_.begin(), servers_.end(), [](const Server& s) { return !s.answered; })) {
    return {TSearchStep::kWaiting};
  }
  return Finish(scope);
}

TSearchStep TArchiveSearch::Finish(const TSearchScope& scope) {
  TDateTime t = 0;
  if (bestHit_ != 0) {
    t = korvane::FileTimeToDateTime(bestHit_);
    // Backward, the window ends where the hit ends.
    if (direction_ < 0) t += (bestHitDuration_ == 0 ? kNoDurationSeconds : bestHitDuration_) / kSecondsPerDay;
  } else {
    const uint32_t day = korvane::FileTimeToDay(origin_);
    if (direction_ < 0) {
      // On from the day before's last second: a channel that starts during
      // that day, the archive's first one among them, is searched as well.
      const TDateTime next = korvane::FileTimeToDateTime(korvane::DayToFileTime(day - 1) + kLastSecondOfDay);
      if (scope.archiveStart <= next) return Search(-1, next, scope);
      t = scope.archiveStart;
    } else {
      const TDateTime next = korvane::FileTimeToDateTime(korvane::DayToFileTime(day + 1));
      if (next < scope.archiveEnd) return Search(1, next, scope);
      t = scope.archiveEnd;
    }
  }
  if (direction_ < 0) {
    if (t - scope.scaleDays >= scope.archiveStart) return Place(t - scope.scaleDays, t);
    return Place(scope.archiveStart, scope.archiveStart + scope.scaleDays);
  }
  if (t <= scope.archiveEnd) return Place(t, t + scope.scaleDays);
  return Place(scope.archiveEnd, scope.archiveEnd + scope.scaleDays);
}

TSearchStep TArchiveSearch::Place(TDateTime start, TDateTime end) {
  Reset();
  return {TSearchStep::kPlaced, start, end};
}

void TArchiveSearch::Reset() {
  ++generation_;
  direction_ = 0;
  servers_.clear();
  refused_ = false;
}

std::vector<std::string> TArchiveSearch::WaitingServers() const {
  std::vector<std::string> waiting;
  for (const Server& server : servers_) {
    if (!server.answered) waiting.push_back(server.name);
  }
  return waiting;
}

}  // namespace veltro
