/*
 * Checks path normalising, the order and merging of the path sources, the drive filter and the
 * text tables. The fixture maps C: and E: onto temporary folders; each test then registers paths
 * and writes device files before it asks the config. The config reads the registry and files at
 * the time of the call, so it can be constructed before a test sets them up.
 */
#include "catalogue/config.h"

#include <gtest/gtest.h>

#include "catalogue/program_texts.h"
#include "platform/drives.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "testing/temp_folder.h"

using namespace korvane;
using platform::RegistryKey;
using platform::RootKey;
using Paths = std::vector<std::string>;

namespace {

// A machine with drive C: (the recorder's installation) and E: (an archive
// disk) mapped onto temporary folders, and the recorder's registry keys.
class ConfigTest : public testing::Test {
 protected:
  // Writing a file into each folder makes sure the folder exists before a drive is mapped onto it.
  ConfigTest() {
    folder.write("c/.keep", "");
    folder.write("e/.keep", "");
    mapDrive('C', folder / "c");
    mapDrive('E', folder / "e");
  }

  static void mapDrive(char letter, const std::string& hostFolder) {
    platform::DriveMapping drive;
    drive.letter = letter;
    drive.folder = hostFolder;
    ASSERT_TRUE(platform::SetDrive(drive));
  }
  void registerRecorder(const std::string& path) { setPath("Software\\Korvane\\Korvane.exe", path); }
  void setPath(const std::string& key, const std::string& path) {
    RegistryKey::Create(RootKey::LocalMachine, key)->writeString("path", path);
  }
  // A device file as the recorder writes it: cp1251 text.
  void writeDeviceFile(int device, const std::vector<std::pair<int, std::string>>& cameras) {
    // One section per camera: {23, "F:\Cams0"} becomes [Canal23] followed by Path=F:\Cams0.
    std::string text;
    for (const auto& [camera, path] : cameras) {
      text += "[Canal" + std::to_string(camera) + "]\r\nPath=" + path + "\r\n";
    }
    // This is C:\Korvane as the config sees it, so the file is found only when the recorder is
    // registered there.
    folder.write("c/Korvane/Config/Devices/Dev" + std::to_string(device) + ".dev", platform::Utf8ToCp1251(text));
  }

  testing_support::TempFolder folder;
  TConfig config{"/opt/korvane"};
};

TEST(UsableArchivePath, NeedsADriveColonAndGetsATrailingBackslash) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"E:", "E:\\"},           {"e:\\Korvane", "e:\\Korvane\\"}, {"D:\\Korvane\\", "D:\\Korvane\\"},
               {"E", ""},                {"", ""},                         {"\\\\server\\share", ""},
               {"Korvane\\archive", ""}};
  for (const auto& c : cases) EXPECT_EQ(UsableArchivePath(c.in), c.out) << c.in;
}

// Camera 23 is the last one read from a file, and the absent Dev1.dev must not hide Dev2.dev. The
// recorder's key is itself a subkey, yet its folder is expected once.
TEST_F(ConfigTest, ListsRecorderFolderThenEverySubkeyThenDeviceFilesInOrder) {
  registerRecorder("C:\\Korvane");
  setPath("Software\\Korvane\\Archive1", "E:\\Korvane\\");  // sorts first among the subkeys
  setPath("Software\\Korvane\\Archive2", "F:");
  setPath("Software\\Korvane\\Broken", "\\\\server\\share");
  writeDeviceFile(0, {{0, "E:\\Cams"}, {23, "F:\\Cams0"}});
  writeDeviceFile(2, {{5, "G:\\Cams2"}});

  Paths list;
  config.AddRegistryPaths(list);
  config.AddDevicePaths(&list);
  EXPECT_EQ(list, (Paths{"C:\\Korvane\\", "E:\\Korvane\\", "F:\\", "E:\\Cams\\", "F:\\Cams0\\", "G:\\Cams2\\"}));
}

// The registry is read first, so its lower-case spelling stays. The Cyrillic letters show that
// case is ignored beyond ASCII and after the cp1251 decoding.
TEST_F(ConfigTest, APathInTwoCasesIsListedOnceAsTheRegistryWritesIt) {
  registerRecorder("C:\\Korvane\\");
  setPath("Software\\Korvane\\Disk", "e:\\архив\\");
  writeDeviceFile(1, {{0, "E:\\АРХИВ"}, {1, "E:\\АРХИВ\\"}});
  Paths list;
  int found = -1;
  EXPECT_EQ(config.GetLocalPaths("e:", list, found), 1);
  EXPECT_EQ(list, Paths{"e:\\архив\\"});
  EXPECT_EQ(found, 1);
}

// Device files are looked for below the recorder folder, so without one the file written here
// cannot be located.
TEST_F(ConfigTest, WithoutARecorderFolderNoDeviceFileIsReadButSubkeysCount) {
  setPath("Software\\Korvane\\Disk", "E:\\Korvane\\");
  writeDeviceFile(0, {{0, "E:\\Cams"}});
  EXPECT_EQ(config.GetRecorderFolder(), "");
  Paths list;
  int found = 0;
  config.GetLocalPaths("E:\\", list, found);
  EXPECT_EQ(list, Paths{"E:\\Korvane\\"});
}

TEST_F(ConfigTest, LocalPathsKeepOnlyTheAskedDrive) {
  registerRecorder("C:\\Korvane\\");
  setPath("Software\\Korvane\\Disk", "E:\\Korvane\\");
  // A usable path that is collected and then removed by the drive filter.
  writeDeviceFile(0, {{3, "C:\\Cams"}});

  Paths onE;
  int found = 0;
  EXPECT_EQ(config.GetLocalPaths("e:", onE, found), 1);
  EXPECT_EQ(onE, Paths{"E:\\Korvane\\"});
  EXPECT_EQ(found, 1);

  Paths onH;
  // The same found variable still holds 1 from the first call, so the 0 below proves it is written
  // again.
  EXPECT_EQ(config.GetLocalPaths("h:", onH, found), 1);
  EXPECT_TRUE(onH.empty());
  EXPECT_EQ(found, 0);
}

TEST_F(ConfigTest, NothingRegisteredGivesNothing) {
  Paths list;
  // Starts at 1 so that the expected 0 must come from the call.
  int found = 1;
  EXPECT_EQ(config.GetLocalPaths("C:", list, found), 1);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(found, 0);
  config.AddDevicePaths(nullptr);  // reported, not a crash
}

// The fixture's config member has filled the tables by the time the body runs.
TEST_F(ConfigTest, CreationFillsTheTextTables) {
  EXPECT_EQ(Texts().archiveCaption, "Архив");
  EXPECT_EQ(Texts().keepFreeCaption, "Поддерживать свободным:");
  EXPECT_EQ(Texts().diskStates[3], "Состояние: Доступен(Всего: %d Мб, Свободно: %d Мб");
  EXPECT_EQ(Texts().diskMessages[0], "При сканировании найдено %d дней");
  EXPECT_EQ(Texts().diskMessages[28], "Диск стартовал(%d)");
  EXPECT_EQ(Texts().diskMessages[36], "База данных(%s) будет удалена из-за ОШИБКИ(%d)");
  // Covers all the messages, so an entry left unfilled fails even if it is not checked by its
  // text.
  for (const auto& message : Texts().diskMessages) EXPECT_FALSE(message.empty());
  EXPECT_EQ(config.ProgramFolder(), "/opt/korvane");
}

}  // namespace
