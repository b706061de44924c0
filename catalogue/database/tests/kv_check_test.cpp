// The table check at open: a channel's tables against each other, the
// repairs, and the state the check leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "catalogue/creation_geometry.h"
#include "catalogue/disk_message.h"
#include "catalogue/header_params.h"
#include "database_fixture.h"
#include "diag_recorder.h"
#include "platform/files.h"

using namespace korvane;

namespace {

// Opening text of the lines the table check writes. CheckLines() filters by it, and the expected
// formats below are built by appending to it.
const std::string kCheck = "TKVDataBase.OpenTestTables:: ";

class CheckTest : public DatabaseTest {
 protected:
  // Writes the channels into a fresh database, then opens it through the catalogue.
  int32_t OpenWith(const std::map<int32_t, ChannelTables>& channels) {
    CreateDatabase();
    // The lambda's db is the bare engine and hides the member db, which is still closed here. The
    // tables therefore go in without the catalogue's own upkeep and can contradict each other.
    WithDatabase([&](CDataBase& db) {
      for (const auto& [channel, tables] : channels) WriteChannel(db, channel, tables);
    });
    // Lines written while the file was created and filled must not count, because the tests expect
    // exact numbers of check lines from the open that follows.
    diagnostics.clear();
    return Open(db);
  }
  // Closes keeping the flags and reads one channel's tables back.
  ChannelTables Reread(int32_t channel) {
    // The file is closed first so that the bare engine reads what the check left in it. Afterwards
    // db has no open database, so a test puts its questions to db (scan flag, newest time, path
    // mirror, day queries) before it calls this.
    db.Close(kResultStopped);
    ChannelTables tables;
    WithDatabase([&](CDataBase& engine) {
      tables.fragments = ReadFragments(engine, channel);
      tables.days = ReadDays(engine, channel);
      tables.paths = ReadPathRecords(engine, channel);
    });
    return tables;
  }
  std::vector<DiagLineRecord> CheckLines() { return diagnostics.linesStartingWith(kCheck); }
  // The times of one day's fragments, as a day's query answers them.
  std::vector<ArcTime> DayTimes(int32_t channel, uint32_t day) {
    std::vector<ArcTime> times;
    // A day is asked for by the time at which it begins, so day 101 becomes 101 * kArcTimePerDay.
    EXPECT_EQ(db.StartDay(channel, ArcTime{day} * kArcTimePerDay), 0);
    // Result 0 asks for another batch and a positive result ends the day. The records of the
    // ending batch are still collected, because the result is tested again after they are read. A
    // negative result fails the expectation and also ends the loop, so an error can't spin here.
    for (int32_t result = 0; result == 0;) {
      const uint8_t* records = nullptr;
      int32_t count = 0;
      result = db.NextDayBatch(channel, records, count, 4096);
      EXPECT_GE(result, 0);
      // The batch is packed bytes, not an array of structs, so record i starts kSize * i bytes in
      // and has to be decoded by Read().
      for (int32_t i = 0; i < count; ++i) times.push_back(TArhivRecord::Read(records + TArhivRecord::kSize * i).time);
    }
    return times;
  }
  // Gives GetLastTime's result and drops the time: 1 means the channel waits for a scan, 0 that it
  // does not.
  int32_t NeedsScan(int32_t channel) {
    ArcTime newest = 0;
    return db.GetLastTime(channel, newest);
  }
  // The result is ignored here because GetLastTime can report a pending scan and still give a
  // time. Starting from 0 makes an untouched output read as "no newest fragment".
  ArcTime Newest(int32_t channel) {
    ArcTime newest = 0;
    db.GetLastTime(channel, newest);
    return newest;
  }

  // Declared before db, so it is constructed first and destroyed after it.
  DiagRecorder diagnostics;
  TKVDataBase db{&log_, 1};
};

std::vector<uint16_t> Counts(const std::vector<TIndexRecord>& days) {
  std::vector<uint16_t> counts;
  for (const auto& day : days) counts.push_back(day.count);
  return counts;
}

std::vector<uint16_t> Ordinals(const std::vector<TArhivRecord>& fragments) {
  std::vector<uint16_t> ordinals;
  for (const auto& fragment : fragments) ordinals.push_back(fragment.ordinal);
  return ordinals;
}

// The clearing cascades. Fragments can't be located without paths, so their table goes first, and
// the day table, now describing nothing, goes second. The two lines must come in that order, and
// the lost content is why a scan is wanted.
TEST_F(CheckTest, AChannelWithoutPathsLosesItsFragmentsThenItsDaysAndWaitsForAScan) {
  ASSERT_EQ(OpenWith({{5,
                       {{Fragment(At(100, 1), 1), Fragment(At(100, 2), 2), Fragment(At(100, 3), 3)},
                        {DayRecord(At(100, 3), 3)},
                        {}}}}),
            0);
  EXPECT_EQ(NeedsScan(5), 1);
  EXPECT_EQ(Newest(5), 0u);
  EXPECT_FALSE(db.ChannelHasRecords(5));
  const auto lines = CheckLines();
  ASSERT_EQ(lines.size(), 2u);
  // The recorded format still has its %d, with the channel kept apart in values. The database path
  // is part of the format text itself, which is why it is appended here instead of being looked up
  // among the values.
  EXPECT_EQ(lines[0].format, kCheck + "Clear ArhivTable(ChanTab=%d) as PathTable is empty! DataBase= " + kDatabaseFile);
  EXPECT_EQ(lines[1].format, kCheck + "Clear IndexTable(ChanTab=%d) as ArhivTable is empty! DataBase= " + kDatabaseFile);
  EXPECT_EQ(lines[0].values[0], 5);
  const ChannelTables after = Reread(5);
  EXPECT_TRUE(after.fragments.empty());
  EXPECT_TRUE(after.days.empty());
}

// Paths alone describe no fragment, so nothing was lost and no scan is needed. The leftover paths
// are removed from the file as well as from the mirror. A damage mark on the same kind of channel
// changes the outcome, as ADamagedChannelWithPathsButNoFragmentsKeepsItsScanAndItsPaths shows.
TEST_F(CheckTest, AChannelWithPathsButNoFragmentsEndsEmptyWithoutAScan) {
  ASSERT_EQ(OpenWith({{6, {{}, {}, {PathRecord(0, "\\KORVANE\\"), PathRecord(1, "\\CAMS\\")}}}}), 0);
  EXPECT_EQ(NeedsScan(6), 0);
  EXPECT_EQ(db.ScanCount(), 0);
  EXPECT_TRUE(db.PathMirror(6).empty());
  EXPECT_TRUE(Reread(6).paths.empty());
}

// The counts give 2 + 2 = 4 for five fragments, so the first day is one short and becomes 3. This
// repair writes no check line and leaves fragments, paths and newest time in place, yet the
// channel is still marked for a scan.
TEST_F(CheckTest, AFirstDayCountOneShortIsCorrectedQuietlyAndTheChannelScanned) {
  ASSERT_EQ(OpenWith({{7,
                       {{Fragment(At(100, 1), 1), Fragment(At(100, 2), 2), Fragment(At(100, 3), 3),
                         Fragment(At(101, 1), 1), Fragment(At(101, 2), 2)},
                        {DayRecord(At(100, 3), 2), DayRecord(At(101, 2), 2)},
                        {PathRecord(0, "\\KORVANE\\")}}}}),
            0);
  EXPECT_TRUE(CheckLines().empty());
  EXPECT_EQ(NeedsScan(7), 1);
  EXPECT_EQ(Newest(7), At(101, 2));
  EXPECT_TRUE(db.ChannelHasRecords(7));
  ASSERT_EQ(db.PathMirror(7).size(), 1u);
  EXPECT_EQ(db.PathMirror(7)[0].path, "\\KORVANE\\");
  EXPECT_EQ(Counts(Reread(7).days), (std::vector<uint16_t>{3, 2}));
}

// The totals agree here, 2 + 1 for three fragments, so adding up the counts would reveal nothing.
// What gives the damage away is the last day: 102 by the fragments and 101 by the day table.
TEST_F(CheckTest, ADayTableEndingOnAnotherDayIsRebuiltFromTheFragments) {
  ASSERT_EQ(OpenWith({{8,
                       {{Fragment(At(100, 1), 1), Fragment(At(100, 2), 2), Fragment(At(102, 1), 1)},
                        {DayRecord(At(100, 2), 2), DayRecord(At(101, 1), 1)},
                        {PathRecord(0, "\\KORVANE\\")}}}}),
            0);
  const auto lines = CheckLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].format, kCheck +
                                 "Clear IndexTable(ChanTab=%d) as Last Day ArhivRecord(%d) <> Last Day "
                                 "IndexRecord(%d)! DataBase= " +
                                 kDatabaseFile);
  // Compares the first three values, one for each %d of the format: channel, last fragment's day,
  // last day record's day.
  EXPECT_EQ(std::vector<int>(lines[0].values.begin(), lines[0].values.begin() + 3), (std::vector<int>{8, 102, 101}));
  EXPECT_EQ(NeedsScan(8), 1);
  const ChannelTables after = Reread(8);
  ASSERT_EQ(after.days.size(), 2u);
  // A rebuilt day record carries the time of the last fragment of its day, hence second 2 for day
  // 100.
  EXPECT_EQ(after.days[0].time, At(100, 2));
  EXPECT_EQ(after.days[1].time, At(102, 1));
  EXPECT_EQ(Counts(after.days), (std::vector<uint16_t>{2, 1}));
}

// Day counts that do not say where each day begins would make a day's
// query return another day's fragments: the day table is cleared and
// rebuilt from the fragments, and the channel waits for a scan.
TEST_F(CheckTest, DayCountsThatMisplaceADaysBeginningAreRebuiltFromTheFragments) {
  constexpr int32_t kChannel = 9;
  struct Case {
    const char* what;
    std::vector<TArhivRecord> fragments;
    std::vector<TIndexRecord> days;
    std::string line;  // between the check's prefix and the database path
    std::vector<int> values;
    // Day counts expected in the file after the rebuild.
    std::vector<uint16_t> rebuilt;
    // A day whose start or extent the wrong counts would shift, queried after the repair to show
    // that it returns its own fragments.
    uint32_t queriedDay;
    std::vector<ArcTime> queried;
  };
  // Each case gets past the comparisons of the ones before it. First: counts 2+2+2 = 6 against
  // five fragments. Second: the sum is 6 for six fragments, but the last day's 2 puts its start at
  // index 4, and index 3 is of day 102 while the day table has 101 before the last. Third: the sum
  // is 5 for five fragments and index 2 is of day 101 as recorded, but the last day would start at
  // 5-2 = 3, a fragment of day 102 instead of 103. Its newest ordinal, 2, agrees with the wrong
  // count, so that can't expose it.
  const Case cases[] = {
      {"the day counts add up to more fragments than there are",
       {Fragment(At(100, 1), 1), Fragment(At(100, 2), 2), Fragment(At(101, 1), 1), Fragment(At(102, 1), 1),
        Fragment(At(102, 2), 2)},
       {DayRecord(At(100, 2), 2), DayRecord(At(101, 1), 2), DayRecord(At(102, 2), 2)},
       "Clear IndexTable(ChanTab=%d) as CountArhivRecords(%d) <> CountIndexRecords(%d)! DataBase= ",
       {kChannel, 5, 6},
       {2, 1, 2},
       101,
       {At(101, 1)}},
      {"a day is missing before the last one: the fragment before it is not the day before's",
       {Fragment(At(100, 1), 1), Fragment(At(100, 2), 2), Fragment(At(101, 1), 1), Fragment(At(102, 1), 1),
        Fragment(At(103, 1), 1), Fragment(At(103, 2), 2)},
       {DayRecord(At(100, 2), 2), DayRecord(At(101, 1), 2), DayRecord(At(103, 2), 2)},
       "Clear IndexTable(ChanTab=%d)1 as PrevLast Day ArhivRecord(%d) <> PrevLast Day IndexRecord(%d)! DataBase= ",
       {kChannel, 102, 101},
       {2, 1, 1, 2},
       101,
       {At(101, 1)}},
      {"the last day's count is too large: its first fragment is of the day before",
       {Fragment(At(100, 1), 1), Fragment(At(100, 2), 2), Fragment(At(101, 1), 1), Fragment(At(102, 1), 1),
        Fragment(At(103, 1), 2)},
       {DayRecord(At(100, 2), 2), DayRecord(At(101, 1), 1), DayRecord(At(103, 1), 2)},
       "Clear IndexTable(ChanTab=%d)2 as PrevLast Day ArhivRecord(%d) <> PrevLast Day IndexRecord(%d)! DataBase= ",
       {kChannel, 102, 103},
       {2, 1, 1, 1},
       103,
       {At(103, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on a database of its own.
    platform::DeleteFile(kDatabaseFile);
    ASSERT_EQ(OpenWith({{kChannel, {c.fragments, c.days, {PathRecord(0, "\\KORVANE\\")}}}}), 0);
    const auto lines = CheckLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].format, kCheck + c.line + kDatabaseFile);
    EXPECT_EQ(std::vector<int>(lines[0].values.begin(), lines[0].values.begin() + static_cast<ptrdiff_t>(c.values.size())),
              c.values);
    EXPECT_EQ(NeedsScan(kChannel), 1);
    // Has to run before Reread(), which closes db.
    EXPECT_EQ(DayTimes(kChannel, c.queriedDay), c.queried);
    EXPECT_EQ(Counts(Reread(kChannel).days), c.rebuilt);
  }
}

// A copy taken while the catalogue has the file open stands in for a crash. All 120 channels are
// then flagged, up to the last one, 119, and the full scan mark is back to 0.
TEST_F(CheckTest, AFileNotClosedCleanlyFlagsEveryChannelAndClearsTheFullScanMark) {
  CreateDatabase();
  {
    // The inner scope destroys this object before the copy is put back over the file it had open.
    TKVDataBase open(&log_, 1);
    ASSERT_EQ(Open(open), 0);
    ASSERT_EQ(platform::CopyFile(kDatabaseFile, "D:\\crashed.vab", false), 0u) << "a copy that still says open";
  }
  ASSERT_EQ(platform::CopyFile("D:\\crashed.vab", kDatabaseFile, false), 0u);
  ASSERT_EQ(Open(db), 0);
  EXPECT_EQ(db.ScanCount(), 120);
  EXPECT_EQ(HeaderParam(kParamFullScan), 0u);
  EXPECT_EQ(NeedsScan(119), 1);
}

// A table is read and appended to in the layout's record size; its type
// word does not matter. Another size is damage: the close deletes the file.
TEST_F(CheckTest, TablesOfAnotherRecordSizeAreRefusedWithMinus32WhateverTheirType) {
  const struct {
    uint32_t typeRecordSize;
    int32_t result;
  } cases[] = {{0x00010008, kResultWrongTableShape}, {0x00090010, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeRecordSize);
    platform::DeleteFile(kDatabaseFile);
    platform::CreateDirectoryTree(kRoot);
    auto tables = TableDescriptors(CreationGeometryFor(kCluster));
    // Alters one descriptor out of the whole set, the fragment table of channel 0. That is enough
    // to have the file refused. The engine is called directly because the descriptor must be
    // changed before the tables are created.
    tables[ArhivTableOf(0)].TypeRecordSize = c.typeRecordSize;
    CDataBase* engine = nullptr;
    std::string file = kDatabaseFile;
    ASSERT_EQ(wrapped_engine::RealCreateDB()(file.data(), 1024, 512, 4096, tables.data(), 362, &engine, nullptr, 0), 0);
    // The serial and the packed owner name are set by hand because this file doesn't come from the
    // catalogue's own creation. With them in place, the second case can open with 0 and the first
    // fails on its record size.
    engine->SetParam(kParamVolumeSerial, static_cast<int32_t>(kSerial));
    const auto owner = PackOwnerName(kServer);
    for (uint32_t i = 0; i < kOwnerNameWords; ++i) engine->SetParam(kParamOwnerName + i, static_cast<int32_t>(owner[i]));
    ASSERT_EQ(engine->Release(), 0);

    // Drops earlier events, so that the last text read below comes from this open.
    TakeEvents();
    EXPECT_EQ(Open(db), c.result);
    if (c.result != 0) {
      EXPECT_EQ(TakeTexts().back(), DiskMessageText(kMsgChannelTableOpenError, {-32, kDatabaseFile, 0}));
    }
    db.Close(c.result);
    EXPECT_EQ(DatabaseFileExists(), c.result == 0);
  }
}

// Unlike a count that is one short, a first count of 0 is not patched in place. The day table is
// dropped with one check line and rebuilt as {2, 1}, while the open itself still succeeds.
TEST_F(CheckTest, AFirstDayCountOfZeroCostsTheDayTableNotTheOpen) {
  ASSERT_EQ(OpenWith({{10,
                       {{Fragment(At(100, 1), 1), Fragment(At(100, 2), 2), Fragment(At(101, 1), 1)},
                        {DayRecord(At(100, 2), 0), DayRecord(At(101, 1), 1)},
                        {PathRecord(0, "\\KORVANE\\")}}}}),
            0);
  EXPECT_EQ(NeedsScan(10), 1);
  EXPECT_EQ(CheckLines().size(), 1u);
  EXPECT_EQ(Counts(Reread(10).days), (std::vector<uint16_t>{2, 1}));
}

// Day 101 has two day records, and the newest fragment's ordinal is 0. Copying that 0 over the
// last count would give 1 + 2 + 0 = 3, matching the three fragments, but the last day would start
// at 3 - 0 = 3, one past the last index. Instead the ordinal becomes 2 and the two records of day
// 101 become one.
TEST_F(CheckTest, ANewestOrdinalOfZeroIsRenumberedNotCopiedIntoTheDayTable) {
  // With the count copied from the ordinal, the days would add up and place
  // the last day's start past the end of the fragments.
  ASSERT_EQ(OpenWith({{11,
                       {{Fragment(At(100, 1), 1), Fragment(At(101, 1), 1), Fragment(At(101, 2), 0)},
                        {DayRecord(At(100, 1), 1), DayRecord(At(101, 1), 2), DayRecord(At(101, 2), 5)},
                        {PathRecord(0, "\\KORVANE\\")}}}}),
            0);
  EXPECT_EQ(NeedsScan(11), 1);
  const ChannelTables after = Reread(11);
  EXPECT_EQ(Counts(after.days), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(Ordinals(after.fragments), (std::vector<uint16_t>{1, 1, 2}));
}

// Path index 3 or 4 has no entry in a path table that holds index 0 alone. One such fragment costs
// the channel all three tables, including its good fragments. Channel 12 has the bad one as its
// newest; channel 13 has it in the middle and no day records at all.
TEST_F(CheckTest, FragmentsNamingAPathTheChannelLacksAreDroppedAndTheirFilesLeftForTheScan) {
  folder_.write("d/CAMS/events/2014_05_21/0012/kept.frg", "fragment");
  ASSERT_EQ(OpenWith({{12,
                       {{Fragment(At(100, 1), 1, 0), Fragment(At(100, 2), 2, 3)},
                        {DayRecord(At(100, 2), 2)},
                        {PathRecord(0, "\\CAMS\\")}}},
                      {13,
                       {{Fragment(At(100, 1), 1, 0), Fragment(At(100, 2), 2, 4), Fragment(At(100, 3), 3, 0)},
                        {},
                        {PathRecord(0, "\\CAMS\\")}}}}),
            0);
  for (int32_t channel : {12, 13}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(NeedsScan(channel), 1);
    EXPECT_EQ(Newest(channel), 0u);
    EXPECT_FALSE(db.ChannelHasRecords(channel));
    EXPECT_TRUE(db.PathMirror(channel).empty());
  }
  EXPECT_TRUE(paths_.Contains("\\CAMS\\")) << "the scan looks there again";
  EXPECT_TRUE(std::filesystem::exists(folder_ / "d/CAMS/events/2014_05_21/0012/kept.frg"));
  db.Close(0);
  // Close(0) clears the flags of sound channels, but these two were flagged by the repair and
  // their scan has not run, so bits 12 and 13 stay set.
  EXPECT_EQ(ScanBitWords()[0], (1u << 12) | (1u << 13)) << "kept until the scan has run";
  WithDatabase([](CDataBase& engine) {
    for (int32_t channel : {12, 13}) {
      EXPECT_EQ(TableCount(engine, ArhivTableOf(channel)), 0);
      EXPECT_EQ(TableCount(engine, IndexTableOf(channel)), 0);
      EXPECT_EQ(TableCount(engine, PathTableOf(channel)), 0);
    }
  });
}

TEST_F(CheckTest, ADamagedChannelWithPathsButNoFragmentsKeepsItsScanAndItsPaths) {
  CreateDatabase();
  WithDatabase([](CDataBase& engine) { WriteChannel(engine, 6, {{}, {}, {PathRecord(0, "\\CAMS\\")}}); });
  // Makes the engine report the path table as trimmed. The paths that were read are handed to the
  // disk's list so that the scan knows where to look, although the channel's own table and mirror
  // end empty.
  wrapped_engine::Changes().checkFlags[PathTableOf(6)] = DB_CHECK_TRIMMED_BACK;
  ASSERT_EQ(Open(db), 0);
  EXPECT_EQ(NeedsScan(6), 1);
  EXPECT_TRUE(paths_.Contains("\\CAMS\\"));
  EXPECT_TRUE(db.PathMirror(6).empty());
  EXPECT_TRUE(Reread(6).paths.empty());
}

// The reference case: counts, ordinals and path indexes all agree, so the check writes nothing and
// flags nothing. Channel 21 was given no tables and shows that the answers are kept per channel.
TEST_F(CheckTest, ASoundChannelKeepsItsStateAndMirror) {
  ASSERT_EQ(OpenWith({{20,
                       {{Fragment(At(100, 1), 1, 0), Fragment(At(101, 1), 1, 1), Fragment(At(101, 2), 2, 1)},
                        {DayRecord(At(100, 1), 1), DayRecord(At(101, 2), 2)},
                        {PathRecord(0, "\\KORVANE\\"), PathRecord(1, "\\АРХИВ\\")}}}}),
            0);
  EXPECT_TRUE(CheckLines().empty());
  EXPECT_EQ(NeedsScan(20), 0);
  EXPECT_EQ(Newest(20), At(101, 2));
  EXPECT_TRUE(db.ChannelHasRecords(20));
  EXPECT_FALSE(db.ChannelHasRecords(21));
  const auto mirror = db.PathMirror(20);
  ASSERT_EQ(mirror.size(), 2u);
  EXPECT_EQ(mirror[1].path, "\\АРХИВ\\");
  EXPECT_EQ(mirror[1].pathIndex, 1);
  EXPECT_EQ(paths_.Count(), 0) << "paths join the disk's list only for a scan";
}

// The path becomes part of the format text, so a percent sign in it has to be doubled; otherwise
// "%D" in the folder name would be taken for a conversion. One line is expected, not two, because
// the channel has no day records to clear.
TEST_F(CheckTest, ThePathInADiagnosticLineIsNeverAConversion) {
  const std::string root = "D:\\100%d\\";
  const std::string file = "D:\\100%D\\DORREL.VAB";
  TKVDataBase creating(&log_, 1);
  ASSERT_EQ(creating.Open(root, kCluster, disk_, paths_, kPort, kOwnIp, kServer, kSerial), 0);
  creating.Close(0);
  WithDatabase([](CDataBase& engine) { WriteChannel(engine, 1, {{Fragment(At(100, 1), 1)}, {}, {}}); }, file);
  diagnostics.clear();
  ASSERT_EQ(db.Open(root, kCluster, disk_, paths_, kPort, kOwnIp, kServer, kSerial), 0);
  const auto lines = CheckLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].format, kCheck + "Clear ArhivTable(ChanTab=%d) as PathTable is empty! DataBase= D:\\100%%D\\DORREL.VAB");
}

}  // namespace
