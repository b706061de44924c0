// The disk worker on generated archive disks with a folder it may not read:
// only the channels that could still take files of that folder wait for it,
// and the records it held stay listed.
#include <string>
#include <vector>

#include "calendar.h"
#include "disk_worker_fixture.h"
#include "platform/files.h"

using namespace korvane;

namespace {

// 24 cameras of one device over three days, 2014-05-21 to 23.
archive_gen::LayoutSpec OneDeviceThreeDays() {
  archive_gen::LayoutSpec spec;
  spec.cameras.clear();
  for (int camera = 0; camera < 24; ++camera) spec.cameras.push_back(camera);
  spec.days = 3;
  return spec;
}

// The layout's cameras on the day after its last, with fragments new fragments each.
archive_gen::LayoutSpec NextDay(const archive_gen::LayoutSpec& spec, int fragments) {
  archive_gen::LayoutSpec next = spec;
  next.firstDayMs = archive_gen::CalendarToMs({2014, 5, 21 + spec.days, 0, 0, 0, 0});
  next.days = 1;
  next.fragmentsPerDay = fragments;
  return next;
}

// An indexed disk whose oldest date folder can no longer be read, whose
// full-scan flag is set as after an unclean stop, and to which a day of 30
// new fragments per camera came: every camera takes its new day, which the
// old folder could never hold, and keeps every record of the old folder.
TEST_F(DiskWorkerTest, AnOldDateFolderThatCannotBeReadKeepsNoChannelFromItsNewRecordings) {
  const archive_gen::LayoutSpec old = OneDeviceThreeDays();
  WriteDisk(old);
  {
    TArcDiskPtr disk = StartAvailableDisk();
    EXPECT_EQ(disk->Stop(true), 1);
  }
  ASSERT_TRUE(AskForFullScan());
  const archive_gen::LayoutSpec fresh = NextDay(old, 30);
  WriteDisk(fresh);
  const FolderFault denied(folder_ / "d/Korvane/events/2014_05_21", platform::ERROR_ACCESS_DENIED);
  PassLog passes;
  TArcDiskPtr disk = StartDisk({}, {}, &passes);
  ASSERT_TRUE(passes.WaitFor(TPassStage::Available));
  EXPECT_TRUE(passes.Last(TPassStage::Available).scanned);
  for (const int camera : old.cameras) {
    SCOPED_TRACE("camera " + std::to_string(camera));
    std::vector<ArcTime> expected = LayoutTimes(old, camera);
    const std::vector<ArcTime> added = LayoutTimes(fresh, camera);
    expected.insert(expected.end(), added.begin(), added.end());
    EXPECT_EQ(ListedTimes(*disk, camera), expected);
  }
  EXPECT_EQ(disk->Stop(true), 1);
}

}  // namespace
