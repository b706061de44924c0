// Adding fragments: paths first, then the record with its ordinal, then its
// day; a nearly full channel table gives its oldest record to the delete
// queue; the archive paths keep their positions.
#include <gtest/gtest.h>

#include "catalogue/disk_event_log.h"
#include "diag_recorder.h"
#include "fragment_fixture.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

using namespace korvane;

namespace {

class AddTest : public FragmentTest {};

TEST_F(AddTest, TheFirstFragmentOfANewChannelOnANewPathStoresThePathTheRecordAndItsDay) {
  // The settings are written before the open, which reads them. In [Paths] the key is the path and
  // the value stays empty.
  WriteSettings("[Arhive]\r\nServerName=SERVER1\r\n[Paths]\r\n\\KORVANE\\=\r\n");
  OpenWith();
  EXPECT_FALSE(db.ChannelHasRecords(4));
  uint16_t ordinal = 0;
  // No closing backslash and lower case: the path is stored as \CAMS\.
  ASSERT_EQ(Add(4, At(kDay, 3600), "\\cams", 250, &ordinal), 0);
  EXPECT_EQ(ordinal, 1);
  EXPECT_TRUE(db.ChannelHasRecords(4));
  ArcTime newest = 0;
  EXPECT_EQ(db.GetLastTime(4, newest), 1) << "the channel waits for the scan to finish";
  EXPECT_EQ(newest, At(kDay, 3600));

  // A new IniFile reads the file itself, so this sees what was written to disk and not a copy kept
  // by db.
  const platform::IniFile settings(platform::ResolvePath("D:\\Korvane\\Dorrel.ini").value_or(""),
                                   platform::TextEncoding::Cp1251);
  EXPECT_EQ(settings.keys("Paths"), (std::vector<std::string>{"\\KORVANE\\", "\\CAMS\\"}));

  const ChannelTables stored = CloseAndRead({4}).channels[4];
  ASSERT_EQ(stored.paths.size(), 1u);
  EXPECT_EQ(stored.paths[0].pathIndex, 0);
  EXPECT_EQ(stored.paths[0].path, "\\CAMS\\");
  ASSERT_EQ(stored.fragments.size(), 1u);
  EXPECT_EQ(stored.fragments[0].time, At(kDay, 3600));
  EXPECT_EQ(stored.fragments[0].ordinal, 1);
  EXPECT_EQ(stored.fragments[0].pathIndex, 0);
  EXPECT_EQ(stored.fragments[0].sizeKb, 250u);
  ASSERT_EQ(stored.days.size(), 1u);
  EXPECT_EQ(stored.days[0].time, At(kDay, 3600));
  EXPECT_EQ(stored.days[0].count, 1);
}

// Another program may change Dorrel.ini while the database is open (a new
// owner, the recorder's paths): a new path is written into the file as it
// is then, not into the copy read at open.
TEST_F(AddTest, ANewPathKeepsWhatAnotherProgramWroteIntoTheSettingsMeanwhile) {
  WriteSettings("[Arhive]\r\nServerName=SERVER1\r\n[Paths]\r\n\\KORVANE\\=\r\n");
  OpenWith();
  const std::string file = platform::ResolvePath("D:\\Korvane\\Dorrel.ini").value_or("");
  {
    // Stands for the other program: it has its own IniFile, gone before db writes again.
    platform::IniFile outside(file, platform::TextEncoding::Cp1251);
    ASSERT_TRUE(outside.writeString("Arhive", "ServerName", "SERVER2"));
    ASSERT_TRUE(outside.writeString("Paths", "\\REC\\", ""));
  }
  ASSERT_EQ(Add(4, At(kDay, 3600), "\\cams"), 0);
  const platform::IniFile settings(file, platform::TextEncoding::Cp1251);
  // Writing back the copy read at open would bring SERVER1 back and lose \REC\.
  EXPECT_EQ(settings.readString("Arhive", "ServerName", ""), "SERVER2");
  EXPECT_EQ(settings.keys("Paths"), (std::vector<std::string>{"\\KORVANE\\", "\\REC\\", "\\CAMS\\"}));
}

TEST_F(AddTest, FragmentsOfOneDayCountOnAndANewDayStartsAtOne) {
  OpenWith();
  // The count follows the day of the newest fragment: three on kDay get 1, 2, 3, equal times
  // included, and a later day begins at 1, also when a day is left out between.
  const struct {
    ArcTime time;
    uint16_t ordinal;
  } adds[] = {{At(kDay, 10), 1}, {At(kDay, 20), 2}, {At(kDay, 20), 3}, {At(kDay + 1, 5), 1}, {At(kDay + 3, 5), 1},
              {At(kDay + 3, 6), 2}};
  for (const auto& add : adds) {
    uint16_t ordinal = 0;
    ASSERT_EQ(Add(9, add.time, "\\KORVANE\\", 100, &ordinal), 0);
    EXPECT_EQ(ordinal, add.ordinal);
  }
  const ChannelTables stored = CloseAndRead({9}).channels[9];
  ASSERT_EQ(stored.days.size(), 3u);
  // A day's record holds the time of its newest fragment, so it moves from second 10 to 20.
  EXPECT_EQ(stored.days[0].time, At(kDay, 20));
  EXPECT_EQ(stored.days[0].count, 3);
  EXPECT_EQ(stored.days[1].count, 1);
  EXPECT_EQ(stored.days[2].time, At(kDay + 3, 6));
  EXPECT_EQ(stored.days[2].count, 2);
  EXPECT_EQ(stored.fragments.size(), 6u);
}

TEST_F(AddTest, ANearlyFullTableMovesItsOldestRecordIntoTheDeleteQueueFirst) {
  // With room for 1000 records the move starts at 991: from 990 the table grows to 991, from 991
  // one goes out and one comes in, leaving 991.
  const struct {
    int records;
    size_t queued;
  } cases[] = {{990, 0}, {991, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    // Set before the open, so that the catalogue meets the smaller table from the start.
    wrapped_engine::Changes().capacity[ArhivTableOf(2)] = 1000;
    OpenWith({{2, OneDay(kDay, c.records, 77)}});
    ASSERT_EQ(Add(2, At(kDay + 1, 1)), 0);
    const StoredTables stored = CloseAndRead({2});
    const ChannelTables& channel = stored.channels.at(2);
    EXPECT_EQ(channel.fragments.size(), static_cast<size_t>(c.records + 1 - static_cast<int>(c.queued)));
    ASSERT_EQ(stored.queue.size(), c.queued);
    if (c.queued == 1) {
      EXPECT_EQ(stored.queue[0].time, At(kDay, 1));
      EXPECT_EQ(stored.queue[0].channel, 2);
      EXPECT_EQ(stored.queue[0].sizeKb, 77u);
      EXPECT_EQ(stored.queue[0].retryBudget, 9999);
      EXPECT_EQ(channel.fragments.front().time, At(kDay, 2));
      // The day's count falls with the record that left; the new fragment is on another day, so it
      // gets ordinal 1.
      EXPECT_EQ(channel.days[0].count, c.records - 1);
    }
    EXPECT_EQ(channel.fragments.back().ordinal, 1);
  }
}

// The 65536th fragment of a day would wrap its ordinal and its day's count to 0.
TEST_F(AddTest, TheDayAfter65535FragmentsTakesNoMoreButTheNextDayDoes) {
  DiagRecorder diagnostics;
  OpenWith({{6, OneDay(kDay, 65535)}});
  // The stored fragments end at second 65535, so second 80000 is in order and the full day is the
  // one reason to refuse.
  EXPECT_EQ(Add(6, At(kDay, 80000)), kResultDayFull);
  const auto lines = diagnostics.linesStartingWith("TKVDataBase.AddFragment:: Day(%d)");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].values[0], static_cast<int>(kDay));
  EXPECT_EQ(lines[0].values[1], 6);
  uint16_t ordinal = 0;
  EXPECT_EQ(Add(6, At(kDay + 1, 1), "\\KORVANE\\", 100, &ordinal), 0);
  EXPECT_EQ(ordinal, 1);
  const ChannelTables stored = CloseAndRead({6}).channels[6];
  ASSERT_EQ(stored.days.size(), 2u);
  // The refused fragment left no trace in the count; the next day brings the total to 65536.
  EXPECT_EQ(stored.days[0].count, 65535);
  EXPECT_EQ(stored.fragments.size(), 65536u);
}

TEST_F(AddTest, AFragmentOlderThanTheNewestStoredOneIsRefusedAndAnEqualTimeTaken) {
  OpenWith();
  ASSERT_EQ(Add(1, At(kDay, 50)), 0);
  // One second older is refused; the same second is taken, here with a new path that gets index 1.
  EXPECT_EQ(Add(1, At(kDay, 49)), kResultOutOfOrder);
  EXPECT_EQ(Add(1, At(kDay, 50), "\\SECOND\\"), 0);
  const ChannelTables stored = CloseAndRead({1}).channels[1];
  ASSERT_EQ(stored.fragments.size(), 2u);
  EXPECT_EQ(stored.fragments[1].pathIndex, 1);
  // Two, as the refused fragment was not counted.
  EXPECT_EQ(stored.days[0].count, 2);
}

TEST_F(AddTest, APathIndexBeyondTheMirrorWritesNothing) {
  OpenWith();
  // Path index 3 while no path of channel 8 has been looked up, so the mirror has no such entry.
  TArhivRecord record = Fragment(At(kDay, 1), 0, 3);
  EXPECT_EQ(db.AddFragment(8, record), kResultBadPath);
  const ChannelTables stored = CloseAndRead({8}).channels[8];
  EXPECT_TRUE(stored.fragments.empty());
  EXPECT_TRUE(stored.paths.empty());
}

TEST_F(AddTest, PathsAreNormalisedCheckedAndFoundWithoutRegardToCase) {
  OpenWith();
  // The first path takes 0 and each new one the next number; another case or a missing closing
  // backslash finds the earlier entry. 28 letters and two backslashes make the 30 characters
  // allowed. The -1 of refused paths is not compared.
  const struct {
    std::string path;
    int32_t result;
    int32_t index;
  } cases[] = {
      {"\\zzz\\", 0, 0},
      {"\\AAA\\", 0, 1},
      {"\\ZZZ", 0, 0},
      {"\\aaa\\", 0, 1},
      {"\\Камеры\\", 0, 2},
      {"\\КАМЕРЫ", 0, 2},
      {"\\" + std::string(28, 'P') + "\\", 0, 3},
      {"\\" + std::string(29, 'P') + "\\", kResultBadPath, -1},
      {"KORVANE\\", kResultBadPath, -1},
      {"", kResultBadPath, -1},
      {"\\A\\..\\", kResultBadPath, -1},
      {"\\C:\\", kResultBadPath, -1},
      {"\\A/B\\", kResultBadPath, -1},
  };
  for (const auto& c : cases) {
    int32_t index = -1;
    EXPECT_EQ(db.FindPathIndex(11, c.path, index), c.result) << c.path;
    if (c.result == 0) {
      EXPECT_EQ(index, c.index) << c.path;
    }
  }
  // The mirror keeps the order in which paths came: its positions are the PathTable's indexes.
  const auto mirror = db.PathMirror(11);
  // The refused paths took no place.
  ASSERT_EQ(mirror.size(), 4u);
  EXPECT_EQ(mirror[0].path, "\\ZZZ\\");
  EXPECT_EQ(mirror[1].path, "\\AAA\\");
  EXPECT_EQ(mirror[2].path, "\\КАМЕРЫ\\");
  std::string path;
  EXPECT_EQ(db.GetPath(11, 1, path), 0);
  EXPECT_EQ(path, "\\AAA\\");
  // Four paths have indexes 0 to 3, so 4 is the first beyond the end.
  EXPECT_EQ(db.GetPath(11, 4, path), kResultBadPath);
  EXPECT_EQ(db.GetPath(11, -1, path), kResultBadPath);

  // The fragment names index 2, so the paths up to 2 are stored with it, in order, which makes
  // each record's position equal its index. The fourth path, used by no fragment, does not reach
  // the table.
  TArhivRecord record = Fragment(At(kDay, 1), 0, 2);
  ASSERT_EQ(db.AddFragment(11, record), 0);
  const ChannelTables stored = CloseAndRead({11}).channels[11];
  ASSERT_EQ(stored.paths.size(), 3u);
  EXPECT_EQ(stored.paths[0].path, "\\ZZZ\\");
  EXPECT_EQ(stored.paths[1].path, "\\AAA\\");
  EXPECT_EQ(stored.paths[2].path, "\\КАМЕРЫ\\");
  EXPECT_EQ(stored.paths[2].pathIndex, 2);
}

// A path table whose stored indexes are not the records' positions cannot
// tell which path a fragment names. The check at open drops the channel's
// records and keeps its paths for the scan; the next new path is appended
// once, and the channel goes on taking paths.
TEST_F(AddTest, PathIndexesOutOfPlaceAreRepairedAtOpenAndANewPathIsAppendedOnce) {
  const struct {
    const char* name;
    std::vector<TPathRecord> paths;
  } cases[] = {
      {"duplicated", {PathRecord(0, "\\D1\\"), PathRecord(0, "\\D2\\")}},
      {"beyond its position", {PathRecord(0, "\\P1\\"), PathRecord(5, "\\P2\\")}},
      {"swapped", {PathRecord(1, "\\S1\\"), PathRecord(0, "\\S2\\")}},
  };
  constexpr int32_t kChannel = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int appends = 0;
    // A runaway append would fill the table: the engine says so after a few.
    wrapped_engine::Changes().beforeTableChange = [&](int32_t table, const std::string& call) -> std::optional<int32_t> {
      // Other tables and other calls go on as usual: an empty optional leaves them to the engine.
      if (table != PathTableOf(kChannel) || call != "Append") return std::nullopt;
      if (++appends > 5) return DB_TABLE_FULL;
      return std::nullopt;
    };
    DiagRecorder diagnostics;
    OpenWith({{kChannel,
               {{Fragment(At(kDay, 1), 1, 0), Fragment(At(kDay, 2), 2, 1)}, {DayRecord(At(kDay, 2), 2)}, c.paths}}});
    ArcTime newest = 0;
    EXPECT_EQ(db.GetLastTime(kChannel, newest), 1) << "the channel is scanned again";
    EXPECT_EQ(newest, 0u);
    for (const TPathRecord& stored : c.paths) EXPECT_TRUE(paths_.Contains(stored.path)) << "the scan looks there";
    EXPECT_EQ(diagnostics.linesStartingWith("TKVDataBase.OpenTestTables:: Clear ArhivTable(ChanTab=%d) as PathIndex")
                  .size(),
              1u);

    ASSERT_EQ(Add(kChannel, At(kDay, 3), "\\NEW\\"), 0);
    EXPECT_EQ(appends, 1);
    std::string path;
    EXPECT_EQ(db.GetPath(kChannel, 0, path), 0);
    EXPECT_EQ(path, "\\NEW\\");
    db.Close(0);
    ASSERT_EQ(Open(db), 0);
    ASSERT_EQ(Add(kChannel, At(kDay, 4), "\\NEWER\\"), 0);
    EXPECT_EQ(appends, 2);
    const ChannelTables stored = CloseAndRead({kChannel}).channels[kChannel];
    ASSERT_EQ(stored.paths.size(), 2u);
    EXPECT_EQ(stored.paths[0].pathIndex, 0);
    EXPECT_EQ(stored.paths[1].pathIndex, 1);
    EXPECT_EQ(stored.paths[1].path, "\\NEWER\\");
    // Just the two added since the repair; the records stored before it are gone.
    ASSERT_EQ(stored.fragments.size(), 2u);
    EXPECT_EQ(stored.fragments[0].pathIndex, 0);
    EXPECT_EQ(stored.fragments[1].pathIndex, 1);
    // The hook holds a reference to appends, which ends with this round, so it has to be taken out
    // first.
    wrapped_engine::Changes().beforeTableChange = nullptr;
  }
}

TEST_F(AddTest, PathsStoredBeforeASessionKeepTheirIndexesAfterTheNextOpen) {
  OpenWith();
  ASSERT_EQ(Add(3, At(kDay, 1), "\\ZZZ\\"), 0);
  ASSERT_EQ(Add(3, At(kDay, 2), "\\AAA\\"), 0);
  db.Close(0);
  ASSERT_EQ(Open(db), 0);
  int32_t index = -1;
  ASSERT_EQ(db.FindPathIndex(3, "\\aaa\\", index), 0);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(db.FindPathIndex(3, "\\BBB\\", index), 0);
  EXPECT_EQ(index, 2);
}

}  // namespace
