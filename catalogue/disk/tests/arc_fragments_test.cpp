// The fragment buffer's exchange, step by step: the GUI side's calls and the
// disk thread's Serve taking turns in one thread.
#include "catalogue/arc_fragments.h"

#include <gtest/gtest.h>

#include "diag_recorder.h"
#include "fragment_fixture.h"

using namespace korvane;

namespace {

class FragmentBufferTest : public FragmentTest {
 protected:
  int64_t Noon(uint32_t day) { return ArcTimeToFileTime(At(day, 43200)); }
  // ReadFragments into a buffer of room records; the times copied go to times.
  int32_t Read(int32_t channel, int32_t& count, int32_t room = TArcFragments::kBufferRecords) {
    std::vector<uint8_t> destination(static_cast<size_t>(room) * TArhivRecord::kSize);
    const int32_t result = buffer.ReadFragments(channel, destination, count);
    for (int32_t i = 0; i < count; ++i) times.push_back(TArhivRecord::Read(destination.data() + 16 * i).time);
    return result;
  }
  // The disk thread's turn: it runs only when the event is set.
  int32_t Serve() {
    if (!buffer.Event().wait(0)) return -100;
    buffer.Event().reset();
    return buffer.Serve();
  }

  TArcFragments buffer{db};
  std::vector<ArcTime> times;
};

ChannelTables DaysOf(const std::vector<std::pair<uint32_t, int>>& days) {
  ChannelTables tables;
  for (const auto& [day, n] : days) {
    for (int i = 1; i <= n; ++i) {
      tables.fragments.push_back(Fragment(At(day, static_cast<uint32_t>(i)), static_cast<uint16_t>(i)));
    }
    tables.days.push_back(DayRecord(At(day, static_cast<uint32_t>(n)), static_cast<uint16_t>(n)));
  }
  tables.paths.push_back(PathRecord(0, "\\KORVANE\\"));
  return tables;
}

TEST_F(FragmentBufferTest, AChannelWithoutRecordsIsAnsweredAtOnceWithoutTheDiskThread) {
  OpenWith();
  std::vector<uint32_t> block{9};
  int32_t count = -1;
  EXPECT_EQ(buffer.GetChannelInfo(4, block, count), 1);
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(count, 0);

  EXPECT_EQ(buffer.RequestDay(4, Noon(kDay)), 1);
  EXPECT_EQ(Read(4, count), 2);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buffer.CloseFrgList(4), 1);
  EXPECT_EQ(buffer.CloseFrgList(4), TArcFragments::kOtherChannel) << "the request has ended";
}

TEST_F(FragmentBufferTest, ADayWithoutFragmentsEndsAtTheFirstServe) {
  OpenWith({{4, DaysOf({{kDay, 3}})}});
  EXPECT_EQ(buffer.RequestDay(4, Noon(kDay + 1)), 1);
  EXPECT_EQ(Serve(), 1);
  int32_t count = -1;
  EXPECT_EQ(Read(4, count), 2);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buffer.CloseFrgList(4), 1);
  EXPECT_EQ(Serve(), -100) << "nothing more was asked";
}

TEST_F(FragmentBufferTest, ADayOverThreeDataPagesComesInThreeBatches) {
  OpenWith({{4, DaysOf({{kDay - 1, 2}, {kDay, 600}})}});
  EXPECT_EQ(buffer.RequestDay(4, Noon(kDay)), 1);
  std::vector<int32_t> results;
  std::vector<int32_t> counts;
  int32_t count = 0;
  results.push_back(Read(4, count));
  counts.push_back(count);
  while (results.back() != 2 && results.size() < 10) {
    ASSERT_EQ(Serve(), 1);
    results.push_back(Read(4, count));
    counts.push_back(count);
  }
  EXPECT_EQ(results, (std::vector<int32_t>{0, 1, 1, 2}));
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1] + counts[2] + counts[3], 600);
  ASSERT_EQ(times.size(), 600u);
  for (uint32_t i = 0; i < 600; ++i) ASSERT_EQ(times[i], At(kDay, i + 1));
  EXPECT_EQ(buffer.CloseFrgList(4), 1);
}

// The day's last batch read in parts: complete only once its last part is taken.
TEST_F(FragmentBufferTest, ASmallDestinationTakesTheLastBatchInPartsBeforeTheDayEnds) {
  OpenWith({{4, DaysOf({{kDay, 150}})}});
  buffer.RequestDay(4, Noon(kDay));
  ASSERT_EQ(Serve(), 1);
  int32_t count = 0;
  EXPECT_EQ(Read(4, count, 100), 1);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(Read(4, count, 100), 2);
  EXPECT_EQ(count, 50);
  EXPECT_EQ(times.size(), 150u);
  EXPECT_EQ(Read(4, count, 0), 2) << "nothing left to copy";
}

TEST_F(FragmentBufferTest, NoRoomForARecordIsACopyFailure) {
  OpenWith({{4, DaysOf({{kDay, 5}})}});
  buffer.RequestDay(4, Noon(kDay));
  ASSERT_EQ(Serve(), 1);
  int32_t count = -1;
  EXPECT_EQ(Read(4, count, 0), TArcFragments::kCopyFailed);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Read(4, count), 2);
  EXPECT_EQ(count, 5);
}

TEST_F(FragmentBufferTest, ChannelInformationIsStartedServedAndCollectedOnce) {
  OpenWith({{5, DaysOf({{kDay, 2}, {kDay + 1, 1}, {kDay + 4, 3}})}, {7, DaysOf({{kDay, 1}})}});
  std::vector<uint32_t> block;
  int32_t count = -1;
  EXPECT_EQ(buffer.GetChannelInfo(7, block, count), 0);
  EXPECT_EQ(buffer.GetChannelInfo(5, block, count), TArcFragments::kOtherChannel);
  EXPECT_EQ(buffer.GetChannelInfo(7, block, count), 0) << "still pending";
  EXPECT_EQ(Serve(), 1);
  EXPECT_EQ(buffer.GetChannelInfo(7, block, count), 1);
  EXPECT_EQ(count, 5);
  ASSERT_EQ(block.size(), 5u);
  EXPECT_EQ(block[0], kDay);

  EXPECT_EQ(buffer.GetChannelInfo(5, block, count), 0);
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(Serve(), 1);
  EXPECT_EQ(buffer.GetChannelInfo(5, block, count), 1);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(std::vector<uint32_t>(block.begin(), block.begin() + 3),
            (std::vector<uint32_t>{kDay, kDay + 1, kDay + 4}));
  EXPECT_EQ(buffer.GetChannelInfo(5, block, count), 0) << "a collected answer starts a new request";
}

TEST_F(FragmentBufferTest, AnUncollectedAnswerGivesWayToTheNextChannelsRequest) {
  OpenWith({{5, DaysOf({{kDay, 2}})}, {7, DaysOf({{kDay, 1}, {kDay + 1, 1}})}});
  std::vector<uint32_t> block;
  int32_t count = -1;
  EXPECT_EQ(buffer.GetChannelInfo(7, block, count), 0);
  EXPECT_EQ(Serve(), 1);
  EXPECT_EQ(buffer.GetChannelInfo(5, block, count), 0);
  EXPECT_EQ(Serve(), 1);
  EXPECT_EQ(buffer.GetChannelInfo(5, block, count), 1);
  EXPECT_EQ(count, 5);
}

// A failed request must not be collected as a channel without records.
TEST_F(FragmentBufferTest, AFailedChannelInformationRequestReachesTheGuiAsAFailure) {
  OpenWith({{5, DaysOf({{kDay, 2}, {kDay + 1, 1}})}});
  wrapped_engine::Changes().readFailures[IndexTableOf(5)] = DB_READ_FAILED;
  std::vector<uint32_t> block;
  int32_t count = -1;
  EXPECT_EQ(buffer.GetChannelInfo(5, block, count), 0);
  EXPECT_EQ(Serve(), DB_READ_FAILED);
  EXPECT_EQ(buffer.GetChannelInfo(5, block, count), kResultRequestFailed);
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(count, 0);

  wrapped_engine::Changes().readFailures.clear();
  EXPECT_EQ(buffer.GetChannelInfo(5, block, count), 0);
  EXPECT_EQ(Serve(), 1);
  EXPECT_EQ(buffer.GetChannelInfo(5, block, count), 1);
  EXPECT_EQ(count, 6);
}

TEST_F(FragmentBufferTest, CallsForAnotherChannelThanTheOpenRequestsAreRefused) {
  OpenWith({{4, DaysOf({{kDay, 5}})}, {6, DaysOf({{kDay, 5}})}});
  buffer.RequestDay(4, Noon(kDay));
  int32_t count = -1;
  EXPECT_EQ(Read(6, count), TArcFragments::kOtherChannel);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buffer.CloseFrgList(6), TArcFragments::kOtherChannel);
  ASSERT_EQ(Serve(), 1);
  EXPECT_EQ(Read(4, count), 2);
  EXPECT_EQ(count, 5);
}

TEST_F(FragmentBufferTest, ACloseBeforeTheDiskThreadTookTheRequestUpIsReportedAndLeavesItOpen) {
  OpenWith({{4, DaysOf({{kDay, 5}})}});
  DiagRecorder diagnostics;
  buffer.RequestDay(4, Noon(kDay));
  EXPECT_EQ(buffer.CloseFrgList(4), 1);
  const auto lines = diagnostics.linesStartingWith("TArcFragments.CloseFrgList Error(");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].format,
            "TArcFragments.CloseFrgList Error(UnicalDiff = %d,TabChannel = %d,CurrentTabChannel = %d,DataFrgs = "
            "%d,CurrentDataFrgs = %d");
  EXPECT_EQ(lines[0].values[0], 1);
  EXPECT_EQ(lines[0].values[1], 4);
  EXPECT_EQ(lines[0].values[2], -1);
  EXPECT_EQ(lines[0].values[3], static_cast<int>(kDay));
  EXPECT_EQ(lines[0].values[4], 0);

  ASSERT_EQ(Serve(), 1);
  int32_t count = 0;
  EXPECT_EQ(Read(4, count), 2);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(buffer.CloseFrgList(4), 1);
  EXPECT_EQ(diagnostics.linesStartingWith("TArcFragments.CloseFrgList Error(").size(), 1u);
}

TEST_F(FragmentBufferTest, ANewRequestReplacesAnOpenOneAndNeverSeesItsRecords) {
  OpenWith({{4, DaysOf({{kDay, 600}, {kDay + 1, 3}})}});
  DiagRecorder diagnostics;
  buffer.RequestDay(4, Noon(kDay));
  ASSERT_EQ(Serve(), 1);
  int32_t count = 0;
  ASSERT_EQ(Read(4, count, 10), 1);
  buffer.RequestDay(4, Noon(kDay + 1));
  EXPECT_EQ(diagnostics.assertions().size(), 1u) << "a request still open";
  times.clear();
  EXPECT_EQ(Read(4, count), 0);
  ASSERT_EQ(Serve(), 1);
  EXPECT_EQ(Read(4, count), 2);
  EXPECT_EQ(times, (std::vector<ArcTime>{At(kDay + 1, 1), At(kDay + 1, 2), At(kDay + 1, 3)}));
}

// The database was closed and opened again between two batches: the rest of
// the day is unknown, which is no end of the day.
TEST_F(FragmentBufferTest, ADayQueryForgottenByAReopenIsAFailureNotAnEnd) {
  OpenWith({{4, DaysOf({{kDay, 600}})}});
  buffer.RequestDay(4, Noon(kDay));
  ASSERT_EQ(Serve(), 1);
  int32_t count = 0;
  ASSERT_EQ(Read(4, count), 1);
  db.Close(0);
  ASSERT_EQ(Open(db), 0);
  EXPECT_LT(Serve(), 0);
  EXPECT_EQ(Read(4, count), 0);
  EXPECT_EQ(count, 0);
}

}  // namespace
