// libDorrel.so through its exports, on real files: paths, the exclusive
// hold, and a process killed in the middle of writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dorrel/dorrel.h"
#include "platform/drives.h"
#include "testing/temp_folder.h"

extern "C" {
int32_t CreateDB(const char*, int32_t, int32_t, int32_t, const DESC_TABLE*, int32_t, CDataBase**, PROGRESS_CALLBACK,
                 intptr_t);
int32_t OpenDB(const char*, int32_t, int32_t*, CDataBase**);
int32_t SetCommitFlush(CDataBase*, int32_t);
}

namespace {

std::vector<DESC_TABLE> Tables() {
  return std::vector<DESC_TABLE>(3, DESC_TABLE{4, 0x00010010, nullptr});
}

int32_t Create(const std::string& path) {
  const auto tables = Tables();
  CDataBase* db = nullptr;
  const int32_t rc = CreateDB(path.c_str(), 1024, 512, 4096, tables.data(), 3, &db, nullptr, 0);
  if (db) db->Release();
  return rc;
}

TEST(DorrelLibrary, CreatesAndReopensAHostFileWithoutTouchingThePath) {
  testing_support::TempFolder folder;
  const std::string path = folder / "index.kdb";
  std::string copy = path;
  ASSERT_EQ(Create(copy), 0);
  EXPECT_EQ(copy, path);
  EXPECT_EQ(Create(path), DB_CREATE_FAILED);
  EXPECT_EQ(Create("relative.kdb"), DB_BAD_ARGUMENT);
  CDataBase* db = nullptr;
  int32_t wasOpen = -1;
  ASSERT_EQ(OpenDB(path.c_str(), 0, &wasOpen, &db), 0);
  EXPECT_EQ(wasOpen, 0);
  CDataBase* second = nullptr;
  EXPECT_EQ(OpenDB(path.c_str(), 0, nullptr, &second), DB_OPEN_FAILED);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(db->Release(), 0);
  ASSERT_EQ(OpenDB(path.c_str(), 0, nullptr, &second), 0);
  second->Release();
}

TEST(DorrelLibrary, AFileOnADriveWithLargeClustersReopensThereOnly) {
  testing_support::TempFolder folder;
  platform::DriveMapping drive;
  drive.letter = 'X';
  drive.folder = folder.path();
  drive.clusterSize = 65536;
  ASSERT_TRUE(platform::SetDrive(drive));
  ASSERT_EQ(Create("X:\\index.kdb"), 0);
  CDataBase* db = nullptr;
  ASSERT_EQ(OpenDB("X:\\index.kdb", 0, nullptr, &db), 0);
  db->Release();
  drive.clusterSize = 8192;
  ASSERT_TRUE(platform::SetDrive(drive));
  EXPECT_EQ(OpenDB("X:\\index.kdb", 0, nullptr, &db), DB_BAD_HEADER);
  EXPECT_EQ(db, nullptr);
}

TEST(DorrelLibrary, AKilledWriterLeavesAFileThatOpensWithEveryFlushedRecord) {
  testing_support::TempFolder folder;
  const std::string path = folder / "killed.kdb";
  ASSERT_EQ(Create(path), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    CDataBase* db = nullptr;
    if (OpenDB(path.c_str(), 0, nullptr, &db) != 0) _exit(2);
    SetCommitFlush(db, 1);
    CLogicalTable* table = nullptr;
    int32_t flags = 0;
    if (db->OpenTable(1, 0, &flags, &table) != 0) _exit(3);
    for (uint32_t i = 0;; ++i) {
      uint8_t record[16] = {};
      std::memcpy(record, &i, 4);
      if (table->BeginAppend(1) != 0 || table->Append(record, 1) != 0 || table->Commit() != 0) _exit(4);
      if (i >= 200 && table->BeginDeleteFirst(1) == 0) {
        table->DeleteFirst(1);
        table->Commit();
      }
      if (write(fds[1], &i, 4) != 4) _exit(5);
    }
  }
  close(fds[1]);
  uint32_t committed = 0;
  uint32_t value = 0;
  while (committed < 600 && read(fds[0], &value, 4) == 4) committed = value + 1;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(fds[0]);
  ASSERT_GE(committed, 600u);

  CDataBase* db = nullptr;
  int32_t wasOpen = 0;
  ASSERT_EQ(OpenDB(path.c_str(), 0, &wasOpen, &db), 0);
  EXPECT_EQ(wasOpen, 1);
  CLogicalTable* table = nullptr;
  int32_t flags = 0;
  ASSERT_EQ(db->OpenTable(1, 0, &flags, &table), 0);
  int32_t count = 0;
  ASSERT_EQ(table->GetCount(&count), 0);
  std::vector<uint32_t> values;
  for (int32_t i = 0; i < count;) {
    void* records = nullptr;
    int32_t onPage = 0;
    ASSERT_EQ(table->GetRecords(i, &records, &onPage), 0);
    for (int32_t k = 0; k < onPage; ++k) {
      uint32_t v = 0;
      std::memcpy(&v, static_cast<uint8_t*>(records) + 16 * k, 4);
      values.push_back(v);
    }
    i += onPage;
  }
  ASSERT_FALSE(values.empty());
  for (size_t i = 1; i < values.size(); ++i) ASSERT_EQ(values[i], values[i - 1] + 1);
  EXPECT_GE(values.back() + 1, committed);
  table->Release();
  db->Release();
}

}  // namespace
