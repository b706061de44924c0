// The backward and forward search over a scripted catalogue: which day and
// servers are asked, which answers count, and where the window goes.
#include "veltro/archive_search.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

using namespace veltro;

namespace {

constexpr TDateTime kDay0 = 45365.0;  // 2024-03-14 00:00
constexpr double kHour = 1.0 / 24;
constexpr double kSecond = 1.0 / 86400;
constexpr double kTolerance = 0.001 * kSecond;

uint32_t DayOf(TDateTime t) { return korvane::FileTimeToDay(korvane::DateTimeToFileTime(t)); }
int64_t FileTime(TDateTime t) { return korvane::DateTimeToFileTime(t); }

struct ChannelRecord {
  int64_t first = 0;
  int64_t last = 0;
  std::vector<uint32_t> days;
};

struct SentRequest {
  std::vector<TSearchServer> servers;
  int32_t direction = 0;
  TDateTime origin = 0;
};

class FakeCatalogue : public ISearchCatalogue {
 public:
  int32_t ChannelDays(const std::string& server, int32_t channelIndex, int64_t& first, int64_t& last,
                      std::vector<uint32_t>& days) override {
    const auto found = channels.find({server, channelIndex});
    if (found == channels.end()) return -1;
    first = found->second.first;
    last = found->second.last;
    days = found->second.days;
    return 1;
  }
  int32_t RequestSearch(const std::vector<TSearchServer>& request, int32_t direction, TDateTime origin,
                        std::vector<size_t>& unasked) override {
    requests.push_back({request, direction, origin});
    for (size_t place = 0; place < request.size(); ++place) {
      if (unaskable.count(request[place].serverName) != 0) unasked.push_back(place);
    }
    return requestResult;
  }

  std::map<std::pair<std::string, int32_t>, ChannelRecord> channels;
  std::vector<SentRequest> requests;
  int32_t requestResult = 1;
  // Servers the catalogue cannot ask: it reports them unasked.
  std::set<std::string> unaskable;
};

// Two servers over four days: S1 channel 1 records on days 0, 1 and 3 (not
// on day 2), S2 channel 5 on days 1 and 3. The archive runs from day 0 01:00
// to day 3 20:00; the window is an hour long.
class ArchiveSearchTest : public ::testing::Test {
 protected:
  ArchiveSearchTest() {
    catalogue_.channels[{"S1", 1}] = {FileTime(kDay0 + kHour), FileTime(kDay0 + 3 + 20 * kHour),
                                      {DayOf(kDay0), DayOf(kDay0 + 1), DayOf(kDay0 + 3)}};
    catalogue_.channels[{"S2", 5}] = {FileTime(kDay0 + 1 + 2 * kHour), FileTime(kDay0 + 3 + 18 * kHour),
                                      {DayOf(kDay0 + 1), DayOf(kDay0 + 3)}};
    scope_.choices = {{"S1", {1}}, {"S2", {5}}};
    scope_.archiveStart = kDay0 + kHour;
    scope_.archiveEnd = kDay0 + 3 + 20 * kHour;
    scope_.scaleDays = kHour;
  }

  // The server's answer to the last request, as the catalogue sends it.
  korvane::TSearchResult Result(TDateTime hit, uint32_t duration = 0) const {
    const SentRequest& last = catalogue_.requests.back();
    korvane::TSearchResult result;
    result.direction = last.direction;
    result.origin = FileTime(last.origin);
    result.start = hit == 0 ? 0 : FileTime(hit);
    result.duration = duration;
    return result;
  }

  // Every asked server answers with its hit (0 for none); the last step.
  TSearchStep AnswerAll(const std::map<std::string, TDateTime>& hits, uint32_t duration = 0) {
    TSearchStep step;
    for (const TSearchServer& server : catalogue_.requests.back().servers) {
      const auto hit = hits.find(server.serverName);
      const korvane::TSearchResult result = Result(hit == hits.end() ? 0 : hit->second, duration);
      step = search_.Answer(server.serverName, &result, scope_);
    }
    return step;
  }

  FakeCatalogue catalogue_;
  TSearchScope scope_;
  TArchiveSearch search_{catalogue_};
};

TEST_F(ArchiveSearchTest, TheAnswersPlaceTheWindowAtTheBestHitOrTheArchivesEdge) {
  struct Case {
    const char* what;
    int32_t direction;
    TDateTime rangeStart;                // the window before the search, an hour long
    std::map<std::string, TDateTime> hits;  // per server; none: no hit
    uint32_t duration;
    TDateTime placedStart;
    TDateTime placedEnd;
  };
  const TDateTime d1 = kDay0 + 1;
  const TDateTime d3 = kDay0 + 3;
  const Case cases[] = {
      {"backward, a hit of 120 s: the window ends where it ends", -1, d1 + 12 * kHour, {{"S1", d1 + 10 * kHour}}, 120,
       d1 + 10 * kHour + 120 * kSecond - kHour, d1 + 10 * kHour + 120 * kSecond},
      {"backward, a hit without duration counts 10 s", -1, d1 + 12 * kHour, {{"S1", d1 + 10 * kHour}}, 0,
       d1 + 10 * kHour + 10 * kSecond - kHour, d1 + 10 * kHour + 10 * kSecond},
      {"backward, the later of two servers' hits", -1, d1 + 12 * kHour,
       {{"S1", d1 + 10 * kHour}, {"S2", d1 + 11 * kHour}}, 60, d1 + 11 * kHour + 60 * kSecond - kHour,
       d1 + 11 * kHour + 60 * kSecond},
      {"forward, the earlier of two servers' hits", 1, d1 + 12 * kHour,
       {{"S1", d1 + 15 * kHour}, {"S2", d1 + 14 * kHour}}, 60, d1 + 14 * kHour, d1 + 15 * kHour},
      {"backward, a hit too near the archive's start", -1, kDay0 + 2 * kHour, {{"S1", kDay0 + 70.0 / 1440}}, 30,
       kDay0 + kHour, kDay0 + 2 * kHour},
      {"backward, nothing earlier: the archive's start", -1, kDay0 + 2 * kHour, {}, 0, kDay0 + kHour,
       kDay0 + 2 * kHour},
      {"forward, nothing later: the archive's end", 1, d3 + 10 * kHour, {}, 0, d3 + 20 * kHour, d3 + 21 * kHour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    search_.Reset();
    catalogue_.requests.clear();
    const TSearchStep started = c.direction < 0 ? search_.FindBack(c.rangeStart, scope_)
                                                : search_.FindForward(c.rangeStart, c.rangeStart + kHour, scope_);
    ASSERT_EQ(started.kind, TSearchStep::kRequested);
    const TSearchStep placed = AnswerAll(c.hits, c.duration);
    ASSERT_EQ(placed.kind, TSearchStep::kPlaced);
    EXPECT_NEAR(placed.rangeStart, c.placedStart, kTolerance);
    EXPECT_NEAR(placed.rangeEnd, c.placedEnd, kTolerance);
    EXPECT_EQ(search_.Direction(), 0);
    EXPECT_EQ(catalogue_.requests.size(), 1u);
  }
}

TEST_F(ArchiveSearchTest, TheRequestAsksTheServersRecordingOnTheNearestDayFromItsOrigin) {
  struct Case {
    const char* what;
    int32_t direction;
    TDateTime origin;
    std::vector<std::string> servers;
    TDateTime requestedOrigin;
  };
  const Case cases[] = {
      {"backward on a recorded day: from the origin itself", -1, kDay0 + 1 + 12 * kHour, {"S1", "S2"},
       kDay0 + 1 + 12 * kHour},
      {"backward from an unrecorded day: the last second of the day before", -1, kDay0 + 2 + 12 * kHour,
       {"S1", "S2"}, kDay0 + 2 - kSecond},
      {"backward from a midnight: that day's last second", -1, kDay0 + 1, {"S1", "S2"}, kDay0 + 2 - kSecond},
      {"backward before the second server's start", -1, kDay0 + 20 * kHour, {"S1"}, kDay0 + 20 * kHour},
      {"forward from an unrecorded day: the next day's midnight", 1, kDay0 + 2 + 12 * kHour, {"S1", "S2"},
       kDay0 + 3},
      {"forward on a day only the first server recorded", 1, kDay0 + 12 * kHour, {"S1"}, kDay0 + 12 * kHour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    catalogue_.requests.clear();
    ASSERT_EQ(search_.Search(c.direction, c.origin, scope_).kind, TSearchStep::kRequested);
    ASSERT_EQ(catalogue_.requests.size(), 1u);
    const SentRequest& sent = catalogue_.requests[0];
    EXPECT_EQ(sent.direction, c.direction);
    EXPECT_NEAR(sent.origin, c.requestedOrigin, kTolerance);
    EXPECT_EQ(search_.Origin(), FileTime(sent.origin));
    std::vector<std::string> names;
    for (const TSearchServer& server : sent.servers) names.push_back(server.serverName);
    EXPECT_EQ(names, c.servers);
    EXPECT_EQ(search_.WaitingServers(), c.servers);
  }
}

TEST_F(ArchiveSearchTest, FindBackStartsJustBeforeTheWindowAndTwoSecondsBeforeAMidnight) {
  ASSERT_EQ(search_.FindBack(kDay0 + 1 + 12 * kHour, scope_).kind, TSearchStep::kRequested);
  EXPECT_NEAR(catalogue_.requests.back().origin, kDay0 + 1 + 12 * kHour - kSecond, kTolerance);
  search_.Reset();
  ASSERT_EQ(search_.FindBack(kDay0 + 2, scope_).kind, TSearchStep::kRequested);
  EXPECT_NEAR(catalogue_.requests.back().origin, kDay0 + 2 - 2 * kSecond, kTolerance);
}

TEST_F(ArchiveSearchTest, ADayWithoutHitsIsFollowedByTheNextRecordedDayUntilAHit) {
  // Backward from day 3: no hit there; day 2 recorded nothing, so day 1 from its last second.
  ASSERT_EQ(search_.FindBack(kDay0 + 3 + 2 * kHour, scope_).kind, TSearchStep::kRequested);
  EXPECT_EQ(AnswerAll({}).kind, TSearchStep::kRequested);
  ASSERT_EQ(catalogue_.requests.size(), 2u);
  EXPECT_EQ(catalogue_.requests[1].direction, -1);
  EXPECT_NEAR(catalogue_.requests[1].origin, kDay0 + 2 - kSecond, kTolerance);
  const TSearchStep placed = AnswerAll({{"S2", kDay0 + 1 + 22 * kHour}}, 300);
  ASSERT_EQ(placed.kind, TSearchStep::kPlaced);
  EXPECT_NEAR(placed.rangeEnd, kDay0 + 1 + 22 * kHour + 300 * kSecond, kTolerance);

  // Backward from day 1 before its recordings: on to the archive's first
  // day, which starts after its midnight, from that day's last second.
  ASSERT_EQ(search_.FindBack(kDay0 + 1 + 0.5 * kHour, scope_).kind, TSearchStep::kRequested);
  EXPECT_EQ(AnswerAll({}).kind, TSearchStep::kRequested);
  EXPECT_NEAR(catalogue_.requests.back().origin, kDay0 + 1 - kSecond, kTolerance);
  EXPECT_EQ(catalogue_.requests.back().servers.size(), 1u);
  const TSearchStep firstDay = AnswerAll({{"S1", kDay0 + 20 * kHour}}, 600);
  ASSERT_EQ(firstDay.kind, TSearchStep::kPlaced);
  EXPECT_NEAR(firstDay.rangeEnd, kDay0 + 20 * kHour + 600 * kSecond, kTolerance);

  // Forward from day 1's end: on to day 3 from its midnight.
  ASSERT_EQ(search_.FindForward(kDay0 + 1 + 22 * kHour, kDay0 + 1 + 23 * kHour, scope_).kind,
            TSearchStep::kRequested);
  EXPECT_EQ(AnswerAll({}).kind, TSearchStep::kRequested);
  EXPECT_EQ(catalogue_.requests.back().direction, 1);
  EXPECT_NEAR(catalogue_.requests.back().origin, kDay0 + 3, kTolerance);
  // Nothing on the last day either: the archive's end.
  const TSearchStep end = AnswerAll({});
  ASSERT_EQ(end.kind, TSearchStep::kPlaced);
  EXPECT_NEAR(end.rangeStart, scope_.archiveEnd, kTolerance);
}

TEST_F(ArchiveSearchTest, StaleAndUnexpectedAnswersAreIgnored) {
  ASSERT_EQ(search_.FindBack(kDay0 + 1 + 12 * kHour, scope_).kind, TSearchStep::kRequested);
  const korvane::TSearchResult fresh = Result(kDay0 + 1 + 11 * kHour, 60);
  struct Case {
    const char* what;
    std::string server;
    korvane::TSearchResult result;
  };
  korvane::TSearchResult older = fresh;
  older.origin -= 10'000'000;
  korvane::TSearchResult otherWay = fresh;
  otherWay.direction = 1;
  const Case cases[] = {
      {"an older origin", "S1", older},
      {"the other direction", "S1", otherWay},
      {"a server not asked", "S9", fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(search_.Answer(c.server, &c.result, scope_).kind, TSearchStep::kNothing);
    EXPECT_EQ(search_.BestHit(), 0);
    EXPECT_EQ(search_.WaitingServers(), (std::vector<std::string>{"S1", "S2"}));
  }
  EXPECT_EQ(search_.Answer("S1", nullptr, scope_).kind, TSearchStep::kNothing) << "no record";

  // The server's name in any case; a second answer of it counts no more.
  EXPECT_EQ(search_.Answer("s1", &fresh, scope_).kind, TSearchStep::kWaiting);
  EXPECT_EQ(search_.BestHit(), fresh.start);
  const korvane::TSearchResult again = Result(kDay0 + 1 + 11.5 * kHour, 60);
  EXPECT_EQ(search_.Answer("S1", &again, scope_).kind, TSearchStep::kNothing);
  EXPECT_EQ(search_.BestHit(), fresh.start);

  // A fragment request puts the search back to idle: its last answer is ignored.
  search_.Reset();
  const korvane::TSearchResult late = Result(0);
  EXPECT_EQ(search_.Answer("S2", &late, scope_).kind, TSearchStep::kNothing);
  EXPECT_EQ(search_.Direction(), 0);
}

TEST_F(ArchiveSearchTest, ASearchRunningOneWayBlocksOnlyThatWay) {
  struct Case {
    const char* what;
    TSearchStep (*start)(TArchiveSearch&, const TSearchScope&, TDateTime rangeStart);
    TDateTime rangeStart;
    size_t requests;  // made in all
  };
  const auto back = [](TArchiveSearch& search, const TSearchScope& scope, TDateTime start) {
    return search.FindBack(start, scope);
  };
  const auto forward = [](TArchiveSearch& search, const TSearchScope& scope, TDateTime start) {
    return search.FindForward(start, start + kHour, scope);
  };
  const Case cases[] = {
      {"backward", back, kDay0 + 1 + 12 * kHour, 1},
      {"backward again: nothing", back, kDay0 + 1 + 12 * kHour, 1},
      {"forward takes over", forward, kDay0 + 1 + 12 * kHour, 2},
      {"forward again: nothing", forward, kDay0 + 1 + 12 * kHour, 2},
      {"backward from the archive's start: nothing", back, kDay0 + kHour, 2},
      {"backward takes over", back, kDay0 + 1 + 12 * kHour, 3},
      {"forward from the archive's end: nothing", forward, kDay0 + 3 + 20 * kHour, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.start(search_, scope_, c.rangeStart);
    EXPECT_EQ(catalogue_.requests.size(), c.requests);
  }
}

TEST_F(ArchiveSearchTest, ARefusedRequestMayBeRepeatedAndItsLateAnswersStillCount) {
  catalogue_.requestResult = -1;
  EXPECT_EQ(search_.FindBack(kDay0 + 1 + 12 * kHour, scope_).kind, TSearchStep::kFailed);
  EXPECT_EQ(search_.Direction(), -1) << "still requested";
  catalogue_.requestResult = 1;
  EXPECT_EQ(search_.FindBack(kDay0 + 1 + 12 * kHour, scope_).kind, TSearchStep::kRequested);
  EXPECT_EQ(catalogue_.requests.size(), 2u);
  EXPECT_EQ(AnswerAll({{"S1", kDay0 + 1 + 11 * kHour}}).kind, TSearchStep::kPlaced);
}

TEST_F(ArchiveSearchTest, AServerThatCannotBeAskedOrHasNotAnsweredInTimeFoundNothing) {
  struct Case {
    const char* what;
    std::set<std::string> unaskable;
    std::map<std::string, TDateTime> hits;  // the answers that come, per server
    bool giveUp;                            // then the time-out passes
    TSearchStep::Kind kind;
    TDateTime placedEnd;  // when placed
    size_t requests;
  };
  const TDateTime d1 = kDay0 + 1;
  const Case cases[] = {
      {"one server cannot be asked: the other's hit", {"S1"}, {{"S2", d1 + 10 * kHour}}, false, TSearchStep::kPlaced,
       d1 + 10 * kHour + 10 * kSecond, 1},
      {"no server can be asked: on to the archive's start at once", {"S1", "S2"}, {}, false, TSearchStep::kPlaced,
       kDay0 + 2 * kHour, 2},
      {"one server silent until the time-out: the other's hit", {}, {{"S1", d1 + 9 * kHour}}, true,
       TSearchStep::kPlaced, d1 + 9 * kHour + 10 * kSecond, 1},
      {"both silent until the time-out: the day before is asked", {}, {}, true, TSearchStep::kRequested, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    search_.Reset();
    catalogue_.requests.clear();
    catalogue_.unaskable = c.unaskable;
    TSearchStep step = search_.FindBack(d1 + 12 * kHour, scope_);
    for (const auto& [server, hit] : c.hits) {
      const korvane::TSearchResult result = Result(hit);
      step = search_.Answer(server, &result, scope_);
    }
    if (c.giveUp) {
      EXPECT_NE(step.kind, TSearchStep::kPlaced) << "still waiting";
      step = search_.GiveUp(scope_);
    }
    ASSERT_EQ(step.kind, c.kind);
    if (c.kind == TSearchStep::kPlaced) {
      EXPECT_NEAR(step.rangeEnd, c.placedEnd, kTolerance);
    }
    EXPECT_EQ(catalogue_.requests.size(), c.requests);
  }
  catalogue_.unaskable.clear();
  search_.Reset();
  EXPECT_EQ(search_.GiveUp(scope_).kind, TSearchStep::kNothing) << "idle";
}

TEST_F(ArchiveSearchTest, ChannelsTheCatalogueCannotDescribeOrThatLieBeyondTheOriginAreLeftOut) {
  // No channels at all: idle, nothing asked.
  TSearchScope none = scope_;
  none.choices = {{"S1", {}}};
  EXPECT_EQ(search_.Search(-1, kDay0 + 1, none).kind, TSearchStep::kNothing);
  EXPECT_EQ(search_.Direction(), 0);
  EXPECT_TRUE(catalogue_.requests.empty());

  // An unknown channel and an empty day list are skipped.
  catalogue_.channels[{"S3", 2}] = {FileTime(kDay0), FileTime(kDay0 + 3), {}};
  scope_.choices.push_back({"S3", {2, 7}});
  ASSERT_EQ(search_.Search(-1, kDay0 + 1 + 12 * kHour, scope_).kind, TSearchStep::kRequested);
  EXPECT_EQ(catalogue_.requests.back().servers.size(), 2u);

  // Backward from before every channel's start: straight to the archive's start, nothing asked.
  catalogue_.requests.clear();
  const TSearchStep placed = search_.Search(-1, kDay0 + 0.5 * kHour, scope_);
  EXPECT_EQ(placed.kind, TSearchStep::kPlaced);
  EXPECT_NEAR(placed.rangeStart, scope_.archiveStart, kTolerance);
  EXPECT_TRUE(catalogue_.requests.empty());
}

}  // namespace
