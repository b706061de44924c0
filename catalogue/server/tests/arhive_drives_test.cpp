// The server model's drives: attaching, releasing (also while a dispatch or
// a new worker runs), stopping, events and device notifications.
#include <algorithm>
#include <filesystem>

#include "arhive_fixture.h"
#include "platform/device_change.h"
#include "platform/drives.h"

using namespace korvane;

namespace {

using ArhiveDrives = ArhiveTest;

// A bare lower-case letter is accepted, and paths are matched to the drive without regard to case
// but passed on as written. The path on E: is left out.
TEST_F(ArhiveDrives, AttachingStartsTheWorkerWithThePathsOfItsDriveOnly) {
  Prepare('D');
  EXPECT_EQ(arhive_->AttachDrive("d", {"D:\\KORVANE\\", "e:\\KORVANE\\", "d:\\ARC2\\"}, 1, false), 1);
  EXPECT_EQ(Attached('D').startedPaths, (std::vector<std::string>{"D:\\KORVANE\\", "d:\\ARC2\\"}));
  EXPECT_EQ(Attached('D').calls, (std::vector<std::string>{"start D:\\Korvane\\"}));
  EXPECT_EQ(diag_.assertions().size(), 1u);
  // A drive with a worker keeps it.
  EXPECT_EQ(arhive_->AttachDrive("D:", {}, 1, false), 1);
  EXPECT_EQ(Attached('D').calls.size(), 1u);
}

TEST_F(ArhiveDrives, AttachingFailsForBadDrivesMissingRootsAndRefusedStarts) {
  EXPECT_EQ(arhive_->AttachDrive("", {}, 0, false), -2);
  // '[' follows 'Z' in ASCII, so it stands for index 26, the first past the valid drives.
  EXPECT_EQ(arhive_->AttachDrive("[:", {}, 0, false), -2);
  EXPECT_EQ(arhive_->AttachDrive("Q:", {}, 0, true), -10);  // Q: is not mapped
  // The worker is started inside AttachDrive, so its refusal has to be prepared beforehand. The
  // model returns the worker's own -6 and leaves the slot empty.
  Prepare('D').startAnswer = -6;
  EXPECT_EQ(arhive_->AttachDrive("D:", {}, 0, false), -6);
  EXPECT_FALSE(arhive_->HasWorker(Index('D')));
  // Releasing a drive that has no worker succeeds; a bad drive is still an error.
  EXPECT_EQ(arhive_->ReleaseDrive("D:", true), 1);
  EXPECT_EQ(arhive_->ReleaseDrive("[:", true), -2);
}

TEST_F(ArhiveDrives, AnAvailableDriveJoinsTheDriveListsOfItsChannelsOnce) {
  // E becomes available before D, and channel 5 lists them in that order, not by letter.
  AttachAvailable('E', {3, 5});
  AttachAvailable('D', {5, 130});
  // A repeated available event must not list D twice, though channel 130 is reported again.
  Attached('D').QueueEvent(kDiskEventAvailable, Index('D'));
  DrainEvents(Index('D'));
  EXPECT_EQ(arhive_->ChannelDrives(3), (std::vector<int32_t>{Index('E')}));
  EXPECT_EQ(arhive_->ChannelDrives(5), (std::vector<int32_t>{Index('E'), Index('D')}));
  EXPECT_EQ(diag_.assertions().size(), 2u);  // channel 130, twice
  EXPECT_EQ(Attached('D').ReleasedEvents(), 2u);
  EXPECT_EQ(arhive_->ReleaseEvent(Index('F'), std::make_unique<TDiskEvent>()), -10);
}

TEST_F(ArhiveDrives, ReleasingPollsTheWorkerAndDrainsItsLastEvents) {
  AttachAvailable('D', {1});
  // Three polls find the worker running and the fourth finds it stopped, hence four stop calls.
  Attached('D').stopPollsRunning = 3;
  Attached('D').QueueEvent(kDiskEventStopped, Index('D'));
  fake_worker::FakeWorker* released = &Attached('D');
  drained_.clear();
  EXPECT_EQ(arhive_->ReleaseDrive("D:", true), 1);
  EXPECT_FALSE(arhive_->HasWorker(Index('D')));
  EXPECT_EQ(drained_, (std::vector<DrainedEvent>{{Index('D'), kDiskEventStopped}}));
  EXPECT_EQ(released->calls, (std::vector<std::string>{"start D:\\Korvane\\", "stop", "stop", "stop", "stop"}));
  EXPECT_EQ(arhive_->NextEvent(Index('D')), nullptr);
}

TEST_F(ArhiveDrives, AWorkerThatDoesNotStopInTimeIsWaitedForAndReported) {
  AttachAvailable('D', {1});
  // More polls than the release makes: it gives up polling, makes the waiting stop call and
  // returns 0 instead of 1.
  Attached('D').stopPollsRunning = 1000000;
  EXPECT_EQ(arhive_->ReleaseDrive("D:", false), 0);
  EXPECT_EQ(Attached('D').calls.back(), "stop wait");
  EXPECT_EQ(diag_.assertions().size(), 1u);
}

TEST_F(ArhiveDrives, AWorkerAttachedWhileTheOldOneStopsKeepsTheSlot) {
  AttachAvailable('D', {1});
  // The attach in the hook replaces the fixture's entry for D, so this reference keeps the old
  // worker readable to the end.
  const auto kept = AttachedPtr('D');  // the model frees it once released
  auto& old = *kept;
  // Two polls that find it running give the release passes in which the hook can attach.
  old.stopPollsRunning = 2;
  old.QueueEvent(kDiskEventStopped, Index('D'));
  Prepare('D').QueueEvent(kDiskEventStarted, Index('D'));
  duringPass_ = [&] {
    // The slot is already empty while the old worker is being polled, which is what lets the hook
    // attach; the check keeps it to one attach.
    if (!arhive_->HasWorker(Index('D'))) arhive_->AttachDrive("D:", {}, 0, false);
  };
  drained_.clear();
  EXPECT_EQ(arhive_->ReleaseDrive("D:", false), 1);
  ASSERT_TRUE(arhive_->HasWorker(Index('D')));
  auto& fresh = Attached('D');
  ASSERT_NE(&fresh, &old);
  EXPECT_FALSE(fresh.Stopped());
  // The release drains the old worker itself, not whatever now sits in the slot.
  EXPECT_EQ(drained_, (std::vector<DrainedEvent>{{Index('D'), kDiskEventStopped}}));
  EXPECT_EQ(old.ReleasedEvents(), 2u);  // its available event and the stopped one
  // The new worker's events wait for its own notice.
  EXPECT_EQ(fresh.QueuedEvents(), 1u);
  DrainEvents(Index('D'));
  EXPECT_EQ(fresh.ReleasedEvents(), 1u);
}

TEST_F(ArhiveDrives, StoppingStopsEveryWorkerDrainsEachAndKeepsThem) {
  AttachAvailable('D', {1});
  AttachAvailable('E', {1});
  Attached('E').QueueEvent(kDiskEventStopped, Index('E'));
  drained_.clear();
  // Unlike a release, this leaves the workers in their slots. Each gets a plain stop and then a
  // waiting one; the separate call lists do not show the order between drives.
  arhive_->StopDisks();
  EXPECT_TRUE(arhive_->Stopping());
  for (char letter : {'D', 'E'}) {
    EXPECT_TRUE(arhive_->HasWorker(Index(letter)));
    EXPECT_EQ(Attached(letter).calls,
              (std::vector<std::string>{"start " + std::string{letter} + ":\\Korvane\\", "stop", "stop wait"}));
  }
  EXPECT_EQ(drained_, (std::vector<DrainedEvent>{{Index('E'), kDiskEventStopped}}));
}

TEST_F(ArhiveDrives, TheUsersRefreshAsksEveryAttachedWorkerToTryAgain) {
  AttachAvailable('D', {1});
  AttachAvailable('E', {2});
  fake_worker::FakeWorker* released = &Attached('E');
  EXPECT_EQ(arhive_->ReleaseDrive("E:", true), 1);
  arhive_->RetryDrives();
  EXPECT_EQ(Attached('D').calls.back(), "retry");
  EXPECT_EQ(std::count(released->calls.begin(), released->calls.end(), "retry"), 0) << "released before";
}

TEST_F(ArhiveDrives, WorkersAnswerForTheirDrives) {
  AttachAvailable('E', {1});
  Attached('E').paths = {"\\KORVANE\\"};
  Attached('E').names[1002] = "Вход";
  EXPECT_EQ(arhive_->GetDrivePaths(Index('E')), (std::vector<std::string>{"\\KORVANE\\"}));
  // The answer for a drive without a worker differs by method: no value here, -10 for the disk
  // space and -1 for the channels. Index 26 is out of range and gives -2.
  EXPECT_EQ(arhive_->GetDrivePaths(Index('D')), std::nullopt);
  uint64_t total = 0, free = 0;
  EXPECT_EQ(arhive_->GetDiskSpace(Index('E'), total, free), 1);
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(arhive_->GetDiskSpace(Index('D'), total, free), -10);
  std::string name;
  EXPECT_EQ(arhive_->GetChannelName(1002, name), 1);
  EXPECT_EQ(name, "Вход");
  EXPECT_EQ(arhive_->GetChannelName(1003, name), 0);
  std::vector<int32_t> channels;
  EXPECT_EQ(arhive_->GetDriveChannels(Index('E'), channels), 0);
  EXPECT_EQ(channels, (std::vector<int32_t>{1}));
  EXPECT_EQ(arhive_->GetDriveChannels(Index('D'), channels), -1);
  EXPECT_EQ(arhive_->GetDriveChannels(26, channels), -2);
}

TEST_F(ArhiveDrives, AMappedDriveIsRegisteredForHandleNotificationsUntilUnregistered) {
  std::filesystem::create_directories(folder_ / "d");
  platform::DriveMapping mapping;
  mapping.letter = 'D';
  mapping.folder = folder_ / "d";
  // Registration happens on attaching, so the mapping has to exist first.
  ASSERT_TRUE(platform::SetDrive(mapping));
  std::vector<int32_t> drivesHeard;
  // The model is asked whose handle the notice carries, so this also checks that the registration
  // can still be found after the worker is released.
  deviceChange_ = [&](platform::WPARAM, platform::LPARAM lParam) {
    const auto* record = reinterpret_cast<const platform::DEV_BROADCAST_HANDLE*>(lParam);
    drivesHeard.push_back(arhive_->FindNotification(record->dbch_hdevnotify));
  };
  AttachAvailable('D', {1});
  AttachAvailable('E', {1});  // not mapped: nothing to register
  EXPECT_TRUE(platform::SendDriveNotifications(Index('D'), platform::DBT_DEVICEQUERYREMOVE));
  EXPECT_EQ(drivesHeard, (std::vector<int32_t>{Index('D')}));

  // Released without unregistering, the drive keeps its registration.
  arhive_->ReleaseDrive("D:", false);
  platform::SendDriveNotifications(Index('D'), platform::DBT_DEVICEREMOVEPENDING);
  EXPECT_EQ(drivesHeard, (std::vector<int32_t>{Index('D'), Index('D')}));
  // The drive has no worker any more, but true still removes the registration, so the next
  // notification is not heard.
  arhive_->ReleaseDrive("D:", true);
  platform::SendDriveNotifications(Index('D'), platform::DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(drivesHeard.size(), 2u);
  EXPECT_EQ(arhive_->FindNotification(nullptr), -1);
}

}  // namespace
