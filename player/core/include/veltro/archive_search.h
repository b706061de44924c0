// The backward and forward search for recorded fragments: which day and
// which servers to ask, which answers count, the best hit over all servers,
// and where the diagram window goes once every server has answered. A day
// without a hit is followed by the day before or after, up to the archive's
// edge.
//
// No GUI: the main window hands in what it knows (the checked channels, the
// archive's range, the window's length) and places the window the returned
// step names. REQUIRES: external synchronization (the GUI thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/arhive.h"
#include "common/date_time.h"

namespace veltro {

// A server and the channels a search covers on it.
struct TSearchServer {
  std::string serverName;
  std::vector<int32_t> channels;
};

// What the search asks of the archive catalogue.
class ISearchCatalogue {
 public:
  virtual ~ISearchCatalogue() = default;
  // The channel's first and last FILETIME and its ascending day numbers
  // (FileTimeToDay); negative when the catalogue does not know the channel.
  virtual int32_t ChannelDays(const std::string& server, int32_t channelIndex, int64_t& first, int64_t& last,
                              std::vector<uint32_t>& days) = 0;
  // Each listed server answers later with one result, except those the
  // catalogue cannot ask (it has no such server, or the server knows none
  // of the channels): their places in request go to unasked, and nothing
  // will come from them. Negative when the request failed.
  virtual int32_t RequestSearch(const std::vector<TSearchServer>& request, int32_t direction, TDateTime origin,
                                std::vector<size_t>& unasked) = 0;
};

// What the window knows at the moment of a search step.
struct TSearchScope {
  std::vector<TSearchServer> choices;  // the checked channels per server
  TDateTime archiveStart = 0;
  TDateTime archiveEnd = 0;
  double scaleDays = 0;  // the diagram window's length
};

struct TSearchStep {
  enum Kind {
    kNothing,    // nothing changed: a guard held, an answer was ignored, or no channels
    kRequested,  // a request is out; the servers' answers follow
    kWaiting,    // an answer was taken; other servers have yet to answer
    kPlaced,     // the search ended: the diagram window is rangeStart..rangeEnd
    kFailed,     // the catalogue refused the request
  };
  Kind kind = kNothing;
  TDateTime rangeStart = 0;
  TDateTime rangeEnd = 0;
};

class TArchiveSearch {
 public:
  // A hit without a recorded duration counts as this long.
  static constexpr int32_t kNoDurationSeconds = 10;

  explicit TArchiveSearch(ISearchCatalogue& catalogue) : catalogue_(catalogue) {}
  TArchiveSearch(const TArchiveSearch&) = delete;
  TArchiveSearch& operator=(const TArchiveSearch&) = delete;

  // The search backward from just before the window's start; nothing while
  // one runs backward already or when the archive starts no earlier.
  TSearchStep FindBack(TDateTime rangeStart, const TSearchScope& scope);
  // The search forward from the window's end; nothing while one runs
  // forward already or when the window starts at or after the archive's end.
  TSearchStep FindForward(TDateTime rangeStart, TDateTime rangeEnd, const TSearchScope& scope);
  // Starts a search in direction -1 or +1 from origin; any earlier one is dropped.
  TSearchStep Search(int32_t direction, TDateTime origin, const TSearchScope& scope);
  // One server's answer. Answers of an older request, of a server not asked
  // or asked and answered already, and any while idle are ignored. result
  // may be null (nothing then).
  TSearchStep Answer(std::string_view server, const korvane::TSearchResult* result, const TSearchScope& scope);
  // The servers still waiting are taken to have found nothing, as when an
  // answer is not to come any more: the catalogue's time-out has passed.
  // Nothing while idle.
  TSearchStep GiveUp(const TSearchScope& scope);
  // Back to idle: answers still on their way are ignored.
  void Reset();

  int32_t Direction() const { return direction_; }
  // FILETIME of the pending request.
  int64_t Origin() const { return origin_; }
  int64_t BestHit() const { return bestHit_; }
  int32_t BestHitDuration() const { return bestHitDuration_; }
  // The asked servers that have not answered yet.
  std::vector<std::string> WaitingServers() const;

 private:
  struct Server {
    std::string name;
    std::vector<int32_t> channels;
    bool answered = false;
  };

  // Every server answered: the window at the best hit, or the next day's request.
  TSearchStep Finish(const TSearchScope& scope);
  // The step after an answer, or after servers were taken as having found nothing.
  TSearchStep AfterAnswer(const TSearchScope& scope);
  TSearchStep Place(TDateTime start, TDateTime end);

  ISearchCatalogue& catalogue_;
  int32_t direction_ = 0;
  std::vector<Server> servers_;
  int64_t origin_ = 0;
  int64_t bestHit_ = 0;
  int32_t bestHitDuration_ = 0;
  // The pending request was refused: a new search the same way may start.
  bool refused_ = false;
  // Counts the searches started and dropped: a request's caller tells by it
  // whether the search it asked for is still the one pending.
  uint64_t generation_ = 0;
};

}  // namespace veltro
