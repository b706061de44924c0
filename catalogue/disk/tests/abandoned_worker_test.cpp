// A worker that did not stop in time goes on after its owner let it go,
// while the archive monitor's stop frees the engine: the engine it still
// runs in stays loaded, so its pass ends as any other.
#include <gtest/gtest.h>

#include "catalogue/database_library.h"
#include "catalogue/program_texts.h"
#include "disk_worker_fixture.h"
#include "platform/threads.h"

using namespace korvane;

namespace {

// The engine is loaded by its name alone, as the monitor loads it, so that
// freeing it would unload it.
class AbandonedWorkerTest : public DiskWorkerTest {
 protected:
  static void SetUpTestSuite() { FillProgramTexts(); }
  static void TearDownTestSuite() {}
};

TEST_F(AbandonedWorkerTest, AWorkerAbandonedAtStopEndsItsPassSafelyAfterTheEngineIsFreed) {
  ASSERT_EQ(LoadDatabaseLibrary(), 1);
  archive_gen::LayoutSpec spec;
  spec.cameras = {1};
  spec.days = 1;
  WriteDisk(spec);
  // The worker is held inside its pass, its database open, until released.
  platform::Event held(true, false);
  platform::Event released(true, false);
  TArcDiskOptions options;
  options.stopWaitMs = 200;
  options.passObserver = [&](const TPassReport& report) {
    if (report.stage != TPassStage::Available) return;
    held.set();
    released.wait(platform::kInfinite);
  };
  TArcDiskPtr disk = StartDisk(options);
  ASSERT_TRUE(held.wait(60000));
  EXPECT_EQ(disk->Stop(true), kDiskAbandoned);
  EXPECT_EQ(FreeDatabaseLibrary(), 1) << "as the monitor's stop frees it";
  released.set();
  ASSERT_TRUE(passes_.WaitFor(TPassStage::Stopped));
  EXPECT_EQ(passes_.Last(TPassStage::Stopped).result, kResultStopped);
  EXPECT_EQ(passes_.Last(TPassStage::Stopped).closeResult, 0) << "the database closed cleanly in the engine";
  EXPECT_TRUE(AbandonedThreadEnds(*disk));
  EXPECT_EQ(disk->Stop(true), 1);
}

}  // namespace
