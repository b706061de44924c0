/*
 * Runs archive disks for the worker tests and turns their asynchronous answers into values a test
 * can compare. StartDisk hooks a PassLog onto the disk's observer: the worker's thread fills it
 * under a mutex while the test's thread waits on it. Events go the other way, pulled from the
 * disk's queue by the test and kept in seen_. Requests are polled until answered, and the listing
 * helpers build on each other, from channel information to the fragments of a day to all times of
 * a channel, which are then compared with the layout's plan.
 */
#include "disk_worker_fixture.h"

#include <algorithm>
#include <filesystem>

#include "calendar.h"
#include "catalogue/database_library.h"
#include "catalogue/disk_channels.h"
#include "catalogue/disk_message.h"
#include "catalogue/fragment_names.h"
#include "catalogue/header_params.h"
#include "catalogue/program_texts.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "wrapped_engine.h"

using namespace korvane;

// The lock is released before the waiters are notified, so a woken thread does not run straight
// into a mutex still held here.
void PassLog::Add(const TPassReport& report) {
  {
    std::lock_guard hold(lock_);
    reports_.push_back(report);
  }
  changed_.notify_all();
}

// The count covers all reports since the log was made, not since this call, and reports that
// already came satisfy it at once. To wait for a further one, ask for Count(stage) + 1.
bool PassLog::WaitFor(TPassStage stage, int count, uint32_t timeoutMs) {
  std::unique_lock hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return CountLocked(stage) >= count; });
}

int PassLog::Count(TPassStage stage) const {
  std::lock_guard hold(lock_);
  return CountLocked(stage);
}

// The caller must hold lock_. It is not taken here because WaitFor's predicate runs with it held,
// and a std::mutex cannot be locked twice by one thread.
int PassLog::CountLocked(TPassStage stage) const {
  return static_cast<int>(
      std::count_if(reports_.begin(), reports_.end(), [&](const TPassReport& r) { return r.stage == stage; }));
}

// Returns a copy, so the caller can walk it while the worker keeps adding.
std::vector<TPassReport> PassLog::Reports() const {
  std::lock_guard hold(lock_);
  return reports_;
}

TPassReport PassLog::Last(TPassStage stage) const {
  std::lock_guard hold(lock_);
  for (auto it = reports_.rbegin(); it != reports_.rend(); ++it) {
    if (it->stage == stage) return *it;
  }
  return {};
}

void DiskWorkerTest::SetUpTestSuite() {
  // The wrapped engine goes in before the database library is loaded; TearDownTestSuite undoes the
  // two in reverse order.
  ASSERT_TRUE(wrapped_engine::Install());
  ASSERT_EQ(LoadDatabaseLibrary(), 1);
  FillProgramTexts();
}

void DiskWorkerTest::TearDownTestSuite() {
  FreeDatabaseLibrary();
  wrapped_engine::Uninstall();
}

DiskWorkerTest::DiskWorkerTest() {
  // These settings are shared by the whole process, so each test starts by clearing what an
  // earlier one set.
  wrapped_engine::Changes() = {};
  std::filesystem::create_directories(folder_ / "d");
  platform::DriveMapping drive;
  drive.letter = 'D';
  drive.folder = folder_ / "d";
  drive.volumeSerial = kSerial;
  EXPECT_TRUE(platform::SetDrive(drive));
  // The window procedure ignores every message. Tests learn of events by taking them from the
  // disk's queue.
  window_ = platform::CreateMessageWindow(
      [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) -> platform::LRESULT { return 0; });
}

DiskWorkerTest::~DiskWorkerTest() { platform::DestroyWindow(window_); }

void DiskWorkerTest::WriteDisk(const archive_gen::LayoutSpec& spec) {
  std::string error;
  ASSERT_TRUE(archive_gen::WriteLayout(folder_ / "d", spec, nullptr, &error)) << error;
}

TArcDiskPtr DiskWorkerTest::StartDisk(TArcDiskOptions options, const std::vector<std::string>& localPaths,
                                      PassLog* log, const std::string& server, int32_t pathsKnown) {
  // The observer keeps a bare pointer to the log, so a log passed in must outlive the disk:
  // declare it before the disk.
  PassLog* target = log != nullptr ? log : &passes_;
  // The capture copies the caller's observer before the member is overwritten, so the new one does
  // not call itself. The caller's observer runs first; once WaitFor sees a report, that observer
  // has finished with it.
  options.passObserver = [target, observer = options.passObserver](const TPassReport& report) {
    if (observer) observer(report);
    target->Add(report);
  };
  TArcDiskPtr disk = TArcDisk::Create("d:", window_, server, kOwnIp, kPort, pathsKnown, std::move(options));
  EXPECT_NE(disk, nullptr);
  if (disk != nullptr) {
    EXPECT_EQ(disk->Start(kRoot, localPaths), 1);
  }
  return disk;
}

bool DiskWorkerTest::AskForFullScan() {
  std::string path = kFile;
  CDataBase* database = nullptr;
  if (BoundOpenDB()(path.data(), 0, nullptr, &database) != DB_OK) return false;
  // Release stands on the left of the && below, so the database is let go even when SetParam
  // failed.
  const bool set = database->SetParam(kParamFullScan, 1) == DB_OK;
  return database->Release() == DB_OK && set;
}

TArcDiskPtr DiskWorkerTest::StartAvailableDisk(TArcDiskOptions options) {
  TArcDiskPtr disk = StartDisk(std::move(options));
  // This waits for the first Available report in passes_, so it suits the first disk a test
  // starts. With a later one, an earlier disk's report would end the wait at once.
  EXPECT_TRUE(passes_.WaitFor(TPassStage::Available));
  return disk;
}

std::vector<WorkerEvent> DiskWorkerTest::TakeEvents(TArcDisk& disk) {
  std::vector<WorkerEvent> events;
  while (auto event = disk.PopEvent()) {
    // The fields are copied out before the event is handed back to the disk.
    events.push_back({event->kind, event->code, event->text});
    disk.ReleaseEvent(std::move(event));
  }
  seen_.insert(seen_.end(), events.begin(), events.end());
  return events;
}

bool DiskWorkerTest::WaitForEvent(TArcDisk& disk, const std::function<bool(const WorkerEvent&)>& found,
                                  uint32_t timeoutMs) {
  const uint64_t deadline = platform::MonotonicMs() + timeoutMs;
  do {
    // The whole queue is taken at each look. Events queued behind the match are not offered to a
    // later WaitForEvent; they remain only in seen_.
    for (const WorkerEvent& event : TakeEvents(disk)) {
      if (found(event)) return true;
    }
    platform::Sleep(5);
  } while (platform::MonotonicMs() < deadline);
  return false;
}

// Covers only events already taken; those still in the disk's queue are not included.
std::vector<std::string> DiskWorkerTest::TextsSeen() const {
  std::vector<std::string> texts;
  for (const WorkerEvent& event : seen_) texts.push_back(event.text);
  return texts;
}

std::string DiskWorkerTest::Message(int message, std::initializer_list<DiskMessageArg> args) {
  return DiskMessageText(message, args);
}

namespace {

// Polls request() until it answers something but "busy" or "not yet".
template <class Request>
int32_t PollAnswer(Request&& request, int32_t notYet) {
  const uint64_t deadline = platform::MonotonicMs() + 30000;
  int32_t result = 0;
  do {
    result = request();
    // The answer for "not yet" differs between entry points: 0 for channel information and
    // fragments, 1 for the channel list. Requests without one pass kDiskBusy. After 30 seconds the
    // last such answer is returned, and the caller's expectation fails on it.
    if (result != kDiskBusy && result != notYet) return result;
    platform::Sleep(1);
  } while (platform::MonotonicMs() < deadline);
  return result;
}

}  // namespace

std::vector<uint32_t> DiskWorkerTest::ChannelInfo(TArcDisk& disk, int32_t tabChannel) {
  std::vector<uint32_t> block;
  int32_t count = 0;
  EXPECT_EQ(PollAnswer([&] { return disk.GetChannelInfo(tabChannel, block, count); }, 0), 1);
  // Only the first count words are the answer; the rest of the block is cut off.
  block.resize(static_cast<size_t>(count));
  return block;
}

std::vector<TArhivRecord> DiskWorkerTest::DayFragments(TArcDisk& disk, int32_t tabChannel, int64_t fileTime) {
  EXPECT_EQ(PollAnswer([&] { return disk.RequestDay(tabChannel, fileTime); }, kDiskBusy), 1);
  std::vector<TArhivRecord> fragments;
  std::vector<uint8_t> room(4096 * TArhivRecord::kSize);
  // A result of 1 means more records follow and 2 that these were the last. Anything else fails
  // the expectation and ends the loop, and the request is still closed below.
  for (int32_t result = 1; result == 1;) {
    int32_t count = 0;
    result = PollAnswer([&] { return disk.ReadFragments(tabChannel, room, count); }, 0);
    EXPECT_TRUE(result == 1 || result == 2) << result;
    for (int32_t i = 0; i < count; ++i) fragments.push_back(TArhivRecord::Read(&room[size_t(i) * TArhivRecord::kSize]));
  }
  EXPECT_EQ(PollAnswer([&] { return disk.CloseRequest(tabChannel); }, kDiskBusy), 1);
  return fragments;
}

std::vector<ArcTime> DiskWorkerTest::ListedTimes(TArcDisk& disk, int32_t tabChannel) {
  std::vector<ArcTime> times;
  std::vector<uint32_t> days = ChannelInfo(disk, tabChannel);
  // The block ends in the FILETIMEs of the oldest and newest fragment, two words each.
  days.resize(days.size() >= 4 ? days.size() - 4 : 0);
  // For two days the block has 6 words, of which the first 2 remain here as day numbers. A block
  // of fewer than 4 words gives no days.
  for (const uint32_t day : days) {
    // The middle of the day names it, whatever the day's first fragment.
    const ArcTime noon = ArcTime{day} * kArcTimePerDay + kArcTimePerDay / 2;
    for (const TArhivRecord& fragment : DayFragments(disk, tabChannel, ArcTimeToFileTime(noon))) {
      times.push_back(fragment.time);
    }
  }
  return times;
}

void DiskWorkerTest::ExpectEveryFileListedOnce(TArcDisk& disk, const archive_gen::LayoutSpec& spec) {
  std::vector<int32_t> expectedChannels;
  for (const int camera : spec.cameras) {
    SCOPED_TRACE("camera " + std::to_string(camera));
    // Comparing whole lists catches a missing file, one listed twice and a wrong order alike.
    EXPECT_EQ(ListedTimes(disk, camera), LayoutTimes(spec, camera));
    expectedChannels.push_back(TabChannelToChannel(camera));
  }
  std::sort(expectedChannels.begin(), expectedChannels.end());
  std::vector<int32_t> channels;
  EXPECT_EQ(PollAnswer([&] { return disk.GetChannels(channels); }, 1), 0);
  EXPECT_EQ(channels, expectedChannels);
}

FolderFault::FolderFault(std::string folder, uint32_t error) {
  platform::SetFileFaultHook([folder = std::move(folder), error](platform::FileQuery, const std::string& hostPath) {
    // The character after the prefix must be a slash or the end, so a fault on 2014_05_21 covers
    // 2014_05_21/0001 but not a sibling such as 2014_05_21b.
    const bool inside =
        hostPath.rfind(folder, 0) == 0 && (hostPath.size() == folder.size() || hostPath[folder.size()] == '/');
    return inside ? error : platform::ERROR_SUCCESS;
  });
}

// Installs an empty hook instead of restoring an earlier one, so two faults should not be nested.
FolderFault::~FolderFault() { platform::SetFileFaultHook({}); }

ArcTime LocalArcTime(int year, int month, int day, int hour, int minute, int second) {
  // A date that cannot be converted gives 0, which is also the archive time of midnight on
  // 1601-01-01.
  return CivilToArcTime({year, month, day, hour, minute, second}).value_or(0);
}

archive_gen::LayoutSpec TwoCamerasTwoDays() {
  archive_gen::LayoutSpec spec;
  spec.cameras = {1, 1002};
  spec.days = 2;
  return spec;
}

std::vector<ArcTime> LayoutTimes(const archive_gen::LayoutSpec& spec, int camera) {
  std::vector<ArcTime> times;
  // The times come from the layout's plan, not from the files on the disk, so they stay valid as
  // the expectation when a test damages the disk.
  for (const archive_gen::LayoutFile& file : archive_gen::PlanLayout(spec)) {
    if (file.camera != camera) continue;
    const archive_gen::CalendarTime at = archive_gen::MsToCalendar(file.startMs);
    times.push_back(LocalArcTime(at.year, at.month, at.day, at.hour, at.minute, at.second));
  }
  std::sort(times.begin(), times.end());
  return times;
}

bool AbandonedThreadEnds(TArcDisk& disk) {
  return platform::PumpUntil([&] { return disk.Stop(false) == 1; }, 60000);
}
