// Binding the engine by name, and the stop test the engine calls back.
#include "catalogue/database_library.h"

#include <gtest/gtest.h>

#include "catalogue/archive_disk.h"
#include "diag_recorder.h"
#include "fake_disk.h"
#include "platform/loader.h"

using namespace korvane;

namespace {

// The two fakes are never called here; the tests only compare their addresses with the bound entry
// points.
int32_t FakeCreate(const char*, int32_t, int32_t, int32_t, const DESC_TABLE*, int32_t, CDataBase**, PROGRESS_CALLBACK,
                   intptr_t) {
  return DB_OK;
}
int32_t FakeOpen(const char*, int32_t, int32_t*, CDataBase**) { return DB_OK; }

class DatabaseLibraryTest : public ::testing::Test {
 protected:
  ~DatabaseLibraryTest() override {
    // Frees the library before its fake module is removed, also when a test stopped early, so that
    // no binding carries over into the next test.
    FreeDatabaseLibrary();
    platform::fake_modules::Remove("Dorrel.dll");
  }
};

TEST_F(DatabaseLibraryTest, BindsBothEntryPointsOfTheLibrary) {
  platform::fake_modules::Register("Dorrel.dll", {{"CreateDB", reinterpret_cast<void*>(&FakeCreate)},
                                                  {"OpenDB", reinterpret_cast<void*>(&FakeOpen)}});
  EXPECT_EQ(LoadDatabaseLibrary(), 1);
  EXPECT_EQ(BoundCreateDB(), &FakeCreate);
  EXPECT_EQ(BoundOpenDB(), &FakeOpen);
  EXPECT_EQ(LoadDatabaseLibrary(), 1) << "a second load binds nothing new";
  // The second load above also returned 1, but the module was loaded only once, so a single free
  // is enough to clear both entry points.
  EXPECT_EQ(platform::fake_modules::LoadCount("Dorrel.dll"), 1);
  EXPECT_EQ(FreeDatabaseLibrary(), 1);
  EXPECT_EQ(BoundCreateDB(), nullptr);
  EXPECT_EQ(BoundOpenDB(), nullptr);
  EXPECT_EQ(platform::fake_modules::FreeCount("Dorrel.dll"), 1);
}

TEST_F(DatabaseLibraryTest, ALibraryWithoutOpenDBFailsButStaysLoadedUntilFreed) {
  platform::fake_modules::Register("Dorrel.dll", {{"CreateDB", reinterpret_cast<void*>(&FakeCreate)}});
  // CreateDB is found and OpenDB isn't, which makes the whole load fail. The module stays loaded
  // all the same: the free count is 0 until FreeDatabaseLibrary is called, then 1.
  EXPECT_EQ(LoadDatabaseLibrary(), -1);
  EXPECT_EQ(platform::fake_modules::FreeCount("Dorrel.dll"), 0);
  EXPECT_EQ(FreeDatabaseLibrary(), 1);
  EXPECT_EQ(platform::fake_modules::FreeCount("Dorrel.dll"), 1);
}

TEST_F(DatabaseLibraryTest, AMissingLibraryFails) {
  platform::fake_modules::Block("Dorrel.dll");
  EXPECT_EQ(LoadDatabaseLibrary(), -1);
  EXPECT_EQ(BoundOpenDB(), nullptr);
  // Freeing succeeds even though the load failed, so cleanup code can call it without knowing how
  // the load ended.
  EXPECT_EQ(FreeDatabaseLibrary(), 1);
}

TEST(StopRequested, AnswersTheDiskStopRequestAlsoAsTheEnginesCallback) {
  DiagRecorder diagnostics;
  FakeDisk disk;
  EXPECT_EQ(StopRequested(&disk, 50), 0);
  // The engine hands its callback an integer, so the disk pointer travels as intptr_t and is
  // turned back inside. Both forms must give the same answer.
  EXPECT_EQ(StopRequestedCallback(reinterpret_cast<intptr_t>(&disk), 50), 0);
  // From here the fake disk asks to stop at the very next look.
  disk.stopAfterLooks = 0;
  EXPECT_EQ(StopRequested(&disk, 0), 1);
  EXPECT_EQ(StopRequestedCallback(reinterpret_cast<intptr_t>(&disk), 100), 1);
  EXPECT_TRUE(diagnostics.assertions().empty());
  // Without a disk the answer is 0, carry on, and the missing pointer is reported as one
  // assertion.
  EXPECT_EQ(StopRequested(nullptr, 0), 0);
  EXPECT_EQ(diagnostics.assertions().size(), 1u);
}

}  // namespace
