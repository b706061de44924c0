// The server model's drives: attaching and releasing workers, their device
// notifications, their events and what they tell about channels.
#include "catalogue/arhive.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "catalogue/disk_channels.h"
#include "diagnostics/diag_bridge.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace korvane {

namespace {

constexpr int32_t kBadDrive = -2;
constexpr int32_t kNoWorkerMade = -3;
constexpr int32_t kNoWorker = -10;

char UpperLetter(char letter) { return static_cast<char>(std::toupper(static_cast<unsigned char>(letter))); }

// The index of a drive text ("D:" or "d"), kBadDrive for an empty text or a
// letter outside A..Z (the latter reported).
int32_t DriveIndexOf(std::string_view drive) {
  if (drive.empty()) return kBadDrive;
  const int32_t index = UpperLetter(drive.front()) - 'A';
  DIAG_ASSERT(index >= 0 && index < TArhive::kDriveSlots);
  return index >= 0 && index < TArhive::kDriveSlots ? index : kBadDrive;
}

std::string DriveText(int32_t driveIndex) { return {static_cast<char>('A' + driveIndex), ':'}; }

bool ValidIndex(int32_t driveIndex) {
  DIAG_ASSERT(driveIndex >= 0 && driveIndex < TArhive::kDriveSlots);
  return driveIndex >= 0 && driveIndex < TArhive::kDriveSlots;
}

// Keeps the paths on the drive; each path elsewhere is reported and dropped.
std::vector<std::string> PathsOnDrive(std::vector<std::string> paths, char letter) {
  std::erase_if(paths, [letter](const std::string& path) {
    // The size test comes first because it guards path[1]. For drive D, d:\video stays, while a
    // path without a drive letter, such as \video, goes.
    const bool onDrive = path.size() >= 2 && path[1] == ':' && UpperLetter(path[0]) == letter;
    DIAG_ASSERT_MSG(onDrive, ("TArhive: archive path " + path + " is not on drive " + letter + ":").c_str());
    return !onDrive;
  });
  return paths;
}

}  // namespace

TArhive::TArhive(platform::HWND serverWindow, TArhiveOptions options)
    : serverWindow_(serverWindow), options_(std::move(options)) {
  if (!options_.workerFactory) options_.workerFactory = ArcDiskWorkerFactory();
  if (!options_.processMessages) options_.processMessages = [] { platform::ProcessMessages(); };
  if (!options_.sleep) options_.sleep = [](uint32_t ms) { platform::Sleep(ms); };
}

TArhive::~TArhive() {
  for (platform::HDEVNOTIFY& notification : notifications_) {
    if (notification != nullptr) platform::UnregisterDeviceNotification(notification);
    notification = nullptr;
  }
}

void TArhive::Start(std::string_view serverName, uint32_t localIp, uint16_t udpPort) {
  DIAG_ASSERT(!serverName.empty());
  // Only the first non-empty name is taken. A later call returns here, so it does not clear the
  // stopping flag that StopDisks has set.
  if (!serverName_.empty() || serverName.empty()) return;
  stopping_ = false;
  serverName_.reserve(serverName.size());
  for (char letter : serverName) serverName_.push_back(UpperLetter(letter));
  localIp_ = localIp;
  udpPort_ = udpPort;
}

IArhiveWorker* TArhive::Worker(int32_t driveIndex) const {
  // Unlike ValidIndex this reports nothing, so the -1 that ChannelDriveAt gives past the end of a
  // list simply comes out as null.
  if (driveIndex < 0 || driveIndex >= kDriveSlots) return nullptr;
  return workers_[static_cast<size_t>(driveIndex)].get();
}

IArhiveWorker* TArhive::SameWorker(int32_t driveIndex, uint64_t attachment) const {
  IArhiveWorker* worker = Worker(driveIndex);
  // Attachment numbers are compared, not pointers, since a new worker may be allocated at the
  // address of a freed one. If drive D was asked under number 7, then released and attached again
  // under 8, the answer is null.
  return worker != nullptr && attachments_[static_cast<size_t>(driveIndex)] == attachment ? worker : nullptr;
}

// Precondition: the index is within A..Z, as draining_ is read unchecked; NextEvent and
// ReleaseEvent test it first.
IArhiveWorker* TArhive::EventWorker(int32_t driveIndex) const {
  const TArhiveWorkerPtr& draining = draining_[static_cast<size_t>(driveIndex)];
  return draining != nullptr ? draining.get() : Worker(driveIndex);
}

bool TArhive::HasWorker(int32_t driveIndex) const { return Worker(driveIndex) != nullptr; }

int32_t TArhive::AttachDrive(std::string_view drive, std::vector<std::string> paths, int32_t pathsKnown,
                             bool checkFolder) {
  const int32_t index = DriveIndexOf(drive);
  if (index < 0) return index;
  if (Worker(index) != nullptr) {
    RegisterNotification(index);
    return 1;
  }
  const std::string letter = DriveText(index);
  return StartDrive(index, letter, PathsOnDrive(std::move(paths), letter[0]), pathsKnown, checkFolder);
}

int32_t TArhive::StartDrive(int32_t driveIndex, const std::string& drive, const std::vector<std::string>& paths,
                            int32_t pathsKnown, bool checkFolder) {
  if (checkFolder && !platform::DirectoryExists(drive + "\\")) return kNoWorker;
  TArhiveWorkerPtr worker = options_.workerFactory(drive, serverWindow_, serverName_, localIp_, udpPort_, pathsKnown);
  DIAG_ASSERT_MSG(worker != nullptr, ("TArhive: no worker for drive " + drive).c_str());
  if (worker == nullptr) return kNoWorkerMade;
  // The worker enters its slot only after a successful Start, so a refusal leaves the slot empty
  // and the drive can be attached again.
  const int32_t started = worker->Start(drive + "\\Korvane\\", paths);
  if (started < 0) {
    DIAG_ASSERT_MSG(false, ("TArhive: drive " + drive + " did not start: " + std::to_string(started)).c_str());
    return started;
  }
  const auto slot = static_cast<size_t>(driveIndex);
  workers_[slot] = std::move(worker);
  attachments_[slot] = ++attachmentCount_;
  // Lets the new worker's thread get going before the window carries on.
  platform::Sleep(0);
  RegisterNotification(driveIndex);
  return 1;
}

void TArhive::RegisterNotification(int32_t driveIndex) {
  platform::HDEVNOTIFY& notification = notifications_[static_cast<size_t>(driveIndex)];
  // A drive that is not there (yet) has nothing to register; the next attach tries again.
  if (notification == nullptr) {
    notification = platform::RegisterDriveNotification(serverWindow_, static_cast<uint32_t>(driveIndex));
  }
}

int32_t TArhive::FindNotification(platform::HDEVNOTIFY handle) const {
  // Slots without a registration hold null, so a null handle would match the first of them.
  if (handle == nullptr) return -1;
  const auto found = std::find(notifications_.begin(), notifications_.end(), handle);
  return found == notifications_.end() ? -1 : static_cast<int32_t>(found - notifications_.begin());
}

int32_t TArhive::ReleaseDrive(std::string_view drive, bool unregister) {
  const int32_t index = DriveIndexOf(drive);
  if (index < 0) return kBadDrive;
  const auto slot = static_cast<size_t>(index);
  // Without unregister the handle stays in its slot, and a later attach finds it there and does
  // not register the drive a second time.
  if (unregister && notifications_[slot] != nullptr) {
    platform::UnregisterDeviceNotification(notifications_[slot]);
    notifications_[slot] = nullptr;
  }
  // Out of its slot before the wait, so that a dispatch pass skips the drive.
  TArhiveWorkerPtr worker = std::move(workers_[slot]);
  if (worker == nullptr) return 1;

  int32_t result = 1;
  const uint32_t start = platform::GetTickCount();
  // Polling with Stop(false), rather than waiting, lets the GUI's messages run. Their handlers are
  // nested here and may even attach a new worker to the same slot, so from here on only the local
  // handle stands for the worker being released.
  while (worker->Stop(false) == 0) {
    SetDiagExceptionsFilter();
    try {
      options_.processMessages();
    } catch (const std::exception& error) {
      // A throwing handler ends the polling: result 0 leads to the waiting stop below, so the
      // worker is not left behind while its thread runs.
      DIAG_ASSERT_MSG(false, error.what());
      result = 0;
    }
    // The result test avoids a second report after an exception. With the default of 20000 the
    // limit strikes at the first pass more than 20 s after the start.
    if (result == 1 && Elapsed(start) > options_.releasePollMs) {
      DIAG_ASSERT_MSG(false, ("TArhive: the worker of " + DriveText(index) + " did not stop in time").c_str());
      result = 0;
    }
    if (result == 0) {
      worker->Stop(true);
      break;
    }
    options_.sleep(1);
  }
  // The server window drains what the worker still reported; a worker that
  // took the slot meanwhile is not touched.
  TArhiveWorkerPtr previous = std::exchange(draining_[slot], worker);
  // Synchronous, so the handler has run before the drain entry is put back. The send must come
  // after the exchange, as EventWorker would otherwise give NextEvent the slot's worker or none.
  platform::SendMessage(serverWindow_, WM_DISK_EVENT, static_cast<platform::WPARAM>(index), 0);
  // Putting back the previous entry, not null, serves a nested release of the same drive: the
  // outer drain goes on with its own worker.
  draining_[slot] = std::move(previous);
  return result;
}

void TArhive::StopDisks() {
  stopping_ = true;
  // Every worker is asked before any is waited for, so that they end side by side: three that need
  // 2 s each take about 2 s, not 6.
  for (const TArhiveWorkerPtr& worker : workers_) {
    if (worker != nullptr) worker->Stop(false);
  }
  for (int32_t index = 0; index < kDriveSlots; ++index) {
    // Held for the call only: the drain below may release the drive.
    TArhiveWorkerPtr worker = workers_[static_cast<size_t>(index)];
    if (worker == nullptr) continue;
    worker->Stop(true);
    worker.reset();
    platform::SendMessage(serverWindow_, WM_DISK_EVENT, static_cast<platform::WPARAM>(index), 0);
  }
}

void TArhive::RetryDrives() {
  for (const TArhiveWorkerPtr& worker : workers_) {
    if (worker != nullptr) worker->Retry();
  }
}

std::unique_ptr<TDiskEvent> TArhive::NextEvent(int32_t driveIndex) {
  if (!ValidIndex(driveIndex)) return nullptr;
  IArhiveWorker* worker = EventWorker(driveIndex);
  if (worker == nullptr) return nullptr;
  std::unique_ptr<TDiskEvent> event = worker->PopEvent();
  if (event == nullptr || event->kind != kDiskEventAvailable) return event;
  DIAG_ASSERT(event->driveIndex == driveIndex);
  std::vector<int32_t> channels;
  worker->GetChannels(channels);
  for (int32_t channel : channels) {
    DIAG_ASSERT(channel >= 0 && channel < kMaxChannels);
    if (channel < 0 || channel >= kMaxChannels) continue;
    std::vector<int32_t>& drives = channelDrives_[static_cast<size_t>(channel)];
    // A drive may report itself available more than once but is listed once per channel.
    // ReleaseDrive does not take it out again, so a listed drive may have no worker.
    if (std::find(drives.begin(), drives.end(), driveIndex) == drives.end()) drives.push_back(driveIndex);
  }
  return event;
}

int32_t TArhive::ReleaseEvent(int32_t driveIndex, std::unique_ptr<TDiskEvent> event) {
  DIAG_ASSERT(event != nullptr);
  if (!ValidIndex(driveIndex) || event == nullptr) return kNoWorker;
  // The same choice as in NextEvent: during a drain the event goes back to the released worker it
  // came from, not to a newcomer in the slot.
  IArhiveWorker* worker = EventWorker(driveIndex);
  if (worker == nullptr) return kNoWorker;
  worker->ReleaseEvent(std::move(event));
  return 1;
}

std::optional<std::vector<std::string>> TArhive::GetDrivePaths(int32_t driveIndex) const {
  if (!ValidIndex(driveIndex) || Worker(driveIndex) == nullptr) return std::nullopt;
  return Worker(driveIndex)->Paths();
}

int32_t TArhive::GetDiskSpace(int32_t driveIndex, uint64_t& totalBytes, uint64_t& freeBytes) {
  if (!ValidIndex(driveIndex) || Worker(driveIndex) == nullptr) return kNoWorker;
  return Worker(driveIndex)->GetDiskSpace(totalBytes, freeBytes);
}

int32_t TArhive::GetChannelName(uint32_t tabChannel, std::string& name) {
  int32_t result = kNoWorker;
  for (int32_t index = 0; index < kDriveSlots; ++index) {
    IArhiveWorker* worker = Worker(index);
    if (worker == nullptr) continue;
    // A fresh string per drive keeps the caller's name untouched until a hit. An empty name does
    // not end the search: if C: answers empty and D: has a name, the one from D: is given.
    std::string found;
    result = worker->GetChannelName(static_cast<int32_t>(tabChannel), found);
    if (result >= 0 && !found.empty()) {
      name = std::move(found);
      return 1;
    }
  }
  return result;
}

int32_t TArhive::GetDriveChannels(int32_t driveIndex, std::vector<int32_t>& channels) {
  if (!ValidIndex(driveIndex)) return kBadDrive;
  IArhiveWorker* worker = Worker(driveIndex);
  // A drive without a worker gives -1 here, where GetDiskSpace and GetChannelName answer -10.
  return worker == nullptr ? -1 : worker->GetChannels(channels);
}

const std::vector<int32_t>& TArhive::ChannelDrives(int32_t channelIndex) const {
  static const std::vector<int32_t> none;
  if (channelIndex < 0 || channelIndex >= kChannelSlots) return none;
  return channelDrives_[static_cast<size_t>(channelIndex)];
}

int32_t TArhive::ChannelDriveAt(uint32_t tabChannel, size_t position) const {
  const std::vector<int32_t>& drives = ChannelDrives(TabChannelToChannel(static_cast<int32_t>(tabChannel)));
  // The list is read anew at each call. NextEvent only appends to it, so a position counted up by
  // the caller neither skips nor repeats a drive when the list grows.
  return position < drives.size() ? drives[position] : -1;
}

}  // namespace korvane
