// The program's copy of the bridge: while DiagAssertA is not bound, a failed
// assertion becomes one entry of the daily system log.
#include "diagnostics/diag_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/system_log.h"
#include "fake_trasset.h"
#include "platform/loader.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// True when text has the pattern's length and each '#' stands on a digit.
bool Matches(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] == '#' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
  }
  return true;
}

// The text of one log entry: after the counter, two spaces, the time of day
// "hh:nn:ss:zzz" and a space; "" when the entry does not start that way.
std::string EntryText(const std::string& entry) {
  size_t digits = entry.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos) return {};
  const std::string stamp = "  ##:##:##:### ";
  if (!Matches(entry.substr(digits, stamp.size()), stamp)) return {};
  return entry.substr(digits + stamp.size());
}

class ProgramBridge : public ::testing::Test {
 protected:
  void SetUp() override { korvane::SetSystemLogFolder(temp_.path()); }
  void TearDown() override {
    FreeDiagLibrary();
    korvane::CloseSystemLog();
    platform::fake_modules::Clear();
  }

  // The content of the one System<mm_dd>.log file, or "" when there is none.
  std::string SystemLog() const {
    const fs::path folder = fs::path(temp_.path()) / "Config" / "Logs";
    std::vector<fs::path> logs;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) logs.push_back(entry.path());
    EXPECT_LE(logs.size(), 1u);
    if (logs.empty()) return {};
    EXPECT_TRUE(Matches(logs[0].filename().string(), "System##_##.log")) << logs[0];
    return temp_.read(fs::relative(logs[0], temp_.path()).string());
  }

  testing_support::TempFolder temp_;
};


TEST_F(ProgramBridge, AssertionWithoutTrassetGoesToTheSystemLog) {
  platform::fake_modules::Block("Trasset.dll");
  LoadDiagLibrary();
  int reached = 0;
  const int line = __LINE__ + 1;
  DIAG_ASSERT(1 + 1 == 3);
  reached = 1;
  EXPECT_EQ(reached, 1);

  const std::string expected = "ASSERT!!! Expression: 1 + 1 == 3\r\nFile: " + std::string(__FILE__) + "\r\nLine: " + std::to_string(line);
  EXPECT_EQ(EntryText(SystemLog()), expected + "\r\n") << SystemLog();
}

TEST_F(ProgramBridge, OutputOnlyTrassetGetsLinesWhileAssertionsGoToTheLog) {
  FakeTrasset trasset(FakeTrasset::kOutput);
  LoadDiagLibrary();
  DiagOutputLine("line");
  DIAG_ASSERT_MSG(false, nullptr);
  ASSERT_EQ(trasset.outputs().size(), 1u);
  EXPECT_NE(SystemLog().find("ASSERT!!! Expression: Assertion failure\r\nFile: "), std::string::npos) << SystemLog();
}

TEST_F(ProgramBridge, BoundDiagAssertALeavesTheLogAlone) {
  FakeTrasset trasset;
  LoadDiagLibrary();
  DIAG_ASSERT(false);
  EXPECT_EQ(trasset.asserts().size(), 1u);
  EXPECT_EQ(SystemLog(), "");
}

}  // namespace
