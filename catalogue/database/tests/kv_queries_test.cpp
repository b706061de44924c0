// The queries answered through the fragment buffer: a channel's days and
// time span, and one day's records in batches of at most one page and at
// most the room asked for.
#include <gtest/gtest.h>

#include "fragment_fixture.h"

using namespace korvane;

namespace {

class QueryTest : public FragmentTest {
 protected:
  // The whole day, batch by batch: the batch sizes and the records' times.
  struct DayRead {
    std::vector<int32_t> batches;
    std::vector<int32_t> results;
    std::vector<ArcTime> times;
  };
  // Starts the day, then asks for batches until a nonzero result: 0 means more records follow and
  // 1 marks the day's last batch. Every call adds one entry to both results and batches, so a test
  // can compare them side by side.
  DayRead ReadDay(int32_t channel, uint32_t day, int32_t maxRecords) {
    DayRead read;
    EXPECT_EQ(db.StartDay(channel, ArcTime{day} * kArcTimePerDay), 0);
    // The limit of 1000 calls turns a query that never ends into a failed comparison instead of a
    // hanging test.
    for (int guard = 0; guard < 1000; ++guard) {
      const uint8_t* records = nullptr;
      int32_t count = -1;
      const int32_t result = db.NextDayBatch(channel, records, count, maxRecords);
      read.results.push_back(result);
      read.batches.push_back(count);
      // Copied before the result is looked at, because the last batch carries records along with
      // its result of 1. Records lie 16 bytes apart.
      for (int32_t i = 0; i < count; ++i) read.times.push_back(TArhivRecord::Read(records + 16 * i).time);
      if (result != 0) break;
    }
    return read;
  }
};

// Three days with gaps between them: kDay has records at 100, 200 and 300, kDay + 2 has one at
// 100, and kDay + 5 has two at 100 and 200. The tests rely on the missing days as much as on the
// present ones.
ChannelTables ThreeDays() {
  ChannelTables tables;
  const uint32_t days[] = {kDay, kDay + 2, kDay + 5};
  const int counts[] = {3, 1, 2};
  for (int d = 0; d < 3; ++d) {
    for (int i = 1; i <= counts[d]; ++i) {
      tables.fragments.push_back(Fragment(At(days[d], static_cast<uint32_t>(100 * i)), static_cast<uint16_t>(i)));
    }
    // The day's record takes the time of its newest fragment and the number of fragments: for kDay
    // that is 300 and 3.
    tables.days.push_back(DayRecord(At(days[d], static_cast<uint32_t>(100 * counts[d])), static_cast<uint16_t>(counts[d])));
  }
  tables.paths.push_back(PathRecord(0, "\\KORVANE\\"));
  return tables;
}

TEST_F(QueryTest, ChannelInformationOfThreeDaysIsTheirNumbersAndTheOldestAndNewestFileTimes) {
  OpenWith({{12, ThreeDays()}});
  std::vector<uint32_t> block;
  int32_t days = -1;
  ASSERT_EQ(db.GetChannelInfo(12, block, days), 0);
  EXPECT_EQ(days, 3);
  // Seven 32-bit words: three day numbers, then the oldest and the newest file time at two words
  // each, 7 * 4 = 28.
  ASSERT_EQ(block.size() * sizeof(uint32_t), 28u);
  EXPECT_EQ(block[0], kDay);
  EXPECT_EQ(block[1], kDay + 2);
  EXPECT_EQ(block[2], kDay + 5);
  // Each file time is stored low word first, so the high half comes from the later index.
  const uint64_t oldest = uint64_t{block[4]} << 32 | block[3];
  const uint64_t newest = uint64_t{block[6]} << 32 | block[5];
  EXPECT_EQ(oldest, static_cast<uint64_t>(ArcTimeToFileTime(At(kDay, 100))));
  EXPECT_EQ(newest, static_cast<uint64_t>(ArcTimeToFileTime(At(kDay + 5, 200))));
}

TEST_F(QueryTest, AChannelWithoutDaysAnswersAnEmptyBlockButClosedTablesAnswerAnError) {
  OpenWith();
  // Filled beforehand, so that an empty block afterwards shows the call cleared it.
  std::vector<uint32_t> block{1, 2};
  int32_t days = -1;
  EXPECT_EQ(db.GetChannelInfo(20, block, days), 0);
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(days, 0);
  db.Close(0);
  EXPECT_EQ(db.GetChannelInfo(20, block, days), kResultNoChannelTables);
  const uint8_t* records = nullptr;
  int32_t count = -1;
  db.StartDay(20, ArcTime{kDay} * kArcTimePerDay);
  EXPECT_EQ(db.NextDayBatch(20, records, count, 4096), kResultNoChannelTables);
  EXPECT_EQ(count, 0);
}

TEST_F(QueryTest, EachDayGivesExactlyItsRecordsAndADayWithoutRecordsEndsAtOnce) {
  OpenWith({{12, ThreeDays()}});
  const struct {
    uint32_t day;
    std::vector<int32_t> batches;
    std::vector<ArcTime> times;
  } cases[] = {
      {kDay, {3}, {At(kDay, 100), At(kDay, 200), At(kDay, 300)}},
      {kDay + 2, {1}, {At(kDay + 2, 100)}},
      {kDay + 5, {2}, {At(kDay + 5, 100), At(kDay + 5, 200)}},
      {kDay - 1, {0}, {}},
      {kDay + 1, {0}, {}},
      {kDay + 9, {0}, {}},
  };
  for (const auto& c : cases) {
    const DayRead read = ReadDay(12, c.day, 4096);
    // One call is enough in every case: a day without records gives a batch of 0 that already
    // carries the ending result 1.
    EXPECT_EQ(read.results, std::vector<int32_t>{1}) << c.day;
    EXPECT_EQ(read.batches, c.batches) << c.day;
    EXPECT_EQ(read.times, c.times) << c.day;
  }
}

TEST_F(QueryTest, ABatchNeverHoldsMoreThanTheRoomAskedFor) {
  OpenWith({{12, ThreeDays()}});
  const DayRead read = ReadDay(12, kDay, 2);
  EXPECT_EQ(read.batches, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(read.results, (std::vector<int32_t>{0, 1}));
}

// With clusters of 256 KB a DATA page holds 8191 records, twice the fragment buffer.
TEST_F(QueryTest, APageLargerThanTheBufferIsHandedOutInBatchesOfTheBuffersSize) {
  clusterSize = 262144;
  // All 5000 records fit in one page of 8191, so no page boundary explains the split into 4096 and
  // 904.
  OpenWith({{7, OneDay(kDay, 5000)}});
  const DayRead read = ReadDay(7, kDay, 4096);
  EXPECT_EQ(read.batches, (std::vector<int32_t>{4096, 904}));
  EXPECT_EQ(read.results, (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(read.times.size(), 5000u);
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(read.times[i], At(kDay, i + 1));
}

TEST_F(QueryTest, ADaySpanningSeveralPagesComesPageByPage) {
  OpenWith({{7, OneDay(kDay, 600)}});
  const DayRead read = ReadDay(7, kDay, 4096);
  // Must hold before the three batches are indexed below. Only their sum is checked, not how the
  // 600 records divide among the pages.
  ASSERT_EQ(read.batches.size(), 3u);
  EXPECT_EQ(read.results, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(read.batches[0] + read.batches[1] + read.batches[2], 600);
  EXPECT_EQ(read.times.back(), At(kDay, 600));
}

TEST_F(QueryTest, DeletingTheOldestRecordsDuringADayQueryLosesAndRepeatsNothing) {
  OpenWith({{7, OneDay(kDay, 600)}});
  ASSERT_EQ(db.StartDay(7, ArcTime{kDay} * kArcTimePerDay), 0);
  std::vector<ArcTime> times;
  int32_t result = 0;
  while (result == 0) {
    const uint8_t* records = nullptr;
    int32_t count = 0;
    result = db.NextDayBatch(7, records, count, 100);
    ASSERT_GE(result, 0);
    for (int32_t i = 0; i < count; ++i) times.push_back(TArhivRecord::Read(records + 16 * i).time);
    // The cleaner removes the two oldest between two batches.
    int32_t pathIndex = 0;
    ArcTime removed = 0;
    // Each deletion moves the remaining records two places towards the front, so a query that kept
    // only a position counted from the oldest record would skip two at every batch.
    for (int k = 0; k < 2; ++k) ASSERT_EQ(db.DeleteOldest(7, pathIndex, removed), 0);
  }
  ASSERT_EQ(times.size(), 600u);
  for (uint32_t i = 0; i < 600; ++i) ASSERT_EQ(times[i], At(kDay, i + 1));
}

}  // namespace
