#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <random>
#include <set>

#include "platform/drives.h"
#include "platform/text.h"
#include "testing/temp_folder.h"

using namespace platform;

namespace {

// Sample lines written with CRLF, as Windows writes them.
std::string Crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) (text += line) += "\r\n";
  return text;
}

const std::string kSettings = Crlf({
    "; written by hand",
    "Orphan=before any section",
    "[General]",
    "  Name = Первый  ",
    "name=second",
    "Count=0x1F",
    "Dollar=$ff",
    "AllBits=$FFFFFFFF",
    "Neg=-12",
    "Min=-2147483648",
    "TooBig=2147483648",
    "Bad=12abc",
    "Empty=",
    "Prefix=0x",
    "Quoted=\"  spaced  \"",
    "Flag=1",
    "Word=TRUE",
    "   ; indented comment",
    "[general]",
    "Extra=hidden",
    "[ Canal0 ]",
    "Path=E:\\Korvane\\",
    "",
});

class IniFileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name = "settings.ini") const { return temp_ / ("ini/" + name); }
  std::string write(const std::string& content, const std::string& name = "settings.ini") const {
    temp_.write("ini/" + name, content);
    return path(name);
  }
  std::string read(const std::string& name = "settings.ini") const { return temp_.read("ini/" + name); }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp_ / "ini")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  testing_support::TempFolder temp_;
};

TEST_F(IniFileTest, ReadsNamesWithoutRegardToCaseAndFirstMatchWins) {
  IniFile ini(write(kSettings));
  ASSERT_TRUE(ini.exists());
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"General", "Name", "Первый"},
      {"GENERAL", "NAME", "Первый"},
      {"general", "count", "0x1F"},
      {"General", "Extra", "<none>"},  // only the first [General] counts
      {"Canal0", "path", "E:\\Korvane\\"},
      {" canal0 ", "PATH", "E:\\Korvane\\"},
      {"General", "Quoted", "  spaced  "},
      {"General", "Empty", ""},
      {"General", "Orphan", "<none>"},
      {"", "Orphan", "<none>"},
      {"General", "; indented comment", "<none>"},
      {"Missing", "Name", "<none>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.readString(c.section, c.key, "<none>"), c.expected) << c.section << "/" << c.key;
  }
  EXPECT_TRUE(ini.sectionExists("CANAL0"));
  EXPECT_FALSE(ini.sectionExists("Canal1"));
  EXPECT_TRUE(ini.valueExists("general", "empty"));
  EXPECT_FALSE(ini.valueExists("general", "extra"));
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"General", "Canal0"}));
  EXPECT_EQ(ini.keys("General"),
            (std::vector<std::string>{"Name", "Count", "Dollar", "AllBits", "Neg", "Min", "TooBig", "Bad", "Empty",
                                      "Prefix", "Quoted", "Flag", "Word"}));
}

TEST_F(IniFileTest, IntegersAndBooleans) {
  IniFile ini(write(kSettings));
  struct Case {
    const char* key;
    int32_t expected;
  };
  const Case cases[] = {
      {"Count", 31},   {"Dollar", 255},  {"AllBits", -1},  {"Neg", -12},    {"Min", INT32_MIN},
      {"TooBig", 77},  {"Bad", 77},      {"Empty", 77},    {"Prefix", 77},  {"Name", 77},
      {"Missing", 77}, {"Flag", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ini.readInteger("General", c.key, 77), c.expected) << c.key;
  EXPECT_TRUE(ini.readBool("General", "Flag", false));
  EXPECT_TRUE(ini.readBool("General", "Word", false));
  EXPECT_TRUE(ini.readBool("General", "Count", false));
  EXPECT_TRUE(ini.readBool("General", "Neg", false));
  EXPECT_TRUE(ini.readBool("General", "Bad", true));
  EXPECT_FALSE(ini.readBool("General", "Missing", false));
}

TEST_F(IniFileTest, WritingAValueChangesOnlyItsLine) {
  IniFile ini(write(kSettings));
  ASSERT_TRUE(ini.writeString("GENERAL", "name", "Второй"));
  ASSERT_TRUE(ini.writeInteger("canal0", "PATH", 42));
  std::string expected = kSettings;
  expected.replace(expected.find("  Name = Первый  "), std::string("  Name = Первый  ").size(), "  Name = Второй");
  expected.replace(expected.find("Path=E:\\Korvane\\"), std::string("Path=E:\\Korvane\\").size(), "Path=42");
  EXPECT_EQ(read(), expected);
  EXPECT_EQ(ini.readString("General", "Name", ""), "Второй");
  EXPECT_EQ(IniFile(path()).readInteger("Canal0", "Path", 0), 42);
}

TEST_F(IniFileTest, NewKeysJoinTheirSectionAndNewSectionsGoLast) {
  IniFile ini(write("[A]\nx=1\n\n\n[B]\ny=2\n[a]\nz=3\n"));
  ASSERT_TRUE(ini.writeString("a", "New", "v"));
  ASSERT_TRUE(ini.writeBool("B", "Flag", true));
  ASSERT_TRUE(ini.writeString("C", "k", "w"));
  EXPECT_EQ(read(), "[A]\nx=1\nNew=v\n\n\n[B]\ny=2\nFlag=1\n[a]\nz=3\n\n[C]\nk=w\n");
  IniFile again(path());
  EXPECT_EQ(again.readString("A", "new", ""), "v");
  EXPECT_TRUE(again.readBool("b", "flag", false));
  EXPECT_EQ(again.readString("c", "K", ""), "w");
}

TEST_F(IniFileTest, ANewFileIsWrittenWithCrlf) {
  std::filesystem::create_directories(temp_ / "ini");
  IniFile ini(path("new.ini"));
  EXPECT_FALSE(ini.exists());
  EXPECT_EQ(ini.readString("S", "K", "fallback"), "fallback");
  ASSERT_TRUE(ini.writeString("Section", "Key", "Value"));
  ASSERT_TRUE(ini.writeString("Section", "Other", "2"));
  EXPECT_TRUE(ini.exists());
  EXPECT_EQ(read("new.ini"), "[Section]\r\nKey=Value\r\nOther=2\r\n");
}

TEST_F(IniFileTest, LineEndsByteOrderMarkAndMissingLastNewlineAreKept) {
  {
    IniFile ini(write("\xEF\xBB\xBF[S]\r\nk=1", "bom.ini"));
    EXPECT_EQ(ini.readInteger("S", "k", 0), 1);
    ASSERT_TRUE(ini.writeString("S", "j", "2"));
    EXPECT_EQ(read("bom.ini"), "\xEF\xBB\xBF[S]\r\nk=1\r\nj=2");
  }
  {
    IniFile ini(write("[S]\nk=1\n", "lf.ini"));
    ASSERT_TRUE(ini.writeString("T", "k", "2"));
    EXPECT_EQ(read("lf.ini"), "[S]\nk=1\n\n[T]\nk=2\n");
  }
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey) {
  IniFile ini(write("[Keep]\na=1\n[Gone]\nb=2\n; note\n[keep]\nc=3\n[GONE]\nd=4\n"));
  ASSERT_TRUE(ini.eraseSection("gone"));
  EXPECT_EQ(read(), "[Keep]\na=1\n[keep]\nc=3\n");
  EXPECT_FALSE(ini.sectionExists("Gone"));
  ASSERT_TRUE(ini.deleteKey("KEEP", "A"));
  EXPECT_EQ(read(), "[Keep]\n[keep]\nc=3\n");
  EXPECT_TRUE(ini.eraseSection("never there"));
  EXPECT_TRUE(ini.deleteKey("Keep", "never there"));
  EXPECT_EQ(read(), "[Keep]\n[keep]\nc=3\n");
}

TEST_F(IniFileTest, Cp1251FileRoundTrip) {
  // "[Канал0]" / "Имя=Сервер" / a comment with a byte cp1251 leaves unassigned
  const std::string original = Utf8ToCp1251("[Канал0]") + "\r\n" + Utf8ToCp1251("Имя=Сервер") + "\r\n" +
                               "; \x98 odd byte\r\n" + Utf8ToCp1251("Путь=D:\\Архив\\") + "\r\n";
  IniFile ini(write(original, "dev0.dev"), TextEncoding::Cp1251);
  EXPECT_EQ(ini.readString("КАНАЛ0", "имя", ""), "Сервер");
  EXPECT_EQ(ini.readString("канал0", "ПУТЬ", ""), "D:\\Архив\\");
  ASSERT_TRUE(ini.writeString("Канал0", "Имя", "Сервер 2"));
  const std::string expected = Utf8ToCp1251("[Канал0]") + "\r\n" + Utf8ToCp1251("Имя=Сервер 2") + "\r\n" +
                               "; \x98 odd byte\r\n" + Utf8ToCp1251("Путь=D:\\Архив\\") + "\r\n";
  EXPECT_EQ(read("dev0.dev"), expected);
  EXPECT_EQ(IniFile(path("dev0.dev"), TextEncoding::Cp1251).readString("Канал0", "Имя", ""), "Сервер 2");
  // Read as UTF-8, the same bytes are not the Russian words.
  EXPECT_EQ(IniFile(path("dev0.dev")).readString("Канал0", "Имя", "absent"), "absent");
}

TEST_F(IniFileTest, RewritesLeaveNoTemporaryFiles) {
  IniFile ini(write(kSettings));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(ini.writeInteger("Counter", "Value", i));
  ASSERT_TRUE(ini.eraseSection("Counter"));
  EXPECT_EQ(listing(), std::set<std::string>{"settings.ini"});
}

TEST_F(IniFileTest, AWriteThatCannotBeSavedChangesNothing) {
  IniFile ini(write("[S]\nk=old\n"));
  std::filesystem::remove_all(temp_ / "ini");
  EXPECT_FALSE(ini.writeString("S", "k", "new"));
  EXPECT_EQ(ini.readString("S", "k", ""), "old");
  EXPECT_FALSE(ini.writeString("T", "k", "new"));
  EXPECT_FALSE(ini.sectionExists("T"));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "ini"));
}

TEST_F(IniFileTest, TextThatWouldBreakTheFileIsRefused) {
  IniFile ini(write("[S]\nk=1\n"));
  struct Case {
    std::string section, key, value;
  };
  const Case cases[] = {
      {"S", "k", "two\nlines"},  {"S", "k", "cr\rhere"},      {"S", "k", std::string("nul\0x", 5)},
      {"S", "k=v", "1"},         {"S", "", "1"},              {"S", "  ", "1"},
      {"S]x", "k", "1"},         {"", "k", "1"},              {"S\n[T]", "k", "1"},
      {"S", "[T]", "1"},         {"S", ";k", "1"},
  };
  for (const Case& c : cases) EXPECT_FALSE(ini.writeString(c.section, c.key, c.value)) << c.section << "/" << c.key;
  EXPECT_EQ(read(), "[S]\nk=1\n");
}

TEST_F(IniFileTest, AnUnreadableFileIsNeverOverwritten) {
  const std::string huge = path("huge.ini");
  write("[S]\nk=1\n", "huge.ini");
  std::filesystem::resize_file(huge, 65u << 20);
  IniFile ini(huge);
  EXPECT_TRUE(ini.exists());
  EXPECT_EQ(ini.readString("S", "k", "none"), "none");
  EXPECT_FALSE(ini.writeString("S", "k", "2"));
  EXPECT_FALSE(ini.eraseSection("S"));
  EXPECT_EQ(std::filesystem::file_size(huge), 65u << 20);

  std::filesystem::create_directory(path("folder.ini"));
  IniFile folder(path("folder.ini"));
  EXPECT_FALSE(folder.writeString("S", "k", "2"));
}

TEST_F(IniFileTest, DamagedFilesReadWithoutHarm) {
  std::mt19937 random(1234);
  std::string garbage(200000, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  const std::string longLine(1 << 20, 'L');
  const std::string content = garbage + "\n[NoClose\nKey=1\n" + std::string("a\0b=c\0d\n", 8) + "=novalue\n" +
                              "Long=" + longLine + "\n[" + longLine + "\n[]\nz=9\n";
  for (TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Cp1251}) {
    IniFile ini(write(content, "bad.ini"), encoding);
    EXPECT_EQ(ini.readInteger("NoClose", "Key", 0), 1);
    EXPECT_EQ(ini.readString("noclose", "Long", "").size(), longLine.size());
    EXPECT_EQ(ini.readString("", "z", ""), "9");
    ASSERT_TRUE(ini.writeString("NoClose", "Key", "2"));
    IniFile again(path("bad.ini"), encoding);
    EXPECT_EQ(again.readInteger("NoClose", "Key", 0), 2);
    EXPECT_EQ(again.readString("NoClose", "Long", "").size(), longLine.size());
  }
}

TEST_F(IniFileTest, WindowsPathThroughADrive) {
  DriveMapping drive;
  drive.letter = 'K';
  drive.folder = temp_ / "disk";
  std::filesystem::create_directories(drive.folder + "/Config/Devices");
  ASSERT_TRUE(SetDrive(drive));
  temp_.write("disk/Config/Devices/Dev0.dev", Utf8ToCp1251("[Canal3]\r\nPath=K:\\Архив\\\r\n"));
  IniFile ini("K:\\CONFIG\\devices\\DEV0.DEV", TextEncoding::Cp1251);
  ASSERT_TRUE(ini.exists());
  EXPECT_EQ(ini.readString("Canal3", "Path", ""), "K:\\Архив\\");
  ASSERT_TRUE(ini.writeString("Canal4", "Path", "K:\\Новый\\"));
  EXPECT_EQ(temp_.read("disk/Config/Devices/Dev0.dev"),
            Utf8ToCp1251("[Canal3]\r\nPath=K:\\Архив\\\r\n\r\n[Canal4]\r\nPath=K:\\Новый\\\r\n"));
}

}  // namespace
