// The settings file: defaults, values that do not convert, the case of
// names, the round trip, the all-or-nothing write, and the folders.
#include "veltro/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/files.h"
#include "platform/registry.h"
#include "testing/temp_folder.h"
#include "veltro/settings_folders.h"

using namespace veltro;

namespace {

constexpr TDateTime k21May2014 = 41780;                        // 2014-05-21
constexpr TDateTime k130507 = (13 * 3600 + 5 * 60 + 7) / 86400.0;  // 13:05:07

struct ReadCase {
  const char* name;
  const char* file;  // nullptr: no file at all
  std::function<void(TVeltroSettings&)> expect;  // changes from the defaults
};

const ReadCase kReadCases[] = {
    {"NoFileGivesTheDefaults", nullptr, [](TVeltroSettings&) {}},
    {"EmptyFileGivesTheDefaults", "", [](TVeltroSettings&) {}},
    {"NamesIgnoreCase", "[vID]\nwIDTH=1024\nheight=700\n[params]\nADEINTER=1\nasound=0\n",
     [](TVeltroSettings& s) { s.Width = 1024, s.Height = 700, s.Deinter = true, s.Sound = false; }},
    {"MainIsReadUnderEitherSpelling", "[MAIN]\nFastIndex=2\nMashtabIndex=5\nSyncDiffTime=-5\n",
     [](TVeltroSettings& s) { s.FastIndex = 2, s.MashtabIndex = 5, s.SyncDiffTime = -5; }},
    {"NumbersThatDoNotConvertGiveTheDefault", "[Vid]\nWidth=abc\nTop=1.5\nLeft=\n[Main]\nMashtabIndex=x\n",
     [](TVeltroSettings&) {}},
    {"MenuStyleTwoIsKept", "[Vid]\nMenuStyle=2\n", [](TVeltroSettings& s) { s.MenuStyle = 2; }},
    {"AnyOtherMenuStyleReadsAsOne", "[Vid]\nMenuStyle=3\n", [](TVeltroSettings&) {}},
    {"BooleansZeroFalseAnyOtherNumberTrue", "[Vid]\nInstrum=0\nInform=5\nDiagram=-1\nControl=0\n",
     [](TVeltroSettings& s) { s.Instrum = false, s.Control = false; }},
    {"BooleansThatDoNotConvertGiveTheDefault", "[Vid]\nInstrum=maybe\n[Params]\naDeinter=yes\n",
     [](TVeltroSettings&) {}},
    {"DateAndTimeInTheWrittenForm", "[Main]\nDate=21.05.2014\nTime=13:05:07\n",
     [](TVeltroSettings& s) { s.Date = k21May2014, s.Time = k130507; }},
    {"DateInOtherForms", "[Main]\nDate=2014-05-21\nTime=13:05:07.000\n",
     [](TVeltroSettings& s) { s.Date = k21May2014, s.Time = k130507; }},
    {"DateWithATwoDigitYear", "[Main]\nDate=21/05/14\n", [](TVeltroSettings& s) { s.Date = k21May2014; }},
    {"DateAndTimeThatAreNotCalendarValuesGiveTheDefault", "[Main]\nDate=31.02.2014\nTime=25:00:00\n",
     [](TVeltroSettings&) {}},
    {"DateAndTimeInUnknownFormsGiveTheDefault", "[Main]\nDate=May 21 2014\nTime=1 pm\n", [](TVeltroSettings&) {}},
};

class SettingsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsRead, GivesTheExpectedValues) {
  testing_support::TempFolder folder;
  if (GetParam().file != nullptr) folder.write("Veltro.ini", GetParam().file);
  TVeltroSettings expected;
  GetParam().expect(expected);
  EXPECT_EQ(ReadSettings(folder / "Veltro.ini"), expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, SettingsRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TVeltroSettings NonDefaults() {
  TVeltroSettings s;
  s.Width = 1280, s.Height = 1024, s.Top = -20, s.Left = 1930, s.ControlWidth = 250, s.DiagHeight = 300, s.MenuStyle = 2;
  s.Instrum = false, s.Inform = false, s.Diagram = false, s.Control = false;
  s.FastIndex = 4, s.MashtabIndex = 0, s.Date = k21May2014, s.Time = k130507, s.SyncDiffTime = 250;
  s.DirectX = false, s.Sound = false, s.FullFrame = false, s.Deinter = true;
  return s;
}

TEST(SettingsWrite, RoundTripsEveryKeyInTheFixedForms) {
  testing_support::TempFolder folder;
  const std::string path = folder / "Veltro.ini";
  ASSERT_TRUE(WriteSettings(path, NonDefaults()));
  EXPECT_EQ(ReadSettings(path), NonDefaults());
  const std::string text = folder.read("Veltro.ini");
  EXPECT_NE(text.find("[MAIN]"), std::string::npos);
  EXPECT_NE(text.find("Date=21.05.2014"), std::string::npos);
  EXPECT_NE(text.find("Time=13:05:07"), std::string::npos);
  EXPECT_NE(text.find("Instrum=0"), std::string::npos);
  EXPECT_NE(text.find("aDeinter=1"), std::string::npos);
}

TEST(SettingsWrite, ZeroDateAndTimeRoundTrip) {
  testing_support::TempFolder folder;
  const std::string path = folder / "Veltro.ini";
  ASSERT_TRUE(WriteSettings(path, TVeltroSettings{}));
  EXPECT_EQ(ReadSettings(path), TVeltroSettings{});
  EXPECT_NE(folder.read("Veltro.ini").find("Date=30.12.1899"), std::string::npos);
}

TEST(SettingsWrite, KeepsWhatElseTheFileHoldsAndAnExistingMainSection) {
  testing_support::TempFolder folder;
  folder.write("Veltro.ini", "[Main]\nFastIndex=1\nOwnKey=kept\n[Other]\nA=1\n");
  const std::string path = folder / "Veltro.ini";
  ASSERT_TRUE(WriteSettings(path, NonDefaults()));
  const std::string text = folder.read("Veltro.ini");
  EXPECT_NE(text.find("OwnKey=kept"), std::string::npos);
  EXPECT_NE(text.find("[Other]"), std::string::npos);
  EXPECT_EQ(text.find("FastIndex=1"), std::string::npos);
  EXPECT_EQ(text.find("[MAIN]"), std::string::npos) << "the existing section takes the keys";
  EXPECT_EQ(ReadSettings(path), NonDefaults());
}

TEST(SettingsWrite, MenuStyleThreeInTheFileIsWrittenBackAsOne) {
  testing_support::TempFolder folder;
  folder.write("Veltro.ini", "[Vid]\nMenuStyle=3\n");
  const std::string path = folder / "Veltro.ini";
  ASSERT_TRUE(WriteSettings(path, ReadSettings(path)));
  EXPECT_NE(folder.read("Veltro.ini").find("MenuStyle=1"), std::string::npos);
}

TEST(SettingsWrite, AFailedWriteLeavesTheOldFileAsItWas) {
  testing_support::TempFolder folder;
  const std::string old = "[Vid]\r\nWidth=1111\r\n";
  folder.write("Veltro.ini", old);
  // The draft beside the file cannot be made: a folder holds its name.
  ASSERT_EQ(platform::CreateDirectoryTree(folder / "Veltro.ini.new"), platform::ERROR_SUCCESS);
  EXPECT_FALSE(WriteSettings(folder / "Veltro.ini", NonDefaults()));
  EXPECT_EQ(folder.read("Veltro.ini"), old);
}

TEST(SettingsWrite, AMissingFolderFailsWithoutCreatingIt) {
  testing_support::TempFolder folder;
  EXPECT_FALSE(WriteSettings(folder / "gone/Veltro.ini", NonDefaults()));
  EXPECT_FALSE(platform::DirectoryExists(folder / "gone"));
}

struct DateCase {
  const char* text;
  bool valid;
  TDateTime date;
};

TEST(SettingsDates, ParseTheUsualShortForms) {
  const DateCase cases[] = {
      {"21.05.2014", true, k21May2014}, {"1.5.2014", true, k21May2014 - 20}, {"21-05-2014", true, k21May2014},
      {"21/05/2014", true, k21May2014}, {"21.05.14", true, k21May2014},      {"21.05.49", true, 54564},
      {"21.05.50", true, 18404},        {" 21.05.2014 ", true, k21May2014},  {"2014-05-21", true, k21May2014},
      {"2014.05.21", false, 0},         {"21.05/2014", false, 0},            {"21.05.214", false, 0},
      {"29.02.2013", false, 0},         {"00.05.2014", false, 0},            {"21.13.2014", false, 0},
      {"", false, 0},                   {"21..2014", false, 0},              {"+1.05.2014", false, 0},
  };
  for (const DateCase& c : cases) {
    TDateTime date = -1;
    EXPECT_EQ(ParseSettingsDate(c.text, date), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(date, c.date) << c.text;
    }
  }
  EXPECT_EQ(FormatSettingsDate(k21May2014), "21.05.2014");
  EXPECT_EQ(FormatSettingsDate(k21May2014 + 0.99), "21.05.2014");
}

TEST(SettingsDates, TimesWithinOneDay) {
  struct TimeCase {
    const char* text;
    bool valid;
    int ms;
  };
  const TimeCase cases[] = {
      {"13:05:07", true, 47107000}, {"13:05", true, 47100000}, {"0:0:0", true, 0},      {"23:59:59.5", true, 86399500},
      {"24:00:00", false, 0},       {"12:60", false, 0},       {"12", false, 0},        {"12:00:00:00", false, 0},
      {"12:00:0x", false, 0},       {"12:00:00.", false, 0},   {"12:00:00.1234", false, 0},
  };
  for (const TimeCase& c : cases) {
    TDateTime time = -1;
    EXPECT_EQ(ParseSettingsTime(c.text, time), c.valid) << c.text;
    if (c.valid) {
      EXPECT_NEAR(time * 86400000.0, c.ms, 0.01) << c.text;
    }
  }
  EXPECT_EQ(FormatSettingsTime(k130507), "13:05:07");
  EXPECT_EQ(FormatSettingsTime(k21May2014 + k130507), "13:05:07") << "the date part is not the time's";
}

TEST(SettingsFolders, BesideTheProgramWithoutTheRegistryKey) {
  testing_support::TempFolder folder;
  const TSettingsFolders folders = FindSettingsFolders(folder.path());
  EXPECT_EQ(folders.SettingsFolder, folder.path() + "\\");
  EXPECT_EQ(folders.ImageFolder, folder.path() + "\\Image");
  EXPECT_EQ(folders.ExportFolder, folder.path() + "\\Export");
  EXPECT_EQ(folders.SettingsFile(), folder.path() + "\\Veltro.ini");
}

TEST(SettingsFolders, TheRegistryPathGetsItsTrailingBackslash) {
  testing_support::TempFolder folder;
  auto key = platform::RegistryKey::Create(platform::RootKey::LocalMachine, kSettingsRegistryKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->writeString("path", "D:\\Rec"));
  const TSettingsFolders folders = FindSettingsFolders(folder.path());
  EXPECT_EQ(folders.SettingsFile(), "D:\\Rec\\Veltro.ini");
  EXPECT_EQ(folders.ImageFolder, "D:\\Rec\\Image");
  ASSERT_TRUE(key->writeString("path", ""));
  EXPECT_EQ(FindSettingsFolders(folder.path()).SettingsFolder, folder.path() + "\\")
      << "an empty value must not make the root the settings folder";
}

TEST(SettingsFolders, ImageAndExportAreCreatedOneLevelOnly) {
  testing_support::TempFolder folder;
  EXPECT_TRUE(CreateSettingsSubfolders(FindSettingsFolders(folder.path())));
  EXPECT_TRUE(platform::DirectoryExists(folder / "Image"));
  EXPECT_TRUE(platform::DirectoryExists(folder / "Export"));
  EXPECT_TRUE(CreateSettingsSubfolders(FindSettingsFolders(folder.path()))) << "existing folders are fine";
  EXPECT_FALSE(CreateSettingsSubfolders(FindSettingsFolders(folder / "missing")));
  EXPECT_FALSE(platform::DirectoryExists(folder / "missing"));
}

}  // namespace
