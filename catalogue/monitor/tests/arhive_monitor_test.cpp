// The archive monitor with real workers on generated archive disks: which
// server a drive joins, drives waiting for an owner, channels, fragment
// windows, searches and drives going away.
#include <QTabWidget>
#include <algorithm>
#include <atomic>
#include <memory>

#include "catalogue/arc_disk.h"
#include "catalogue/config.h"
#include "catalogue/database_library.h"
#include "common/channel.h"
#include "common/date_time.h"
#include "diag_recorder.h"
#include "monitor_fixture.h"
#include "platform/device_change.h"
#include "platform/drives.h"
#include "platform/registry.h"
#include "platform/threads.h"
#include "platform/udp.h"

using namespace korvane;

namespace {

// A failed call is reported here but does not end the test; the caller then compares whatever
// names were filled in.
std::vector<std::string> ServerNames(const TArhiveMonitor& monitor) {
  std::vector<std::string> names;
  EXPECT_EQ(monitor.GetServerNames(names), 1);
  return names;
}

// Counts pages in the server's tab widget, so a drive whose tab is parked is not included.
int DriveTabCount(const TArcServer& server) { return server.DrivePages()->count(); }

// Nothing is waited for after StartMonitor, so the drives must have joined their servers by the
// time it returns. "REC1" and "rec1" have to end up in one server with two tabs.
TEST_F(MonitorTest, DrivesJoinTheServerOfTheirOwnerWhateverItsCase) {
  ArchiveDrive('C', "REC1");
  ArchiveDrive('D', "rec1");
  ArchiveDrive('E', "REC2");
  StartMonitor();

  EXPECT_EQ(ServerNames(*monitor_), (std::vector<std::string>{"REC1", "REC2"}));
  TArcServer* first = monitor_->FindServer("rec1");
  TArcServer* second = monitor_->FindServer("REC2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Lookup ignores case for drives as FindServer does for servers: "d:" finds the drive attached
  // as "D:".
  EXPECT_TRUE(first->HasDrive("C:") && first->HasDrive("d:") && !first->HasDrive("E:"));
  EXPECT_TRUE(second->HasDrive("E:"));
  EXPECT_EQ(DriveTabCount(*first), 2);
  EXPECT_EQ(DriveTabCount(*second), 1);
  QTabWidget* servers = monitor_->ServersPageControl();
  ASSERT_EQ(servers->count(), 2);
  EXPECT_EQ(servers->tabText(0), "REC1");
  EXPECT_EQ(servers->tabText(1), "REC2");
  // Drive tabs are numbered from A: as 0, so 3 is D:.
  EXPECT_TRUE(monitor_->DriveTab(3).Shown());
  EXPECT_TRUE(monitor_->RetryDrives().empty());
  // The receiver stores its port before it signals that it has started, so the port can be read
  // here without waiting.
  EXPECT_GT(monitor_->UdpPort(), 0);
}

// One drive's owner files and the server it should join. The first name in files is the header's,
// the second the ServerName; nullopt means there is none, while "" is a name that is present but
// empty.
struct OwnerCase {
  const char* what;
  DriveOwnerFiles files;
  const char* server;  // nullptr: the drive waits for an owner
};

// The six cases take the drives C: to H: and are all attached by one start, so the cases must also
// not disturb each other.
TEST_F(MonitorTest, TheSettingsFileNamesTheOwnerBeforeTheHeader) {
  const std::vector<OwnerCase> cases = {
      {"header only", {"Rec7", std::nullopt}, "REC7"},
      {"header and settings", {"REC7", "Rec1"}, "REC1"},
      {"header and an empty ServerName", {"REC8", ""}, "REC8"},
      {"settings only", {std::nullopt, "REC9"}, "REC9"},
      {"neither", {std::nullopt, std::nullopt}, nullptr},
      {"an empty ServerName only", {std::nullopt, ""}, nullptr},
  };
  char letter = 'C';
  for (const OwnerCase& c : cases) {
    MapDrive(letter);
    WriteOwnerFiles(letter, c.files);
    ++letter;
  }
  StartMonitor();
  letter = 'C';
  // Only the letter ties a case to its drive, so this loop must run through the cases in the same
  // order as the one that wrote the files.
  for (const OwnerCase& c : cases) {
    const std::string drive = std::string(1, letter++) + ":";
    // Exactly one entry counts as waiting; a drive listed twice would fail the cases without an
    // owner.
    const bool waiting = std::count(monitor_->RetryDrives().begin(), monitor_->RetryDrives().end(), drive) == 1;
    if (c.server == nullptr) {
      EXPECT_TRUE(waiting) << c.what;
    } else {
      const TArcServer* server = monitor_->FindServer(c.server);
      EXPECT_TRUE(server != nullptr && server->HasDrive(drive)) << c.what;
      EXPECT_FALSE(waiting) << c.what;
    }
  }
}

// The archive on F: is written without an owner, so the drive can only wait. The first tick shows
// that a vain probe keeps it in the list once, the second that a settings file is enough to attach
// it.
TEST_F(MonitorTest, ADriveWithoutOwnerIsAttachedAtTheRetryTickAfterItsSettingsAppear) {
  MapDrive('F');
  WriteArchive('F', TwoCamerasTwoDays());
  StartMonitor();
  EXPECT_EQ(monitor_->RetryDrives(), std::vector<std::string>{"F:"});
  EXPECT_FALSE(monitor_->DriveTab(5).Shown());

  // The timer message is sent by hand, so the test does not depend on the real interval, and
  // SendMessage returns only after the tick was handled.
  platform::SendMessage(monitor_->Window(), platform::WM_TIMER, TArhiveMonitor::kRetryTimerId, 0);
  EXPECT_EQ(monitor_->RetryDrives(), std::vector<std::string>{"F:"}) << "still without owner";

  WriteSettings('F', "REC3");
  platform::SendMessage(monitor_->Window(), platform::WM_TIMER, TArhiveMonitor::kRetryTimerId, 0);
  EXPECT_TRUE(monitor_->RetryDrives().empty());
  const TArcServer* server = monitor_->FindServer("REC3");
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(server->HasDrive("F:"));
  EXPECT_TRUE(monitor_->DriveTab(5).Shown());
}

TEST_F(MonitorTest, EveryChannelIsAnnouncedWithItsDays) {
  ArchiveDrive('D', "REC1");
  StartMonitor();
  // Channels are announced by the drive's worker after the start, so they have to be waited for,
  // unlike the servers and tabs.
  ASSERT_TRUE(WaitForChannels("REC1", {1, 26}));

  const uint32_t firstDay = FileTimeToDay(LocalFileTime(2014, 5, 21, 0, 0, 0));
  for (const int32_t channel : {1, 26}) {
    // Filled beforehand to prove that the call writes the name, even if what it writes is empty.
    std::string name = "stale";
    const std::vector<uint32_t>* days = nullptr;
    int64_t first = 0, last = 0;
    ASSERT_EQ(monitor_->GetChannelInfo("rec1", channel, name, days, first, last), 1);
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(*days, (std::vector<uint32_t>{firstDay, firstDay + 1})) << channel;
    EXPECT_EQ(first, LocalFileTime(2014, 5, 21, 8, 0, 0));
    // The start of the latest fragment, on the second day; the backward search further down finds
    // this same time.
    EXPECT_EQ(last, LocalFileTime(2014, 5, 22, 8, 20, 0));
    EXPECT_NE(name, "stale");
  }
  std::vector<TChannelEntry> channels;
  ASSERT_EQ(monitor_->GetChannels("REC1", channels), 1);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].channelIndex, 1);
  EXPECT_EQ(channels[1].channelIndex, 26);
  std::string name;
  const std::vector<uint32_t>* days = nullptr;
  int64_t first = 0, last = 0;
  // Channel 2 lies between the two recorded ones but has no recording itself, so it must be
  // unknown and not answered with a neighbour's data.
  EXPECT_EQ(monitor_->GetChannelInfo("REC1", 2, name, days, first, last), -1);
}

// Fragments at 00:05 and 23:55 of two days, so that a window may cross midnight.
archive_gen::LayoutSpec AroundMidnight() {
  archive_gen::LayoutSpec spec;
  spec.cameras = {1};
  spec.days = 2;
  spec.fragmentsPerDay = 2;
  spec.firstStartMs = 5 * 60'000;
  // The second fragment starts 23 h 50 min after the first: 00:05 + 23:50 = 23:55 on the same day.
  spec.everyMs = (23 * 60 + 50) * 60'000;
  return spec;
}

// Keeps the order of the items, so comparing the result checks their sequence as well as their
// times.
std::vector<int64_t> Starts(const std::vector<TFrgListItem>& items) {
  std::vector<int64_t> starts;
  for (const TFrgListItem& item : items) starts.push_back(item.start);
  return starts;
}

// The first window, 23:50 to 00:10, needs two days that have to be read from the drive; the second
// needs only the first of them, which is cached by then.
TEST_F(MonitorTest, AWindowAcrossMidnightIsAnsweredOnceBothDaysArrivedAndACachedDayAtOnce) {
  ArchiveDrive('D', "REC1", AroundMidnight());
  StartMonitor();
  ASSERT_TRUE(WaitForChannels("REC1", {1}));
  const std::vector<TServerChannels> request = {{"REC1", {1}}};

  ASSERT_EQ(monitor_->RequestFragments(request, LocalDateTime(2014, 5, 21, 23, 50, 0),
                                       LocalDateTime(2014, 5, 22, 0, 10, 0)),
            1);
  ASSERT_TRUE(WaitFor([&] { return Count(WM_MON_FRAGMENTS) >= 1; }));
  // Waiting for one message would not notice a second. Settling gives an early answer for a single
  // day the time to show up as a duplicate.
  Settle();
  ASSERT_EQ(Count(WM_MON_FRAGMENTS), 1u) << "once, after the second day";
  EXPECT_EQ(Messages(WM_MON_FRAGMENTS)[0].channelIndex, 1);
  std::vector<TFrgListItem> items;
  std::vector<std::string> paths;
  std::string text = "stale";
  ASSERT_EQ(monitor_->GetFragments("REC1", 1, items, paths, text), 1);
  // A fragment without a recorded length lasts until the next: 00:05 reaches into the window.
  EXPECT_EQ(Starts(items), (std::vector<int64_t>{LocalFileTime(2014, 5, 21, 0, 5, 0),
                                                 LocalFileTime(2014, 5, 21, 23, 55, 0),
                                                 LocalFileTime(2014, 5, 22, 0, 5, 0)}));
  // The three fragments come from one drive, and one path entry serves them all.
  EXPECT_EQ(paths.size(), 1u);
  EXPECT_TRUE(text.empty());

  // Within the first day, which is cached: answered inside the call.
  messages_.clear();
  ASSERT_EQ(monitor_->RequestFragments(request, LocalDateTime(2014, 5, 21, 23, 51, 0),
                                       LocalDateTime(2014, 5, 21, 23, 59, 0)),
            1);
  // Counted without a wait, which is what proves that the answer came inside the call. For this
  // the old messages had to be cleared before the request.
  EXPECT_EQ(Count(WM_MON_FRAGMENTS), 1u);
  // Emptied so that what is compared below can only come from the second window.
  items.clear();
  paths.clear();
  ASSERT_EQ(monitor_->GetFragments("REC1", 1, items, paths, text), 1);
  // The window runs from 23:51 to 23:59. The fragment of 00:05 lasts until 23:55 and so overlaps
  // it, while the one at 00:05 of the next day begins too late.
  EXPECT_EQ(Starts(items), (std::vector<int64_t>{LocalFileTime(2014, 5, 21, 0, 5, 0),
                                                 LocalFileTime(2014, 5, 21, 23, 55, 0)}));
}

// Two searches follow each other without a pause and differ in origin and direction, so the one
// answer that arrives can be told to belong to the second.
TEST_F(MonitorTest, OnlyTheAnswerToTheLatestSearchIsPassedOn) {
  ArchiveDrive('D', "REC1");
  StartMonitor();
  ASSERT_TRUE(WaitForChannels("REC1", {1, 26}));
  const std::vector<TServerChannels> request = {{"REC1", {1, 26}}};
  const TDateTime firstOrigin = LocalDateTime(2014, 5, 21, 0, 0, 0);
  const TDateTime secondOrigin = LocalDateTime(2014, 5, 22, 23, 0, 0);
  ASSERT_EQ(monitor_->RequestSearch(request, 1, firstOrigin), 1);
  ASSERT_EQ(monitor_->RequestSearch(request, -1, secondOrigin), 1);
  ASSERT_TRUE(WaitFor([&] { return Count(WM_MON_SEARCH) >= 1; }));
  Settle();
  const auto answers = Messages(WM_MON_SEARCH);
  // One answer for the server, although two channels were asked about.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].server, "REC1");
  // The answer carries the origin of its request, and this is how it is matched to the latest
  // search.
  EXPECT_EQ(answers[0].search.origin, DateTimeToFileTime(secondOrigin));
  EXPECT_EQ(answers[0].search.direction, -1);
  // Backwards from 23:00 on 22 May the nearest start is the last fragment of that day, at 08:20.
  EXPECT_EQ(answers[0].search.start, LocalFileTime(2014, 5, 22, 8, 20, 0));
}

// With no drive there is nobody to wait for, so the player is told at once, with one message for
// each channel, and fetching the fragments then yields -1.
TEST_F(MonitorTest, AWindowOfAMissingServerIsAnsweredAtOnceForEachChannel) {
  StartMonitor();
  ASSERT_EQ(monitor_->RequestFragments({{"NOBODY", {3, 7}}}, LocalDateTime(2014, 5, 21, 8, 0, 0),
                                       LocalDateTime(2014, 5, 21, 8, 10, 0)),
            1);
  const auto answers = Messages(WM_MON_FRAGMENTS);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].server, "NOBODY");
  EXPECT_EQ(answers[0].channelIndex, 3);
  EXPECT_EQ(answers[1].channelIndex, 7);
  std::vector<TFrgListItem> items;
  std::vector<std::string> paths;
  std::string text;
  EXPECT_EQ(monitor_->GetFragments("NOBODY", 3, items, paths, text), -1);
}

// Plays both steps of a device removal. The question is refused and must leave the drive attached;
// the completed removal must free the drive and its tab but leave C: on the same server alone.
TEST_F(MonitorTest, ARemovalIsRefusedWhenAskedAndReleasesTheDriveAndItsTabWhenDone) {
  ArchiveDrive('C', "REC1");
  ArchiveDrive('D', "REC1");
  StartMonitor();
  TArcServer* server = monitor_->FindServer("REC1");
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(server->HasDrive("D:"));

  EXPECT_FALSE(platform::SendDriveNotifications(3, platform::DBT_DEVICEQUERYREMOVE)) << "refused";
  EXPECT_TRUE(server->HasDrive("D:"));

  platform::SendDriveNotifications(3, platform::DBT_DEVICEREMOVECOMPLETE);
  EXPECT_FALSE(server->HasDrive("D:"));
  EXPECT_TRUE(server->HasDrive("C:"));
  EXPECT_FALSE(monitor_->DriveTab(3).Shown());
  EXPECT_EQ(DriveTabCount(*server), 1);
  // A removed drive is not put among those waiting for an owner, so the retry tick does not bring
  // it back.
  EXPECT_TRUE(monitor_->RetryDrives().empty());

  // The volume's own notice that follows finds nothing left to release.
  platform::SendMessage(monitor_->Window(), platform::WM_DEVICECHANGE, platform::DBT_DEVICEREMOVECOMPLETE,
                        reinterpret_cast<platform::LPARAM>(platform::DriveVolumeRecord(3)));
  EXPECT_TRUE(server->HasDrive("C:"));
  // A refresh attaches it again.
  monitor_->Refresh();
  // The refresh attaches the drive within the call, to the same server, whose pointer is still in
  // use here.
  EXPECT_TRUE(server->HasDrive("D:"));
  EXPECT_TRUE(monitor_->DriveTab(3).Shown());
}

// The requests are sent straight to the window, past the UDP receiver and its check of senders.
// The last argument is the drive index: 7 is H:, 4 is E: and 2 is C:.
TEST_F(MonitorTest, AReleaseRequestLetsGoOfAnAttachedDriveAndOfOneWaitingForAnOwner) {
  ArchiveDrive('C', "REC1");
  MapDrive('E');
  StartMonitor();
  ASSERT_EQ(monitor_->RetryDrives(), std::vector<std::string>{"E:"});

  platform::SendMessage(monitor_->Window(), WM_MON_RELEASE_DRIVE, 1, 7);  // not there at all
  EXPECT_EQ(monitor_->RetryDrives(), std::vector<std::string>{"E:"});
  EXPECT_TRUE(monitor_->FindServer("REC1")->HasDrive("C:"));

  // Another program asks for E:: it is no longer probed, even once it names an owner.
  platform::SendMessage(monitor_->Window(), WM_MON_RELEASE_DRIVE, 1, 4);
  // The release takes the drive out of the waiting list, so the tick below has nothing to probe
  // although the settings now name a server.
  EXPECT_TRUE(monitor_->RetryDrives().empty());
  WriteSettings('E', "REC1");
  platform::SendMessage(monitor_->Window(), platform::WM_TIMER, TArhiveMonitor::kRetryTimerId, 0);
  EXPECT_FALSE(monitor_->FindServer("REC1")->HasDrive("E:"));

  platform::SendMessage(monitor_->Window(), WM_MON_RELEASE_DRIVE, 1, 2);
  EXPECT_FALSE(monitor_->FindServer("REC1")->HasDrive("C:"));
  EXPECT_FALSE(monitor_->DriveTab(2).Shown());
}

// A drive pulled out and plugged in again quickly: its arrival comes while
// the release of its removal still waits for the worker.
TEST_F(MonitorTest, ADriveThatArrivesWhileItsReleaseRunsIsAttachedAgainWhenTheReleaseEnds) {
  ArchiveDrive('C', "REC1");
  ArchiveDrive('D', "REC1");
  // The first worker to stop waits at its end until the arrival was sent,
  // so that the release is still polling it then.
  struct Hold {
    std::atomic<bool> armed{false};
    platform::Event arrived{true, false};
  };
  const auto hold = std::make_shared<Hold>();
  TArhiveMonitorOptions options;
  options.arhive.workerFactory = [hold](std::string_view drive, platform::HWND window, std::string_view serverName,
                                        uint32_t ownIp, uint16_t udpPort, int32_t pathsKnown) -> TArhiveWorkerPtr {
    TArcDiskOptions disk;
    disk.passObserver = [hold](const TPassReport& report) {
      // Holds the stopping worker back, so the release cannot end before the arrival was handled.
      // While the flag is not armed a stopping worker passes straight through.
      if (report.stage == TPassStage::Stopped && hold->armed.load()) hold->arrived.wait(platform::kInfinite);
    };
    return TArcDisk::Create(drive, window, serverName, ownIp, udpPort, pathsKnown, std::move(disk));
  };
  // Called while the release waits for the worker, which makes it the place to slip the arrival in
  // between.
  options.arhive.processMessages = [this, hold] {
    // The flag is cleared before the message is sent, so that a nested call of this hook cannot
    // send a second arrival.
    if (hold->armed.exchange(false)) {
      platform::SendMessage(monitor_->Window(), platform::WM_DEVICECHANGE, platform::DBT_DEVICEARRIVAL,
                            reinterpret_cast<platform::LPARAM>(platform::DriveVolumeRecord(3)));
      // Set only after SendMessage has returned, when the monitor has already dealt with the
      // arrival. Earlier, the worker could end first and the case would not be tested.
      hold->arrived.set();
    }
    platform::ProcessMessages();
  };
  StartMonitor(std::move(options));
  TArcServer* server = monitor_->FindServer("REC1");
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(server->HasDrive("D:"));

  // Armed only now, so that messages processed during the start do not use up the single arrival.
  hold->armed = true;
  platform::SendMessage(monitor_->Window(), platform::WM_DEVICECHANGE, platform::DBT_DEVICEREMOVECOMPLETE,
                        reinterpret_cast<platform::LPARAM>(platform::DriveVolumeRecord(3)));
  // A flag still set would mean that the hook never ran during the release, and the expectations
  // below would prove nothing.
  ASSERT_FALSE(hold->armed) << "the arrival was sent inside the release";
  EXPECT_TRUE(server->HasDrive("D:"));
  EXPECT_TRUE(monitor_->DriveTab(3).Shown());
  // The drive has exactly one tab again beside that of C:, not a second one from the new
  // attachment.
  EXPECT_EQ(DriveTabCount(*server), 2);
}

// Whose release requests count is a setting of the catalogue's key, said in
// the log at start; the requests here come from this computer.
TEST_F(MonitorTest, TheReleaseSendersSettingDecidesWhoseRequestsAreObeyed) {
  ArchiveDrive('C', "REC1");
  DiagRecorder diag;
  // The registry value, whether a request from this computer is then obeyed, and the ending
  // expected on the log line.
  struct Case {
    const char* setting;
    bool obeyed;
    const char* logged;
  };
  for (const Case& c : {Case{"192.0.2.0/24", false, "192.0.2.0/24"}, Case{"127.0.0.0/8", true, "127.0.0.0/8"},
                        Case{"", true, "this computer"}}) {
    SCOPED_TRACE(c.setting);
    // Written before the monitor is started, since the setting takes effect at the start.
    ASSERT_TRUE(platform::RegistryKey::Create(platform::RootKey::LocalMachine, kCatalogueKey)
                    ->writeString(kReleaseSendersValue, c.setting));
    // Cleared for each case, so that exactly one line about the senders is expected from the new
    // start.
    diag.clear();
    monitor_.reset();
    StartMonitor();
    const std::vector<DiagLineRecord> said = diag.linesStartingWith("TArhiveMonitor.Start:: Drive release requests");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].format, std::string("TArhiveMonitor.Start:: Drive release requests are obeyed from ") + c.logged);

    const auto sender = platform::UdpSocket::Open();
    ASSERT_NE(sender, nullptr);
    const std::vector<uint8_t> release = {3, 1, 2};  // C:
    ASSERT_TRUE(sender->sendTo({platform::kLoopbackAddress, monitor_->UdpPort()}, release));
    TArcServer* server = monitor_->FindServer("REC1");
    ASSERT_NE(server, nullptr);
    // Either outcome ends the wait: the drive is released or the datagram is counted as ignored.
    // Waiting for the release alone would run into the time limit when it is refused. Each case
    // has a new receiver, so its count starts at zero.
    ASSERT_TRUE(WaitFor([&] { return !server->HasDrive("C:") || monitor_->Receiver()->IgnoredCount() == 1; }));
    EXPECT_EQ(!server->HasDrive("C:"), c.obeyed);
    monitor_->Stop();
    // The test has stopped the monitor itself, so the fixture's flag is cleared to match.
    started_ = false;
  }
}

// No drive is mapped, so only the receiver and the database engine are left to shut down. Both are
// checked before the stop as well, or their absence afterwards would show nothing.
TEST_F(MonitorTest, StopWithoutServersStopsTheReceiverAndUnloadsTheEngine) {
  StartMonitor();
  EXPECT_TRUE(monitor_->ReceiverRunning());
  EXPECT_NE(BoundOpenDB(), nullptr);
  EXPECT_EQ(monitor_->Stop(), 1);
  started_ = false;
  EXPECT_FALSE(monitor_->ReceiverRunning());
  EXPECT_EQ(BoundOpenDB(), nullptr);
  EXPECT_TRUE(ServerNames(*monitor_).empty());
}

}  // namespace
