// GUI callers against a serving disk worker, for ThreadSanitizer: the GUI
// thread polls channel information and day lists while another caller
// contends for the disk's use counter and reads its paths.
#include <atomic>

#include "disk_worker_fixture.h"
#include "platform/threads.h"

using namespace korvane;

namespace {

TEST_F(DiskWorkerTest, GuiPollersAgainstTheServingWorker) {
  archive_gen::LayoutSpec spec;
  spec.cameras = {1, 2, 3};
  spec.days = 3;
  spec.fragmentsPerDay = 40;
  spec.everyMs = 60'000;
  WriteDisk(spec);
  TArcDiskPtr disk = StartAvailableDisk();
  ASSERT_NE(disk, nullptr);

  std::atomic<bool> done{false};
  std::atomic<int> busyAnswers{0};
  platform::Thread contender([&] {
    while (!done) {
      uint64_t total = 0, free = 0;
      std::vector<int32_t> channels;
      if (disk->GetDiskSpace(total, free) == kDiskBusy) ++busyAnswers;
      if (disk->GetChannels(channels) == kDiskBusy) ++busyAnswers;
      std::string path;
      disk->GetPath(2, 0, path);
      EXPECT_FALSE(disk->Paths().empty());
      platform::Sleep(0);
    }
  });
  contender.resume();

  const ArcTime firstDay = LocalArcTime(2014, 5, 21, 0, 0, 0);
  for (int round = 0; round < 5; ++round) {
    for (const int32_t tabChannel : spec.cameras) {
      EXPECT_EQ(ChannelInfo(*disk, tabChannel).size(), 3u + 4u);
      for (int day = 0; day < spec.days; ++day) {
        const auto fragments =
            DayFragments(*disk, tabChannel, ArcTimeToFileTime(firstDay + ArcTime(day) * kArcTimePerDay));
        EXPECT_EQ(fragments.size(), 40u);
      }
    }
    TakeEvents(*disk);
  }
  done = true;
  ASSERT_TRUE(contender.join(10000));
  EXPECT_EQ(disk->Stop(true), 1);
  EXPECT_EQ(passes_.Last(TPassStage::Stopped).closeResult, 0);
}

}  // namespace
