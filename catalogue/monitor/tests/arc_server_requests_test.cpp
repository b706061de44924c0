// A server window over scripted workers: which day requests of its fragment
// windows reach the drive, when the player hears that a window is ready, and
// the user's refresh.
#include "catalogue/disk_event_log.h"
#include "common/date_time.h"
#include "fake_arhive_worker.h"
#include "monitor_fixture.h"

using namespace korvane;

namespace {

constexpr int32_t kDrive = 3;  // D:
constexpr int32_t kTabChannel = 1;

class ServerRequestsTest : public MonitorTest {
 protected:
  void SetUp() override {
    firstDay_ = FileTimeToDay(LocalFileTime(2014, 5, 21, 0, 0, 0));
    MapDrive('D');
    WriteSettings('D', "REC1");
    TArhiveMonitorOptions options;
    options.arhive.workerFactory = [this](std::string_view drive, platform::HWND, std::string_view, uint32_t,
                                          uint16_t, int32_t) -> TArhiveWorkerPtr {
      worker_ = std::make_shared<fake_worker::FakeWorker>(std::string(drive));
      worker_->paths = {"\\KORVANE\\"};
      worker_->channelIndexes = {1};
      fake_worker::ChannelScript& script = worker_->channels[kTabChannel];
      for (uint32_t day = firstDay_; day < firstDay_ + 6; ++day) script.days.push_back(day);
      script.first = LocalFileTime(2014, 5, 21, 8, 0, 0);
      script.last = LocalFileTime(2014, 5, 26, 8, 0, 0);
      return worker_;
    };
    StartMonitor(std::move(options));
    ASSERT_NE(worker_, nullptr);
    Report(kDiskEventAvailable);
    ASSERT_TRUE(WaitForChannels("REC1", {1}));
  }

  // The worker reports an event, as its thread would.
  void Report(int32_t kind) {
    worker_->QueueEvent(kind, kDrive);
    platform::PostMessage(monitor_->FindServer("REC1")->Window(), WM_DISK_EVENT, kDrive, 0);
  }
  int DayRequests() const {
    return static_cast<int>(std::count(worker_->calls.begin(), worker_->calls.end(), "request 1"));
  }
  void Ask(int day, int hour, int minute, int endDay, int endHour, int endMinute) {
    ASSERT_EQ(monitor_->RequestFragments({{"REC1", {1}}}, LocalDateTime(2014, 5, day, hour, minute, 0),
                                         LocalDateTime(2014, 5, endDay, endHour, endMinute, 0)),
              1);
  }

  uint32_t firstDay_ = 0;
  std::shared_ptr<fake_worker::FakeWorker> worker_;
};

TEST_F(ServerRequestsTest, AMovedWindowDropsTheDayRequestsNobodyLooksAtAnyMore) {
  Ask(21, 23, 50, 22, 0, 10);  // two days, queued and not yet served
  Ask(25, 8, 0, 25, 8, 10);    // the player moved on
  ASSERT_TRUE(WaitFor([&] { return Count(WM_MON_FRAGMENTS) >= 1; }));
  Settle();
  EXPECT_EQ(DayRequests(), 1) << "only the day of the latest window";
  EXPECT_EQ(Count(WM_MON_FRAGMENTS), 1u);
}

TEST_F(ServerRequestsTest, AWindowIsReadyOnlyWhenEveryDayWasReadAgainAfterItChanged) {
  Ask(21, 23, 50, 22, 0, 10);
  ASSERT_TRUE(WaitFor([&] { return Count(WM_MON_FRAGMENTS) >= 1; }));
  ASSERT_EQ(DayRequests(), 2);

  // The drive's days changed: both cached days are to be read again.
  Report(kDiskEventScanStarted);
  Report(kDiskEventAvailable);
  ASSERT_TRUE(WaitFor([&] { return Count(WM_MON_CHANNEL) >= 2; }));
  messages_.clear();

  Ask(21, 23, 50, 22, 0, 10);
  EXPECT_EQ(Count(WM_MON_FRAGMENTS), 0u) << "not ready while both days are stale";
  ASSERT_TRUE(WaitFor([&] { return DayRequests() == 4 && Count(WM_MON_FRAGMENTS) >= 1; }));
  Settle();
  EXPECT_EQ(Count(WM_MON_FRAGMENTS), 1u) << "once, after the second day was read again";
}

// The user's refresh ("Обновить") reaches the attached drive's worker, so a
// disk waiting for its volume to be described otherwise tries again.
TEST_F(ServerRequestsTest, TheUsersRefreshAsksTheAttachedDrivesWorkerToTryAgain) {
  EXPECT_EQ(monitor_->Refresh(), 1);
  EXPECT_EQ(std::count(worker_->calls.begin(), worker_->calls.end(), "retry"), 1);
}

}  // namespace
