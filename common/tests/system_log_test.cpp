#include "common/system_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "testing/temp_folder.h"

using namespace korvane;

namespace {

class SystemLogTest : public testing::Test {
 protected:
  SystemLogTest() {
    CloseSystemLog();
    SetSystemLogFolder(folder.path());
    platform::SetTestClock(&clock);
  }
  ~SystemLogTest() override {
    CloseSystemLog();
    platform::SetTestClock(nullptr);
    SetSystemLogFolder("");
  }
  std::vector<std::string> lines(const std::string& file) const {
    std::vector<std::string> out;
    std::istringstream in(folder.read("Config/Logs/" + file));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  testing_support::TempFolder folder;
  platform::ManualClock clock{0, {2026, 3, 7, 9, 5, 4, 3}};
};

TEST_F(SystemLogTest, LinesAreNumberedAndTimedInTheDailyFile) {
  WriteSystemLog("first");
  clock.advance(1'250);
  WriteSystemLog("second");
  EXPECT_EQ(folder.read("Config/Logs/System03_07.log"), "1  09:05:04:003 first\r\n2  09:05:05:253 second\r\n");
}

TEST_F(SystemLogTest, TheDateChangeSwitchesFilesAndTheCounterGoesOn) {
  clock.setLocal({2026, 3, 7, 23, 59, 59, 900});
  WriteSystemLog("before midnight");
  clock.advance(200);
  WriteSystemLog("after midnight");
  EXPECT_EQ(lines("System03_07.log"), std::vector<std::string>{"1  23:59:59:900 before midnight\r"});
  EXPECT_EQ(lines("System03_08.log"), std::vector<std::string>{"2  00:00:00:100 after midnight\r"});
}

TEST_F(SystemLogTest, ARunStartsAtOneAndAppendsToLastYearsFileOfTheSameDay) {
  folder.write("Config/Logs/System03_07.log", "7  10:00:00:000 a year ago\r\n");
  WriteSystemLog("today");
  EXPECT_EQ(folder.read("Config/Logs/System03_07.log"), "7  10:00:00:000 a year ago\r\n1  09:05:04:003 today\r\n");
}

TEST_F(SystemLogTest, EightThreadsGiveEightThousandWholeLinesNumberedOnce) {
  std::vector<std::unique_ptr<platform::Thread>> threads;
  for (int t = 0; t < 8; ++t) {
    threads.push_back(std::make_unique<platform::Thread>([t] {
      for (int i = 0; i < 1000; ++i) WriteSystemLog("thread " + std::to_string(t) + " line " + std::to_string(i));
    }));
    threads.back()->resume();
  }
  for (auto& thread : threads) thread->join(platform::kInfinite);

  const std::regex form(R"((\d+)  09:05:04:003 thread [0-7] line \d+\r)");
  std::set<int> numbers;
  const auto all = lines("System03_07.log");
  ASSERT_EQ(all.size(), 8000u);
  for (const auto& line : all) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, form)) << line;
    numbers.insert(std::stoi(match[1]));
  }
  EXPECT_EQ(numbers.size(), 8000u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 8000);
}

TEST_F(SystemLogTest, AnUnwritableFolderLosesTheLineAndTheNextLineTriesAgain) {
  folder.write("blocked", "a file where the folder should be");
  SetSystemLogFolder(folder / "blocked");
  WriteSystemLog("lost");
  SetSystemLogFolder(folder.path());
  WriteSystemLog("kept");
  EXPECT_EQ(lines("System03_07.log"), std::vector<std::string>{"1  09:05:04:003 kept\r"});
}

TEST(SystemLogFallback, WithoutAFolderTheLogLivesBesideTheProgram) {
  CloseSystemLog();
  SetSystemLogFolder("");
  platform::ManualClock clock{0, {2026, 1, 2, 3, 4, 5, 6}};
  platform::SetTestClock(&clock);
  WriteSystemLog("no configuration yet");
  CloseSystemLog();
  platform::SetTestClock(nullptr);
  const std::string file = platform::ProgramFolder() + "/Config/Logs/System01_02.log";
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "1  03:04:05:006 no configuration yet\r");
  std::filesystem::remove_all(platform::ProgramFolder() + "/Config");
}

}  // namespace
