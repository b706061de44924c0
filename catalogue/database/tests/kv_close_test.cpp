// Closing a disk's database: what goes into the header, and which codes
// delete the file.
#include <gtest/gtest.h>

#include "catalogue/disk_message.h"
#include "catalogue/header_params.h"
#include "database_fixture.h"
#include "diag_recorder.h"
#include "platform/files.h"

using namespace korvane;

namespace {

using CloseTest = DatabaseTest;

// Bits of channels 0..119 as given; the bits of unused channel numbers are 1.
std::vector<uint32_t> WithUnusedBitsSet(std::vector<uint32_t> channelWords) {
  // Word 3 covers channels 96 to 127. Its low 24 bits are channels 96 to 119, and the top 8 are
  // numbers no channel uses. The caller must pass at least four words; resize() then adds the
  // remaining ones with every bit set.
  channelWords[3] |= 0xFF000000u;
  channelWords.resize(kScanBitWords, 0xFFFFFFFFu);
  return channelWords;
}

// A new database starts with all 120 channels flagged. Closing with kResultStopped stores the
// flags as they are, so the next open finds them again, while Close(0) stores them cleared.
TEST_F(CloseTest, AStopKeepsTheNeedsScanFlagsAndACleanCloseClearsThem) {
  TKVDataBase db(&log_, 1);
  ASSERT_EQ(Open(db), 0);
  db.Close(kResultStopped);
  EXPECT_EQ(ScanBitWords(), WithUnusedBitsSet({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00FFFFFF}));
  EXPECT_TRUE(db.DatabasePath().empty());

  ASSERT_EQ(Open(db), 0);
  EXPECT_EQ(db.ScanCount(), 120) << "the flags came back from the header";
  db.Close(0);
  EXPECT_EQ(ScanBitWords(), WithUnusedBitsSet({0, 0, 0, 0}));
  ASSERT_EQ(Open(db), 0);
  EXPECT_EQ(db.ScanCount(), 0);
}

// The disk thread closes with the last result even when the file never
// opened; here a file held elsewhere leaves Open with the path set.
TEST_F(CloseTest, OnlyCodesOfADamagedFileDeleteIt) {
  const struct {
    int32_t code;
    int message;  // -1: none
  } cases[] = {
      {DB_FOREIGN_MIDLE_PAGE, kMsgDatabaseDeleted}, {DB_FILE_TOO_SMALL, kMsgDatabaseDeleted},
      {DB_SIZE_FAILED, kMsgDatabaseDeleted},        {DB_BAD_MIDLE_REF, kMsgDatabaseDeleted},
      {DB_BAD_DATA_REF, kMsgDatabaseDeleted},       {DB_BAD_MIDLE_PAGE, kMsgDatabaseDeleted},
      {DB_MIDLE_TYPE, kMsgDatabaseDeleted},         {DB_BAD_DATA_PAGE, kMsgDatabaseDeleted},
      {DB_DATA_TYPE, kMsgDatabaseDeleted},          {DB_FOREIGN_DATA_PAGE, kMsgDatabaseDeleted},
      {DB_BAD_MAIN_PAGE, kMsgDatabaseDeleted},      {kResultWrongTableShape, kMsgDatabaseDeleted},
      // Not proof of damage: the file stays.
      {DB_CREATE_FAILED, kMsgDatabaseKept},         {kResultWrongConstants, kMsgDatabaseKept},
      {DB_BAD_HEADER, kMsgDatabaseKept},  // no cause found by Open
      {0, -1},                                      {kResultStopped, -1},
      {kResultForeignOwner, -1},
      {DB_WRITE_FAILED, -1},                        {DB_RECORD_INDEX, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The content is irrelevant, since the file is held exclusively and the open is stopped before
    // it can read it. It is written anew for each case because some codes delete it.
    folder_.write("d/Korvane/Dorrel.vab", std::string(4096, '\0'));
    TKVDataBase db(&log_, 1);
    {
      platform::OpenOptions hold;
      hold.access = platform::Access::ReadWrite;
      hold.lockExclusive = true;
      auto held = platform::OpenFile(kDatabaseFile, hold);
      // Set to the number of waits so far, which grows from case to case, so that the stop is due
      // in this case's open and not just in the first one's.
      disk_.stopAfterWaits = static_cast<int>(disk_.waits.size());
      ASSERT_EQ(Open(db), kResultStopped);
    }
    // Drops what the failed open reported. The holding handle is already released by the end of
    // the scope, so it can't block the deletion.
    TakeEvents();
    db.Close(c.code);
    EXPECT_EQ(DatabaseFileExists(), c.message != kMsgDatabaseDeleted);
    const auto events = TakeEvents();
    if (c.message < 0) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kDiskEventError);
    EXPECT_EQ(events[0].code, c.code);
    EXPECT_EQ(events[0].text, DiskMessageText(c.message, {kDatabaseFile, c.code}));
  }
}

// The first close deletes the file and leaves nothing for the second to act on: the same code now
// gives neither an event nor an assertion. The recorder is created in between, so it sees the
// second close alone.
TEST_F(CloseTest, ASecondCloseAfterTheFileIsGoneDeletesNothingMore) {
  TKVDataBase db(&log_, 1);
  ASSERT_EQ(Open(db), 0);
  db.Close(DB_BAD_DATA_PAGE);
  TakeEvents();
  DiagRecorder diagnostics;
  db.Close(DB_BAD_DATA_PAGE);
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_TRUE(diagnostics.assertions().empty());
}

// The limit counts characters, not bytes: the long name is cut after the 32nd, inside its sixth
// word. An empty name must be stored like any other; if it were skipped, the old name would come
// back at the next open.
TEST_F(CloseTest, ChannelNamesKeep32CharactersAndAnEmptyNameReplacesAStoredOne) {
  const std::string longName = "Касса номер один у главного входа в здание";
  TKVDataBase db(&log_, 1);
  ASSERT_EQ(Open(db), 0);
  db.SetChannelName(3, longName);
  db.SetChannelName(4, "Склад");
  db.Close(0);

  ASSERT_EQ(Open(db), 0);
  std::string name;
  db.GetChannelName(3, name);
  EXPECT_EQ(name, "Касса номер один у главного вход");
  db.GetChannelName(4, name);
  EXPECT_EQ(name, "Склад");
  db.SetChannelName(4, "");
  db.Close(0);

  ASSERT_EQ(Open(db), 0);
  db.GetChannelName(4, name);
  EXPECT_EQ(name, "");
}

TEST_F(CloseTest, AChannelTheEngineFoundDamagedKeepsItsScanFlagUntilItsScanCompletes) {
  CreateDatabase();
  wrapped_engine::Changes().checkFlags[ArhivTableOf(9)] = DB_CHECK_TRIMMED_BACK;
  TKVDataBase db(&log_, 1);
  ASSERT_EQ(Open(db), 0);
  EXPECT_EQ(db.ScanCount(), 1);
  db.Close(0);
  EXPECT_EQ(ScanBitWords(), WithUnusedBitsSet({1u << 9, 0, 0, 0}));

  // With the engine reporting no damage any more, the flag seen after this open can have come from
  // the header alone. ClearNeedsScan() is what finally lets a clean close drop it.
  wrapped_engine::Changes() = {};
  ASSERT_EQ(Open(db), 0);
  ArcTime newest = 0;
  EXPECT_EQ(db.GetLastTime(9, newest), 1);
  db.ClearNeedsScan(9);
  db.Close(0);
  EXPECT_EQ(ScanBitWords(), WithUnusedBitsSet({0, 0, 0, 0}));
}

TEST_F(CloseTest, AnOpenRefusedBeforeTheCheckWritesNoNamesOrFlagsIntoTheFile) {
  TKVDataBase db(&log_, 1);
  ASSERT_EQ(Open(db), 0);
  db.SetChannelName(3, "Вход");
  db.Close(kResultStopped);

  // An engine version that Open refuses before any names or flags are loaded. If the close wrote
  // its empty state, the stored name and the 120 flags would be lost, which the third object
  // checks for.
  wrapped_engine::Changes().version = 2;
  TKVDataBase refused(&log_, 1);
  ASSERT_EQ(Open(refused), kResultWrongConstants);
  refused.Close(kResultWrongConstants);
  wrapped_engine::Changes() = {};

  TKVDataBase reopened(&log_, 1);
  ASSERT_EQ(Open(reopened), 0);
  EXPECT_EQ(reopened.ScanCount(), 120);
  std::string name;
  reopened.GetChannelName(3, name);
  EXPECT_EQ(name, "Вход");
}

TEST_F(CloseTest, AStopDuringTheCheckKeepsTheNamesOfChannelsNotYetLoaded) {
  TKVDataBase db(&log_, 1);
  ASSERT_EQ(Open(db), 0);
  db.SetChannelName(100, "Парковка");
  db.Close(0);

  TKVDataBase stopped(&log_, 1);
  // Lets the open look for a stop a few more times and then stops it partway through the check.
  // Channel 100 has not been loaded by then, so the close must leave its stored name alone instead
  // of writing an empty one.
  disk_.stopAfterLooks = disk_.looks + 5;
  ASSERT_EQ(Open(stopped), kResultStopped);
  stopped.Close(kResultStopped);
  disk_.stopAfterLooks = -1;

  TKVDataBase reopened(&log_, 1);
  ASSERT_EQ(Open(reopened), 0);
  std::string name;
  reopened.GetChannelName(100, name);
  EXPECT_EQ(name, "Парковка");
}

}  // namespace
