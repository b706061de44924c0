// libDorrel.so loaded at run time beside a fake diagnostics library: failed
// checks reach DiagAssertA with code 7, and only a nonzero answer breaks.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dorrel/dorrel.h"
#include "platform/loader.h"
#include "testing/temp_folder.h"

namespace {

std::atomic<int> g_reports{0};
std::atomic<int> g_lastCode{0};
std::atomic<int32_t> g_answer{0};

int32_t FakeDiagAssert(int32_t code, const char* expression, const char* file, int32_t line) {
  if (expression && file && line > 0) ++g_reports;
  g_lastCode = code;
  return g_answer;
}

class DorrelAssertions : public ::testing::Test {
 protected:
  // The fake must be in place before the library binds it at load.
  static void SetUpTestSuite() {
    platform::fake_modules::Register("Trasset.dll", {{"DiagAssertA", reinterpret_cast<void*>(&FakeDiagAssert)}});
    dorrel_ = platform::LoadLibrary("Dorrel.dll");
  }
  static void TearDownTestSuite() {
    platform::FreeLibrary(dorrel_);
    platform::fake_modules::Remove("Trasset.dll");
  }
  void SetUp() override {
    ASSERT_NE(dorrel_, nullptr);
    g_reports = 0;
    g_lastCode = 0;
    g_answer = 0;
  }

  // A database with records in table 0 whose first DATA page carries
  // another page's number.
  std::string DamagedDatabase() {
    const auto create = platform::GetProc<CreateDBFunction>(dorrel_, "CreateDB");
    const std::string path = folder_ / "damaged.kdb";
    const std::vector<DESC_TABLE> tables(2, DESC_TABLE{4, 0x00010010, nullptr});
    CDataBase* db = nullptr;
    EXPECT_EQ(create(path.c_str(), 1024, 512, 4096, tables.data(), 2, &db, nullptr, 0), 0);
    CLogicalTable* table = nullptr;
    int32_t flags = 0;
    EXPECT_EQ(db->OpenTable(0, 0, &flags, &table), 0);
    const uint8_t record[16] = {1};
    for (int i = 0; i < 600; ++i) {
      EXPECT_EQ(table->BeginAppend(1), 0);
      EXPECT_EQ(table->Append(record, 1), 0);
      EXPECT_EQ(table->Commit(), 0);
    }
    table->Release();
    db->Release();

    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const char dataMagic[4] = {'A', 'T', 'A', 'D'};
    for (size_t at = 0; at + 512 <= bytes.size(); at += 512) {
      if (std::memcmp(bytes.data() + at, dataMagic, 4) != 0) continue;
      const char otherNumber[4] = {0x34, 0x12, 0, 0};
      file.clear();
      file.seekp(std::streamoff(at + 8));
      file.write(otherNumber, 4);
      break;
    }
    EXPECT_TRUE(file.good());
    return path;
  }

  // OpenDB and OpenTable(0) of the file; the table open's code.
  int32_t OpenFirstTable(const std::string& path) {
    const auto open = platform::GetProc<OpenDBFunction>(dorrel_, "OpenDB");
    CDataBase* db = nullptr;
    int32_t wasOpen = -1;
    if (open(path.c_str(), 0, &wasOpen, &db) != 0) return -1000;
    CLogicalTable* table = nullptr;
    int32_t flags = 0;
    const int32_t rc = db->OpenTable(0, 0, &flags, &table);
    if (table) table->Release();
    db->Release();
    return rc;
  }

  static platform::ModuleHandle dorrel_;
  testing_support::TempFolder folder_;
};

platform::ModuleHandle DorrelAssertions::dorrel_ = nullptr;

TEST_F(DorrelAssertions, ADamagedPageIsReportedWithCodeSevenAndAZeroAnswerGoesOn) {
  const std::string path = DamagedDatabase();
  EXPECT_EQ(g_reports, 0) << "a sound database reports nothing";
  EXPECT_EQ(OpenFirstTable(path), DB_BAD_DATA_PAGE);
  EXPECT_GE(g_reports, 1);
  EXPECT_EQ(g_lastCode, 7);
}

TEST_F(DorrelAssertions, ANonzeroAnswerBreaksIntoTheDebugger) {
  const std::string path = DamagedDatabase();
  g_answer = 1;
  EXPECT_EXIT(OpenFirstTable(path), ::testing::KilledBySignal(SIGTRAP), "");
}

}  // namespace
