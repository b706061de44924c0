// Disk messages: values go in as they stand, whatever characters they hold.
#include "catalogue/disk_message.h"

#include <gtest/gtest.h>

#include "catalogue/disk_event_log.h"
#include "catalogue/program_texts.h"
#include "diag_recorder.h"

using namespace korvane;

namespace {

class DiskMessageTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so the program texts are filled again before
  // each test body runs.
  DiskMessageTest() { FillProgramTexts(); }
  DiagRecorder diagnostics;
};

TEST_F(DiskMessageTest, TextsAndNumbersAreFilledInLiterally) {
  // The first two rows put percent conversions into the values: they must come out unread, as
  // text. In the third, 5000000000 needs more than 32 bits; cut to 32 it would print 705032704.
  const struct {
    int message;
    std::initializer_list<DiskMessageArg> args;
    const char* text;
  } cases[] = {
      {13, {"D:\\100%s%d%n\\DORREL.VAB"}, "Файл базы данных найден: Открываем базу данных(D:\\100%s%d%n\\DORREL.VAB)"},
      {14, {"D:\\K\\DORREL.VAB", "%s%s%s"}, "Это чужая база данных(D:\\K\\DORREL.VAB): Сервер(владелец) = %s%s%s"},
      {4, {3, int64_t{5'000'000'000}}, "Удалено 3 фрагментов(5000000000 Kb)"},
      {2, {1, 23, 450}, "Просканирован канал(1.23) и найдено 450 фрагментов"},
      {31, {}, "Диск не найден"},
      {36, {"D:\\KORVANE\\DORREL.VAB", -27}, "База данных(D:\\KORVANE\\DORREL.VAB) будет удалена из-за ОШИБКИ(-27)"},
  };
  for (const auto& c : cases) EXPECT_EQ(DiskMessageText(c.message, c.args), c.text) << c.message;
  EXPECT_TRUE(diagnostics.assertions().empty());
}

TEST_F(DiskMessageTest, MissingWrongOrExtraValuesAreReportedAndLeaveTheConversion) {
  const struct {
    std::string_view format;
    std::initializer_list<DiskMessageArg> args;
    const char* text;
    size_t reports;
  } cases[] = {
      {"a%db", {}, "a%db", 1},
      {"a%db", {"text"}, "a%db", 2},  // the conversion, then the value left over
      {"a%sb", {7}, "a%sb", 2},
      {"a%xb", {}, "a%xb", 1},
      {"ab", {7}, "ab", 1},
  };
  for (const auto& c : cases) {
    // Assertions pile up in the recorder, so it is emptied for each row and the count belongs to
    // that row alone.
    diagnostics.clear();
    EXPECT_EQ(FormatMessageText(c.format, c.args), c.text) << c.format;
    EXPECT_EQ(diagnostics.assertions().size(), c.reports) << c.format;
  }
  // A doubled percent sign gives one sign and takes no value.
  EXPECT_EQ(FormatMessageText("100%%", {}), "100%");
}

TEST_F(DiskMessageTest, APostedMessageCarriesItsKindCodeAndValue) {
  // No window is needed: the log gets a notifier that just answers true, and the event is taken
  // out with Pop.
  TDiskEventLog log(nullptr, 4, [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return true; });
  // -24 goes in twice: once as the event's code and once, as the first value, into the text.
  PostDiskMessage(log, kMsgChannelTableOpenError, kDiskEventError, -24, 17, {-24, "E:\\KORVANE\\DORREL.VAB", 17});
  const auto event = log.Pop();
  ASSERT_NE(event, nullptr);
  // Compared with the plain number, so a changed value of kDiskEventError fails here.
  EXPECT_EQ(event->kind, -1);
  EXPECT_EQ(event->code, -24);
  EXPECT_EQ(event->value, 17);
  EXPECT_EQ(event->driveIndex, 4);
  EXPECT_EQ(event->text, "ОШИБКА(-24): база данных(E:\\KORVANE\\DORREL.VAB), ошибка открытия таблицы канала(17)");
}

TEST_F(DiskMessageTest, TheKeptDatabaseMessageNamesThePathAndTheError) {
  EXPECT_EQ(DiskMessageText(kMsgDatabaseKept, {"D:\\KORVANE\\DORREL.VAB", -34}),
            "База данных(D:\\KORVANE\\DORREL.VAB) не будет удалена, несмотря на ОШИБКУ(-34)");
}

}  // namespace
