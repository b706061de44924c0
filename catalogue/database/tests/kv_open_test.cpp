// Opening a disk's database: creation, the conditions that are retried and
// reported once, and files that are not the disk's own.
#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/disk_message.h"
#include "catalogue/header_params.h"
#include "catalogue/program_texts.h"
#include "database_fixture.h"
#include "diag_recorder.h"
#include "platform/files.h"
#include "platform/paths.h"

using namespace korvane;

namespace {

using OpenTest = DatabaseTest;

// Opens a database file on a mapped test drive under many conditions and checks the result code,
// the logged texts and what is left on the disk. A test prepares the file, the settings or the
// engine's behaviour and calls Open; where the file's fate matters, it passes the result to Close,
// which deletes or keeps the file. Conditions that Open waits out are ended through
// disk_.stopAfterWaits. TakeTexts and TakeEvents empty the log, so each call sees only what came
// since the last one. Expected texts are either spelled out or built by index here.
std::string Message(int index, std::initializer_list<DiskMessageArg> args) { return DiskMessageText(index, args); }

TEST_F(OpenTest, AMissingDatabaseIsCreatedWithEveryChannelToScanAndMarkedAsHeldByUs) {
  TKVDataBase db(&log_, 1);
  ASSERT_EQ(Open(db), 0);
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(db.DatabasePath(), kDatabaseFile);
  EXPECT_EQ(db.ScanCount(), 120);
  ArcTime newest = 1;
  EXPECT_EQ(db.GetLastTime(0, newest), 1);
  EXPECT_EQ(newest, 0u);
  const auto events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, kDiskEventDatabaseFile);
  EXPECT_EQ(events[0].text, "Файл базы данных не найден(" + kDatabaseFile + "): Создаем базу данных");
  EXPECT_EQ(posts_, 1);
  EXPECT_EQ(HeaderParam(kParamVolumeSerial), kSerial);
  // The header's full scan value stays 0 although ScanCount gives 120, so it does not tell whether
  // single channels wait for a scan.
  EXPECT_EQ(HeaderParam(kParamFullScan), 0u);
  // Held by us from its creation: this program, drive D:, our port and address.
  EXPECT_EQ(HeaderParam(kParamLockWord), 0x01000000u + 3 * 65536 + kPort);
  EXPECT_EQ(HeaderParam(kParamHolderIp), kOwnIp);
  // This code leaves the file in place: the open below reports that it opens the database, not
  // that it creates one.
  db.Close(-31);

  // A second open marks the file as held again.
  ASSERT_EQ(Open(db), 0);
  EXPECT_EQ(HeaderParam(kParamLockWord), 0x01000000u + 3 * 65536 + kPort);
  EXPECT_EQ(HeaderParam(kParamHolderIp), kOwnIp);
  EXPECT_EQ(TakeTexts(), std::vector<std::string>{Message(kMsgOpeningDatabase, {kDatabaseFile})});
}

// Words 20 and 24 stay the same while word 28 grows with the cluster: 4096 for a cluster of 4096,
// but half the cluster for 65536 and 131072. Word 40 is the cluster divided by 512: 8, 128 and
// 256.
TEST_F(OpenTest, TheCreatedFilesPagesFollowTheClusterSize) {
  const struct {
    uint32_t cluster, main, midle, data;
  } cases[] = {{4096, 1024, 512, 4096}, {65536, 1024, 512, 32768}, {131072, 1024, 512, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cluster);
    // The previous case's file would be opened instead of a new one being created.
    platform::DeleteFile(kDatabaseFile);
    MapDrive(kSerial, c.cluster);
    TKVDataBase db(&log_, 1);
    ASSERT_EQ(Open(db, kServer, kSerial, c.cluster), 0);
    db.Close(0);
    EXPECT_EQ(HeaderWord(20), c.main);
    EXPECT_EQ(HeaderWord(24), c.midle);
    EXPECT_EQ(HeaderWord(28), c.data);
    EXPECT_EQ(HeaderWord(40), c.cluster / 512) << "sectors per cluster";
  }
}

TEST_F(OpenTest, WithoutDatabaseSettingsOrPathsOpenWaitsAndReportsOnceUntilStopped) {
  TKVDataBase db(&log_, 0);
  // The stop comes with the wait after the counted ones, so 3 gives four waits of 3000, all
  // covered by one event.
  disk_.stopAfterWaits = 3;
  EXPECT_EQ(Open(db), kResultStopped);
  EXPECT_EQ(disk_.waits, (std::vector<uint32_t>{3000, 3000, 3000, 3000}));
  const auto events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, kDiskEventDatabaseFile);
  EXPECT_EQ(events[0].text, Message(kMsgCreateNeedsIni, {kDatabaseFile}));
  EXPECT_FALSE(DatabaseFileExists());
}

TEST_F(OpenTest, SettingsNamingAnotherServerLeaveTheDiskUntouched) {
  WriteSettings("[Arhive]\r\nServerName=Сервер2\r\n[Paths]\r\n\\CAMS\\=\r\n");
  // The 1 says that paths are known, so only the owner's name holds the creation back. The paths
  // in the other server's settings are not taken over either.
  TKVDataBase db(&log_, 1);
  disk_.stopAfterWaits = 2;
  EXPECT_EQ(Open(db), kResultStopped);
  EXPECT_EQ(TakeTexts(),
            std::vector<std::string>{"Это чужой архивный диск(Нельзя работать с чужим диском): Сервер(владелец) = Сервер2"});
  EXPECT_FALSE(DatabaseFileExists());
  EXPECT_EQ(paths_.Count(), 0);
}

TEST_F(OpenTest, SettingsWithoutServerNameAreOursAndTheirPathsAllowCreation) {
  WriteSettings("[Paths]\r\n\\CAMS\\=\r\n\\Архив 2\\=\r\n");
  // Starts with no paths known; reading the settings raises this to 1 before the creation, which
  // would otherwise wait.
  TKVDataBase db(&log_, 0);
  ASSERT_EQ(Open(db), 0);
  EXPECT_EQ(db.PathsKnown(), 1);
  EXPECT_EQ(paths_.Snapshot(), (std::vector<std::string>{"\\CAMS\\", "\\Архив 2\\"}));
  EXPECT_TRUE(DatabaseFileExists());
}

TEST_F(OpenTest, SettingsPathsThatCouldLeaveTheirFolderAreRefusedWithMessage27) {
  // Five ways to be refused: a parent folder, a current folder, a drive letter, an empty name
  // between two backslashes, and a length of 33 characters.
  const std::vector<std::string> refused = {"\\..\\ESCAPE\\", "\\A\\.\\B\\", "\\C:\\X\\", "\\A\\\\B\\",
                                            "\\THIS\\PATH\\IS\\LONGER\\THAN\\THIRTY\\"};
  // NOSLASH is in neither expected list: it is passed over without an event.
  std::string text = "[Paths]\r\n\\GOOD\\=\r\nNOSLASH=\r\n";
  for (const auto& path : refused) text += path + "=\r\n";
  WriteSettings(text);
  TKVDataBase db(&log_, 1);
  ASSERT_EQ(Open(db), 0);
  EXPECT_EQ(paths_.Snapshot(), std::vector<std::string>{"\\GOOD\\"});
  std::vector<std::string> reported;
  for (const auto& event : TakeEvents()) {
    if (event.kind != kDiskEventDrive) continue;
    EXPECT_EQ(event.code, -3);
    reported.push_back(event.text);
  }
  std::vector<std::string> expected;
  for (const auto& path : refused) expected.push_back("Неверная длина пути к архиву(" + path + ")");
  EXPECT_EQ(reported, expected);
}

TEST_F(OpenTest, ADatabaseHeldByAnotherProcessIsReportedOnceWithItsHolder) {
  CreateDatabase();
  // The real engine, called past the wrapper, holds the file in place of the other process. The
  // handle is released only after Open returns, since Open meets a held file only while it lives.
  CDataBase* holder = nullptr;
  std::string file = kDatabaseFile;
  ASSERT_EQ(wrapped_engine::RealOpenDB()(file.data(), 0, nullptr, &holder), 0);
  holder->SetParam(kParamLockWord, static_cast<int32_t>(MakeLockWord(4, 4321)));
  holder->SetParam(kParamHolderIp, 0x0A010203);
  // The name comes back in capitals, and its percent signs have to reach the text as plain
  // characters, not as format marks.
  const auto owner = PackOwnerName("Сервер 100%s%d");
  for (uint32_t i = 0; i < kOwnerNameWords; ++i) holder->SetParam(kParamOwnerName + i, static_cast<int32_t>(owner[i]));

  TKVDataBase db(&log_, 1);
  disk_.stopAfterWaits = 2;
  EXPECT_EQ(Open(db), kResultStopped);
  EXPECT_EQ(TakeTexts(), std::vector<std::string>{"База данных(" + kDatabaseFile +
                                                  ") заблокирована: Приложение = 1, Сервер(владелец) = СЕРВЕР "
                                                  "100%S%D, IP адрес = 10.1.2.3, Udp порт = 4321"});
  EXPECT_EQ(holder->Release(), 0);
}

TEST_F(OpenTest, AHeldFileWithoutTheEngineMagicIsReportedOnceAsUnknownHolder) {
  // Zeros where the engine's header would be leave nothing to name the holder from.
  folder_.write("d/Korvane/Dorrel.vab", std::string(4096, '\0'));
  platform::OpenOptions hold;
  hold.access = platform::Access::ReadWrite;
  hold.lockExclusive = true;
  auto held = platform::OpenFile(kDatabaseFile, hold);
  ASSERT_NE(held, nullptr);

  TKVDataBase db(&log_, 1);
  disk_.stopAfterWaits = 2;
  EXPECT_EQ(Open(db), kResultStopped);
  EXPECT_EQ(TakeTexts(), std::vector<std::string>{Message(kMsgLockedUnknownHolder, {kDatabaseFile})});
}

TEST_F(OpenTest, AnotherServersDatabaseIsReleasedAndReportedOnce) {
  CreateDatabase();
  TKVDataBase db(&log_, 1);
  disk_.stopAfterWaits = 1;
  EXPECT_EQ(Open(db, "SERVER2"), kResultStopped);
  EXPECT_EQ(TakeTexts(), std::vector<std::string>{"Это чужая база данных(" + kDatabaseFile + "): Сервер(владелец) = SERVER1"});
  EXPECT_FALSE(db.IsOpen());
  // The empty call needs the file to be free, so it checks that Open let go of it.
  WithDatabase([](CDataBase&) {});
}

TEST_F(OpenTest, ADatabaseThatNeedsAScanWaitsForPathsToBeKnown) {
  CreateDatabase();
  WithDatabase([](CDataBase& db) { ASSERT_EQ(db.SetParam(kParamFullScan, 1), 0); });
  TKVDataBase db(&log_, 0);
  disk_.stopAfterWaits = 1;
  EXPECT_EQ(Open(db), kResultStopped);
  EXPECT_EQ(TakeTexts(), std::vector<std::string>{Message(kMsgScanNeedsIni, {kDatabaseFile})});
  EXPECT_FALSE(db.IsOpen());
}

// No flag of the header asks for a scan, but the check finds a damaged
// channel: with no paths known nothing could scan it, so the open waits,
// reported once, and neither the file nor the channel's scan flag is lost.
TEST_F(OpenTest, AChannelTheCheckFlagsWhileNoPathsAreKnownWaitsWithTheFileKept) {
  CreateDatabase();
  WithDatabase([](CDataBase& engine) {
    // The channel has a fragment and its day but no path record, so the fragment's path index
    // leads nowhere.
    WriteChannel(engine, 5, {{Fragment(At(100, 1), 1)}, {DayRecord(At(100, 1), 1)}, {}});
  });
  TKVDataBase db(&log_, 0);
  disk_.stopAfterWaits = 2;
  EXPECT_EQ(Open(db), kResultStopped);
  // Opening is reported first because the header gives no reason to wait; the second text follows
  // once the check has flagged the channel.
  EXPECT_EQ(TakeTexts(), (std::vector<std::string>{Message(kMsgOpeningDatabase, {kDatabaseFile}),
                                                   Message(kMsgScanNeedsIni, {kDatabaseFile})}));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_TRUE(DatabaseFileExists());
  // Bit 5 of the first word stands for channel 5; it is in the file although the open was stopped.
  EXPECT_EQ(ScanBitWords().at(0), 1u << 5);
}

// The holder let go of its file, and removed it, between the open's look
// and the reading of its header.
TEST_F(OpenTest, AHeldDatabaseWhoseHeaderCannotBeReadGivesMinus6AndMessage7) {
  CreateDatabase();
  // The hook removes the file and then fails the open, so the header is looked for in a file that
  // is gone.
  wrapped_engine::Changes().open = [](const std::string& path) {
    platform::DeleteFile(path);
    return int32_t{DB_OPEN_FAILED};
  };
  TKVDataBase db(&log_, 1);
  EXPECT_EQ(Open(db), kResultHeaderUnreadable);
  const auto events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, kDiskEventDatabaseOpen);
  EXPECT_EQ(events[0].text, Message(kMsgCannotReadDatabase, {kDatabaseFile}));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_TRUE(disk_.waits.empty()) << "the disk thread, not the open, tries again";
}

// A -12 deletes the file only when it is known to be another volume's or damaged.
TEST_F(OpenTest, ForeignVolumeAndDamagedHeadersAreDeleted) {
  const struct {
    const char* name;
    uint32_t openSerial;
    uint32_t clusterSize;
    bool damageHeader;
    bool deleted;
  } cases[] = {
      {"another volume serial", 0x99, kCluster, false, true},
      {"damaged header", kSerial, kCluster, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MapDrive(kSerial, kCluster);
    CreateDatabase();
    if (c.damageHeader) {
      std::fstream file(platform::ResolvePath(kDatabaseFile).value(), std::ios::in | std::ios::out | std::ios::binary);
      // Zeroing the first 8 bytes damages the header while the serial passed to Open still matches
      // the drive's, so the text gives the -12 and not a wrong volume.
      file.write("\0\0\0\0\0\0\0\0", 8);
    }
    MapDrive(kSerial, c.clusterSize);
    TKVDataBase db(&log_, 1);
    EXPECT_EQ(Open(db, kServer, c.openSerial, c.clusterSize), kResultForeignVolume);
    const std::string opening = c.openSerial != kSerial ? Message(kMsgWrongVolumeSerial, {kDatabaseFile})
                                                        : Message(kMsgCannotOpenDatabase, {-12, kDatabaseFile});
    // The open's own text is taken before Close, which is then given the -12, deletes the file and
    // reports that as a separate error event.
    EXPECT_EQ(TakeTexts(), std::vector<std::string>{opening});
    db.Close(kResultForeignVolume);
    EXPECT_EQ(DatabaseFileExists(), !c.deleted);
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kDiskEventError);
    EXPECT_EQ(events[0].code, -12);
    EXPECT_EQ(events[0].text, Message(c.deleted ? kMsgDatabaseDeleted : kMsgDatabaseKept, {kDatabaseFile, -12}));
    platform::DeleteFile(kDatabaseFile);
  }
}

// A database made for another cluster size than the drive map sets is not
// damaged: it is kept, and every open that fails the same way after the
// first is silent.
TEST_F(OpenTest, ADatabaseOfAnotherClusterSizeIsKeptAndReportedOnceForEachPairOfSizes) {
  CreateDatabase();
  TKVDataBase db(&log_, 1);
  // The silence belongs to one db object and one pair of sizes: 65536 is reported once for three
  // opens, and 8192 is reported again as a new pair.
  const struct {
    uint32_t volumeCluster;
    bool reported;
  } opens[] = {{65536, true}, {65536, false}, {65536, false}, {8192, true}, {8192, false}};
  for (const auto& open : opens) {
    SCOPED_TRACE(open.volumeCluster);
    MapDrive(kSerial, open.volumeCluster);
    EXPECT_EQ(Open(db, kServer, kSerial, open.volumeCluster), kResultOtherCluster);
    db.Close(kResultOtherCluster);
    const auto events = TakeEvents();
    if (!open.reported) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kDiskEventError);
    EXPECT_EQ(events[0].code, kResultOtherCluster);
    EXPECT_EQ(events[0].text, Message(kMsgOtherClusterKept, {kDatabaseFile, kCluster, open.volumeCluster}));
  }
  EXPECT_TRUE(DatabaseFileExists());

  // A successful open clears what was reported, so 65536 is told once more. The successful open's
  // own events are taken first, to leave only that text.
  MapDrive(kSerial, kCluster);
  ASSERT_EQ(Open(db), 0);
  db.Close(0);
  TakeEvents();
  MapDrive(kSerial, 65536);
  EXPECT_EQ(Open(db, kServer, kSerial, 65536), kResultOtherCluster);
  EXPECT_EQ(TakeTexts(), std::vector<std::string>{Message(kMsgOtherClusterKept, {kDatabaseFile, kCluster, 65536})})
      << "told again after the database was usable meanwhile";
}

TEST_F(OpenTest, AnEngineOfAnotherVersionGivesMinus34AndTheFileIsKept) {
  CreateDatabase();
  wrapped_engine::Changes().version = 2;
  TKVDataBase db(&log_, 1);
  EXPECT_EQ(Open(db), kResultWrongConstants);
  EXPECT_EQ(TakeTexts(), std::vector<std::string>{"ОШИБКА: Неверные значения констант из файла базы данных(" + kDatabaseFile +
                                                  "): Версия БД = 2, Параметр1 = 512, Параметр2 = 100, Параметр3 = 32"});
  db.Close(kResultWrongConstants);
  EXPECT_TRUE(DatabaseFileExists());
  EXPECT_EQ(TakeTexts(), std::vector<std::string>{Message(kMsgDatabaseKept, {kDatabaseFile, -34})});
}

TEST_F(OpenTest, CreationWithAnEngineOfAnotherVersionGivesMinus1) {
  // The engine's -34 appears in the texts, while Open returns its own code for a refused creation.
  wrapped_engine::Changes().version = 2;
  TKVDataBase db(&log_, 1);
  EXPECT_EQ(Open(db), kResultCreationRefused);
  EXPECT_EQ(TakeTexts(), (std::vector<std::string>{Message(kMsgCreatingDatabase, {kDatabaseFile}),
                                                   Message(kMsgChannelTableCreateError, {-34, kDatabaseFile, 0}),
                                                   Message(kMsgCannotCreateDatabase, {-34, kDatabaseFile})}));
}

TEST_F(OpenTest, AFileThatAppearsBeforeCreationIsNotDeleted) {
  // The file appears after Open has found none and before the engine makes its own, so Close must
  // not take it for a leftover of the failed creation.
  wrapped_engine::Changes().create = [](const std::string& path) {
    platform::WriteFileAtomically(path, "made by another process");
    return int32_t{DB_CREATE_FAILED};
  };
  TKVDataBase db(&log_, 1);
  EXPECT_EQ(Open(db), DB_CREATE_FAILED);
  TakeEvents();
  db.Close(DB_CREATE_FAILED);
  EXPECT_TRUE(DatabaseFileExists());
  EXPECT_EQ(TakeTexts(), std::vector<std::string>{Message(kMsgDatabaseKept, {kDatabaseFile, -16})});
}

TEST_F(OpenTest, AnOwnerNameOf128CharactersFillsTheHeaderAndReadsBackWhole) {
  std::string owner;
  // 127 Latin letters and one Cyrillic letter make 128 characters, four to each of 32 header
  // words, so the last one is the top byte of word 31. That works because cp1251 stores the
  // Cyrillic letter in one byte.
  for (int i = 0; i < 127; ++i) owner += static_cast<char>('A' + i % 26);
  owner += "Я";
  TKVDataBase db(&log_, 1);
  ASSERT_EQ(Open(db, owner), 0);
  EXPECT_EQ(HeaderParam(kParamOwnerName + 31) >> 24, 0xDFu) << "the last character, in cp1251, and no terminator";
  TUserParams params;
  ASSERT_EQ(db.ReadUserParams(params), 0);
  EXPECT_EQ(params.ownerName, owner);
  db.Close(0);
  ASSERT_EQ(ReadHeldHeader(kDatabaseFile, params), 0);
  EXPECT_EQ(params.ownerName, owner);
  EXPECT_EQ(Open(db, owner), 0) << "the name read back is the own name";
  db.Close(0);
  EXPECT_EQ(Open(db, owner + "MORE"), 0) << "a longer own name is what the header could keep of it";
}

}  // namespace
