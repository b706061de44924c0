// Deleting fragments: the candidates the cleaner is given, what its reports
// remove, and the delete queue with its retry budget.
#include <gtest/gtest.h>

#include "catalogue/fragment_names.h"
#include "diag_recorder.h"
#include "fragment_fixture.h"

using namespace korvane;

namespace {

// Adds two ways to ask for a candidate, both requiring the call to succeed. Next() may answer from
// the channels or from the delete queue, OldestOfChannels() from the channels alone.
class DeleteTest : public FragmentTest {
 protected:
  TDeleteCandidate Next() {
    TDeleteCandidate candidate;
    EXPECT_EQ(db.NextDeleteCandidate(candidate), 0);
    return candidate;
  }
  TDeleteCandidate OldestOfChannels() {
    TDeleteCandidate candidate;
    EXPECT_EQ(db.OldestChannelFragment(candidate), 0);
    return candidate;
  }
};

// Builds a channel with one fragment per size, all on kDay, at seconds 1, 2, 3 and so on with
// matching ordinals. {100, 0} gives two fragments and one day record at second 2 with count 2. The
// list must not be empty, or the day record would count no fragment.
ChannelTables Sized(const std::vector<uint32_t>& sizes) {
  ChannelTables tables;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto n = static_cast<uint16_t>(i + 1);
    tables.fragments.push_back(Fragment(At(kDay, n), n, 0, sizes[i]));
  }
  tables.days.push_back(DayRecord(At(kDay, static_cast<uint32_t>(sizes.size())), static_cast<uint16_t>(sizes.size())));
  tables.paths.push_back(PathRecord(0, "\\KORVANE\\"));
  return tables;
}

// The newest fragment may still be written, whatever its size says.
TEST_F(DeleteTest, AChannelsNewestFragmentIsNeverACandidate) {
  const struct {
    std::vector<uint32_t> sizes;
    size_t candidates;
  } cases[] = {
      {{0}, 0},
      {{100}, 0},
      {{100, 0}, 1},
      {{100, 100, 0}, 2},
      {{100, 100, 100}, 2},
      {std::vector<uint32_t>(12, 50), 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizes.size());
    OpenWith({{5, Sized(c.sizes)}});
    // Draining removes the records as well as listing them, so afterwards the file holds just the
    // newest fragment.
    const auto taken = DrainCandidates();
    EXPECT_EQ(taken.size(), c.candidates);
    for (size_t i = 0; i < taken.size(); ++i) {
      EXPECT_EQ(taken[i].kind, kChannelOldest);
      EXPECT_EQ(taken[i].channel, 5);
      EXPECT_EQ(taken[i].time, At(kDay, static_cast<uint32_t>(i + 1)));
      EXPECT_EQ(taken[i].path, "\\KORVANE\\");
      EXPECT_EQ(taken[i].sizeKb, c.sizes[i]);
    }
    const ChannelTables stored = CloseAndRead({5}).channels[5];
    ASSERT_EQ(stored.fragments.size(), 1u);
    EXPECT_EQ(stored.fragments[0].time, At(kDay, static_cast<uint32_t>(c.sizes.size())));
    // With twelve fragments the newest starts as ordinal 12. Once the eleven before it are gone,
    // its day counts 1 and its ordinal must have come down to 1 too, because the two have to
    // agree.
    EXPECT_EQ(stored.fragments[0].ordinal, 1) << "the newest fragment's ordinal follows its day's count";
    ASSERT_EQ(stored.days.size(), 1u);
    EXPECT_EQ(stored.days[0].count, 1);
  }
}

// Channel 30 has seconds 10 to 40 and channel 2 has 15 to 45, in steps of ten, so a merge by time
// has to alternate between them, whatever their numbers. The newest of each, 40 and 45, are left
// out, which leaves six.
TEST_F(DeleteTest, CandidatesOfAllChannelsComeOldestFirst) {
  ChannelTables a, b;
  for (uint16_t i = 1; i <= 4; ++i) a.fragments.push_back(Fragment(At(kDay, 10u * i), i));
  for (uint16_t i = 1; i <= 4; ++i) b.fragments.push_back(Fragment(At(kDay, 10u * i + 5), i));
  a.days = {DayRecord(At(kDay, 40), 4)};
  b.days = {DayRecord(At(kDay, 45), 4)};
  a.paths = b.paths = {PathRecord(0, "\\KORVANE\\")};
  OpenWith({{30, a}, {2, b}});
  std::vector<ArcTime> times;
  for (const auto& candidate : DrainCandidates()) times.push_back(candidate.time);
  EXPECT_EQ(times, (std::vector<ArcTime>{At(kDay, 10), At(kDay, 15), At(kDay, 20), At(kDay, 25), At(kDay, 30),
                                         At(kDay, 35)}));
}

// Two fragments of one time under two archive paths: the one stored first is
// the channel's oldest record, so its file must be the first one deleted.
TEST_F(DeleteTest, EqualTimesKeepTheirTableOrderAmongTheCandidates) {
  ChannelTables earlier, equal;
  earlier.fragments = {Fragment(At(kDay, 10), 1), Fragment(At(kDay, 50), 2), Fragment(At(kDay, 90), 3)};
  earlier.days = {DayRecord(At(kDay, 90), 3)};
  earlier.paths = {PathRecord(0, "\\KORVANE\\")};
  equal.fragments = {Fragment(At(kDay, 10), 1, 0), Fragment(At(kDay, 10), 2, 1), Fragment(At(kDay, 90), 3, 1)};
  equal.days = {DayRecord(At(kDay, 90), 3)};
  equal.paths = {PathRecord(0, "\\FIRST\\"), PathRecord(1, "\\SECOND\\")};
  OpenWith({{1, earlier}, {2, equal}});

  std::vector<std::string> paths;
  for (const auto& candidate : DrainCandidates()) {
    // Channel 1 also offers a fragment at second 10. Its place among the equal times is not
    // tested; what matters is the order within channel 2.
    if (candidate.channel == 2) paths.push_back(candidate.path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"\\FIRST\\", "\\SECOND\\"}));
  const ChannelTables stored = CloseAndRead({2}).channels[2];
  ASSERT_EQ(stored.fragments.size(), 1u);
  EXPECT_EQ(stored.fragments[0].time, At(kDay, 90));
}

// The push-out takes the channel's first candidate's record to the queue.
TEST_F(DeleteTest, APushOutLeavesNoCandidateForTheRecordItMoved) {
  // Five records in a table for 14 leave nine free, few enough for the next Add to push the oldest
  // out to the queue.
  wrapped_engine::Changes().capacity[ArhivTableOf(3)] = 14;
  OpenWith({{3, OneDay(kDay, 5)}});
  TDeleteCandidate candidate = OldestOfChannels();
  ASSERT_EQ(candidate.kind, kChannelOldest);
  ASSERT_EQ(candidate.time, At(kDay, 1));

  ASSERT_EQ(Add(3, At(kDay, 100)), 0);
  // The candidate found before the Add named second 1. That record has since moved, so the answer
  // must be worked out afresh; keeping the old one would have the file deleted twice, once through
  // the channel and once through the queue.
  candidate = OldestOfChannels();
  EXPECT_EQ(candidate.kind, kChannelOldest);
  EXPECT_EQ(candidate.time, At(kDay, 2)) << "the moved record's file is the queue's to delete";
  ASSERT_EQ(db.RemoveDeleted(candidate.kind, candidate.channel, candidate.time), 0);

  const StoredTables stored = CloseAndRead({3});
  ASSERT_EQ(stored.queue.size(), 1u);
  EXPECT_EQ(stored.queue[0].time, At(kDay, 1));
  const auto& fragments = stored.channels.at(3).fragments;
  // Five records, less one pushed out, plus one added, less one removed by the report, leave four.
  ASSERT_EQ(fragments.size(), 4u);
  EXPECT_EQ(fragments[0].time, At(kDay, 3));
}

// A report that names a candidate no longer the channel's oldest record
// removes nothing: the oldest record's file was not the one deleted.
TEST_F(DeleteTest, AReportOnAStaleCandidateRemovesNoOtherRecord) {
  // 0 reports a successful deletion through RemoveDeleted(), 1 a failed one through Requeue().
  // Both must match the time against the channel's oldest record before touching it.
  for (const int32_t report : {0, 1}) {
    SCOPED_TRACE(report);
    OpenWith({{3, OneDay(kDay, 5)}});
    const TDeleteCandidate stale = OldestOfChannels();
    ASSERT_EQ(stale.time, At(kDay, 1));
    int32_t pathIndex = 0;
    ArcTime removed = 0;
    // Removes the record behind the candidate's back, so the report that follows names second 1
    // while the oldest is now second 2.
    ASSERT_EQ(db.DeleteOldest(3, pathIndex, removed), 0);
    ASSERT_EQ(removed, At(kDay, 1));

    int32_t kind = stale.kind;
    std::string path = "D:\\KORVANE\\stale.frg";
    if (report == 0) {
      ASSERT_EQ(db.RemoveDeleted(kind, 3, stale.time), 0);
    } else {
      ASSERT_EQ(db.Requeue(kind, 3, path, stale.time, stale.sizeKb), 0);
      // A stale report still succeeds and leaves the kind as it was, but nothing is queued, since
      // there is no record left to move.
      EXPECT_EQ(kind, kChannelOldest);
    }
    const TDeleteCandidate fresh = OldestOfChannels();
    EXPECT_EQ(fresh.time, At(kDay, 2));
    const StoredTables stored = CloseAndRead({3});
    EXPECT_EQ(stored.channels.at(3).fragments.size(), 4u);
    EXPECT_TRUE(stored.queue.empty());
  }
}

TEST_F(DeleteTest, AFailedDeletionEntersTheQueueWithItsBudgetLoweredByATenthOfTheQueue) {
  const struct {
    int queued;
    // The rows fit 10000 less a tenth of the queue length, rounded down, and at most 9999. A queue
    // of 25 gives 10000 - 2 = 9998 and one of 500 gives 9950, while 0 and 5 both end at 9999.
    uint16_t budget;
  } cases[] = {{0, 9999}, {5, 9999}, {25, 9998}, {500, 9950}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queued);
    std::vector<TDeleteQueueRecord> queue;
    for (int i = 0; i < c.queued; ++i) queue.push_back(Queued(At(kDay - 1, static_cast<uint32_t>(i + 1)), 9));
    OpenWith({{3, OneDay(kDay, 4, 60)}}, queue);
    const TDeleteCandidate candidate = OldestOfChannels();
    ASSERT_EQ(candidate.kind, kChannelOldest);
    int32_t kind = candidate.kind;
    std::string path = "D:\\KORVANE\\events\\x.frg";
    ASSERT_EQ(db.Requeue(kind, candidate.channel, path, candidate.time, candidate.sizeKb), 0);
    EXPECT_EQ(kind, kChannelOldest);
    // The failed record has left the channel's table, so the next candidate is second 2. Otherwise
    // the same undeletable file would be offered again and hold up the channel.
    EXPECT_EQ(OldestOfChannels().time, At(kDay, 2));

    const StoredTables stored = CloseAndRead({3});
    ASSERT_EQ(stored.queue.size(), static_cast<size_t>(c.queued + 1));
    const TDeleteQueueRecord& tail = stored.queue.back();
    EXPECT_EQ(tail.time, At(kDay, 1));
    EXPECT_EQ(tail.channel, 3);
    EXPECT_EQ(tail.pathIndex, 0);
    EXPECT_EQ(tail.sizeKb, 60u);
    EXPECT_EQ(tail.retryBudget, c.budget);
    EXPECT_EQ(stored.channels.at(3).fragments.size(), 3u);
  }
}

// Channel 4 has a single fragment, its newest, which is not a candidate, so the queue gives all
// the answers. The first record goes to the tail with 3 lowered to 2. The second has nothing left
// and is dropped, which kNoCandidate reports. The first then comes round again and is lowered to
// 1.
TEST_F(DeleteTest, AQueuedFragmentTravelsToTheTailUntilItsBudgetIsSpent) {
  ChannelTables channel = OneDay(kDay, 1);
  OpenWith({{4, channel}}, {Queued(At(kDay - 2, 1), 4, 0, 10, 3), Queued(At(kDay - 2, 2), 4, 0, 20, 0)});
  // The cleaner alternates; with one candidate-less channel every answer is the queue's.
  const struct {
    ArcTime time;
    int32_t kindAfter;
  } attempts[] = {{At(kDay - 2, 1), kQueued}, {At(kDay - 2, 2), kNoCandidate}, {At(kDay - 2, 1), kQueued}};
  for (const auto& attempt : attempts) {
    const TDeleteCandidate candidate = Next();
    ASSERT_EQ(candidate.kind, kQueued);
    ASSERT_EQ(candidate.time, attempt.time);
    int32_t kind = candidate.kind;
    std::string path = "D:\\KORVANE\\named.frg";
    ASSERT_EQ(db.Requeue(kind, candidate.channel, path, candidate.time, candidate.sizeKb), 0);
    EXPECT_EQ(kind, attempt.kindAfter);
    // The path passed in is left alone, even when the record is given up, because it already names
    // the file concerned.
    EXPECT_EQ(path, "D:\\KORVANE\\named.frg");
  }
  const StoredTables stored = CloseAndRead({4});
  ASSERT_EQ(stored.queue.size(), 1u);
  EXPECT_EQ(stored.queue[0].retryBudget, 1) << "3, lowered by one at each of two attempts";
}

// Eleven records in a queue for 20 leave little room, so the oldest is dropped to admit the new
// one and the length stays 11. Kind and path are outputs as well as inputs: kNoCandidate says that
// a fragment was given up, and the path now names that fragment's file, not the one passed in.
TEST_F(DeleteTest, ANearlyFullQueueGivesItsOldestUpAndNamesItsFile) {
  wrapped_engine::Changes().capacity[kDeleteQueueTable] = 20;
  std::vector<TDeleteQueueRecord> queue;
  for (uint32_t i = 0; i < 11; ++i) queue.push_back(Queued(At(kDay - 1, 3600 + i), 3));
  OpenWith({{3, OneDay(kDay, 4)}}, queue);
  const TDeleteCandidate candidate = OldestOfChannels();
  int32_t kind = candidate.kind;
  std::string path = "D:\\KORVANE\\events\\mine.frg";
  ASSERT_EQ(db.Requeue(kind, candidate.channel, path, candidate.time, candidate.sizeKb), 0);
  EXPECT_EQ(kind, kNoCandidate);
  EXPECT_EQ(path, "D:\\KORVANE\\" + FragmentRelativeName(At(kDay - 1, 3600), 3));
  const StoredTables stored = CloseAndRead({3});
  ASSERT_EQ(stored.queue.size(), 11u);
  EXPECT_EQ(stored.queue.front().time, At(kDay - 1, 3601));
  EXPECT_EQ(stored.queue.back().time, At(kDay, 1));
}

// A record whose path index names no stored path must never lead to a file
// being deleted: its path is unknown.
TEST_F(DeleteTest, RecordsNamingNoStoredPathAreDroppedWithoutAFileAndReported) {
  DiagRecorder diagnostics;
  ChannelTables channel = OneDay(kDay, 4);
  // Path index 5 has no entry in channel 6. The first queued record fails in the same way, as it
  // belongs to channel 8, which was given no paths. The second queued record is valid and must
  // still come through.
  channel.fragments[1].pathIndex = 5;
  OpenWith({{6, channel}}, {Queued(At(kDay - 1, 1), 8, 2), Queued(At(kDay - 1, 2), 6, 0)});
  std::vector<std::pair<int32_t, ArcTime>> taken;
  for (const auto& candidate : DrainCandidates()) {
    EXPECT_EQ(candidate.path, "\\KORVANE\\");
    taken.emplace_back(candidate.kind, candidate.time);
  }
  // Channel and queue take turns, starting with the channel. The two bad records are passed over
  // within their turn, so the sequence of kinds is undisturbed.
  EXPECT_EQ(taken, (std::vector<std::pair<int32_t, ArcTime>>{
                       {kChannelOldest, At(kDay, 1)}, {kQueued, At(kDay - 1, 2)}, {kChannelOldest, At(kDay, 3)}}));
  const auto candidateLines = diagnostics.linesStartingWith("TKVDataBase:: Delete candidate");
  ASSERT_EQ(candidateLines.size(), 1u);
  // The values name the channel and then the path index that was not found.
  EXPECT_EQ(candidateLines[0].values[0], 6);
  EXPECT_EQ(candidateLines[0].values[1], 5);
  const auto queueLines = diagnostics.linesStartingWith("TKVDataBase:: Queued fragment");
  ASSERT_EQ(queueLines.size(), 1u);
  EXPECT_EQ(queueLines[0].values[0], 8);
  // The unusable records are gone from the file too, so they won't be met and reported again at
  // the next open. The newest fragment remains, as it is not a candidate.
  const StoredTables stored = CloseAndRead({6});
  EXPECT_TRUE(stored.queue.empty());
  ASSERT_EQ(stored.channels.at(6).fragments.size(), 1u);
  EXPECT_EQ(stored.channels.at(6).fragments[0].time, At(kDay, 4));
}

}  // namespace
