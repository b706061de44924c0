#include "platform/device_change.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/drives.h"
#include "testing/temp_folder.h"

using namespace platform;

namespace {

struct Report {
  WPARAM event;
  uint32_t unitMask;
  bool operator==(const Report&) const = default;
};

struct Notification {
  WPARAM event;
  uint32_t deviceType;
  uint32_t unitMask;
  bool operator==(const Notification&) const = default;
};

constexpr uint32_t Bit(char letter) { return 1u << (letter - 'A'); }

// The temporary folder brings its own drive map.
class DriveChanges : public ::testing::Test {
 protected:
  std::filesystem::path map(char letter) {
    const std::filesystem::path folder = temp_ / std::string(1, letter);
    std::filesystem::create_directories(folder);
    DriveMapping mapping;
    mapping.letter = letter;
    mapping.folder = folder;
    EXPECT_TRUE(SetDrive(mapping));
    return folder;
  }

  testing_support::TempFolder temp_;
  std::vector<Report> reports_;
  DriveChangeCallback record_ = [this](WPARAM event, uint32_t mask) { reports_.push_back({event, mask}); };
};

TEST_F(DriveChanges, DrivesPresentAtTheStartAreNotReported) {
  map('P');
  DriveChangeWatcher watcher(record_);
  watcher.poll();
  EXPECT_TRUE(reports_.empty());
}

TEST_F(DriveChanges, ThePresentSwitchReportsRemovalAndArrival) {
  map('P');
  DriveChangeWatcher watcher(record_);
  ASSERT_TRUE(SetDrivePresent('P', false));
  watcher.poll();
  ASSERT_TRUE(SetDrivePresent('P', true));
  watcher.poll();
  watcher.poll();
  EXPECT_EQ(reports_, (std::vector<Report>{{DBT_DEVICEREMOVECOMPLETE, Bit('P')}, {DBT_DEVICEARRIVAL, Bit('P')}}));
}

TEST_F(DriveChanges, TheMappedFolderVanishingAndComingBackIsRemovalAndArrival) {
  const std::filesystem::path folder = map('P');
  DriveChangeWatcher watcher(record_);
  std::filesystem::remove_all(folder);
  watcher.poll();
  std::filesystem::create_directories(folder);
  watcher.poll();
  EXPECT_EQ(reports_, (std::vector<Report>{{DBT_DEVICEREMOVECOMPLETE, Bit('P')}, {DBT_DEVICEARRIVAL, Bit('P')}}));
}

TEST_F(DriveChanges, ChangesOfOnePollComeAsOneMaskPerEventRemovalFirst) {
  map('P');
  DriveChangeWatcher watcher(record_);
  ASSERT_TRUE(SetDrivePresent('P', false));
  map('Q');
  watcher.poll();
  EXPECT_EQ(reports_, (std::vector<Report>{{DBT_DEVICEREMOVECOMPLETE, Bit('P')}, {DBT_DEVICEARRIVAL, Bit('Q')}}));
}

TEST_F(DriveChanges, PostedNotificationsCarryOneVolumeRecordPerDrive) {
  std::vector<Notification> seen;
  const HWND window = CreateMessageWindow([&](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_DEVICECHANGE) return LRESULT{0};
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    uint32_t mask = 0;
    if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
      mask = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header)->dbcv_unitmask;
    }
    seen.push_back({wParam, header->dbch_devicetype, mask});
    return LRESULT{1};
  });
  {
    DriveChangeWatcher watcher(PostDriveChangesTo(window));
    map('P');
    map('Q');
    watcher.poll();
    ASSERT_TRUE(SetDrivePresent('Q', false));
    watcher.poll();
  }
  PumpMessages();
  DestroyWindow(window);
  EXPECT_EQ(seen, (std::vector<Notification>{{DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, Bit('P')},
                                             {DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, Bit('Q')},
                                             {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, Bit('Q')}}));
}

TEST_F(DriveChanges, ThePollingThreadPostsAnArrivalWithoutBeingAsked) {
  WPARAM event = 0;
  const HWND window = CreateMessageWindow([&](HWND, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_DEVICECHANGE) event = wParam;
    return LRESULT{1};
  });
  DriveChangeWatcher watcher(PostDriveChangesTo(window));
  watcher.start(20);
  map('P');
  EXPECT_TRUE(PumpUntil([&] { return event != 0; }, 10000));
  watcher.stop();
  DestroyWindow(window);
  EXPECT_EQ(event, DBT_DEVICEARRIVAL);
}

// Windows registered for a drive's handle, each answering with its own
// verdict and recording what it was told.
class HandleNotifications : public DriveChanges {
 protected:
  struct Heard {
    HWND window;
    WPARAM event;
    HDEVNOTIFY notification;
    bool operator==(const Heard&) const = default;
  };

  HWND listener(LRESULT answer = 1) {
    const HWND window = CreateMessageWindow([this, answer](HWND self, uint32_t message, WPARAM wParam, LPARAM lParam) {
      if (message != WM_DEVICECHANGE) return LRESULT{0};
      const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
      EXPECT_EQ(header->dbch_devicetype, DBT_DEVTYP_HANDLE);
      heard_.push_back({self, wParam, reinterpret_cast<const DEV_BROADCAST_HANDLE*>(header)->dbch_hdevnotify});
      return wParam == DBT_DEVICEQUERYREMOVE ? answer : LRESULT{1};
    });
    windows_.push_back(window);
    return window;
  }

  ~HandleNotifications() override {
    for (HWND window : windows_) DestroyWindow(window);
  }

  static constexpr uint32_t kP = 'P' - 'A';
  std::vector<Heard> heard_;
  std::vector<HWND> windows_;
};

TEST_F(HandleNotifications, OnlyADriveThatIsThereCanBeRegistered) {
  const HWND window = listener();
  EXPECT_EQ(RegisterDriveNotification(window, kP), nullptr);
  const std::filesystem::path folder = map('P');
  EXPECT_EQ(RegisterDriveNotification(window, 26), nullptr);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(RegisterDriveNotification(window, kP), nullptr);
}

TEST_F(HandleNotifications, ADenialOfTheQueryIsReportedAndThoseThatAgreedHearItFailed) {
  map('P');
  const HWND agreeing = listener();
  const HWND denying = listener(BROADCAST_QUERY_DENY);
  const HWND last = listener();
  const HDEVNOTIFY first = RegisterDriveNotification(agreeing, kP);
  const HDEVNOTIFY second = RegisterDriveNotification(denying, kP);
  ASSERT_NE(RegisterDriveNotification(last, kP), nullptr);
  ASSERT_NE(first, second);

  EXPECT_FALSE(SendDriveNotifications(kP, DBT_DEVICEQUERYREMOVE));
  EXPECT_EQ(heard_, (std::vector<Heard>{{agreeing, DBT_DEVICEQUERYREMOVE, first},
                                        {denying, DBT_DEVICEQUERYREMOVE, second},
                                        {agreeing, DBT_DEVICEQUERYREMOVEFAILED, first}}));
}

TEST_F(HandleNotifications, PendingAndCompleteRemovalsReachEveryRegisteredWindow) {
  map('P');
  map('Q');
  const HWND a = listener(BROADCAST_QUERY_DENY);
  const HWND b = listener();
  const HDEVNOTIFY na = RegisterDriveNotification(a, kP);
  const HDEVNOTIFY nb = RegisterDriveNotification(b, kP);
  ASSERT_NE(RegisterDriveNotification(b, 'Q' - 'A'), nullptr);

  EXPECT_TRUE(SendDriveNotifications(kP, DBT_DEVICEREMOVEPENDING));
  PostDriveNotifications(kP, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(heard_.size(), 2u);
  PumpMessages();
  EXPECT_EQ(heard_, (std::vector<Heard>{{a, DBT_DEVICEREMOVEPENDING, na},
                                        {b, DBT_DEVICEREMOVEPENDING, nb},
                                        {a, DBT_DEVICEREMOVECOMPLETE, na},
                                        {b, DBT_DEVICEREMOVECOMPLETE, nb}}));
}

TEST_F(HandleNotifications, AnUnregisteredHandleHearsNothingAndIsNotUnregisteredTwice) {
  map('P');
  const HWND window = listener();
  const HDEVNOTIFY notification = RegisterDriveNotification(window, kP);
  PostDriveNotifications(kP, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_TRUE(UnregisterDeviceNotification(notification));
  EXPECT_FALSE(UnregisterDeviceNotification(notification));
  EXPECT_TRUE(SendDriveNotifications(kP, DBT_DEVICEQUERYREMOVE));
  // The post made while registered still arrives, pointing to a live record.
  PumpMessages();
  EXPECT_EQ(heard_, (std::vector<Heard>{{window, DBT_DEVICEREMOVECOMPLETE, notification}}));
  // A new registration never gets the old handle.
  EXPECT_NE(RegisterDriveNotification(window, kP), notification);
}

TEST_F(HandleNotifications, TheWatcherTellsTheHandlesOfAVanishedDriveBeforeItsVolumeReport) {
  map('P');
  std::vector<uint32_t> types;
  const HWND window = CreateMessageWindow([&](HWND, uint32_t message, WPARAM, LPARAM lParam) {
    if (message == WM_DEVICECHANGE) types.push_back(reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam)->dbch_devicetype);
    return LRESULT{1};
  });
  windows_.push_back(window);
  ASSERT_NE(RegisterDriveNotification(window, kP), nullptr);
  DriveChangeWatcher watcher(PostDriveChangesTo(window));
  ASSERT_TRUE(SetDrivePresent('P', false));
  watcher.poll();
  PumpMessages();
  EXPECT_EQ(types, (std::vector<uint32_t>{DBT_DEVTYP_HANDLE, DBT_DEVTYP_VOLUME}));
}

TEST(DriveVolumeRecords, EachDriveIndexHasItsOwnBitAndOthersNone) {
  for (uint32_t index = 0; index < 32; ++index) {
    const DEV_BROADCAST_VOLUME* record = DriveVolumeRecord(index);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dbcv_unitmask, 1u << index);
    EXPECT_EQ(record->header.dbch_devicetype, DBT_DEVTYP_VOLUME);
    EXPECT_EQ(record->header.dbch_size, sizeof(DEV_BROADCAST_VOLUME));
  }
  EXPECT_EQ(DriveVolumeRecord(32), nullptr);
}

}  // namespace
