// TArcDisk's entry points for the GUI thread. The guarded ones never wait:
// a disk that is busy with another caller or not ready answers at once.
#include <exception>
#include <string>
#include <utility>

#include "catalogue/arc_disk.h"
#include "catalogue/arc_fragments.h"
#include "catalogue/disk_channels.h"
#include "catalogue/disk_cleaner.h"
#include "diagnostics/diag_bridge.h"

namespace korvane {

// Carries the GUI side's calls to the database, the cleaner, the fragment exchange and the event
// queue. Calls that reach the database, the cleaner or the fragments run inside Unguarded, which
// turns an exception into an assertion and kDiskEntryFailed instead of letting it out. Guarded
// adds the use counter and the ready flag on top, for calls that must not overlap the worker's
// replacing of those objects. Tab channel numbers pass through ChannelOf before the layers below
// see them.
template <class Operation>
int32_t TArcDisk::Unguarded(const char* name, Operation&& operation) {
  SetDiagExceptionsFilter();
  std::string failure;
  try {
    return operation();
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "an unknown exception";
  }
  DIAG_ASSERT_MSG(false, (std::string(name) + ": " + failure).c_str());
  return kDiskEntryFailed;
}

// The counter is taken before the flag is read, and ClearReady clears the flag only while it holds
// the counter. A flag seen set here therefore stays set until the operation returns, and cleaner_
// and fragments_ stay in place. An operation must not call another guarded entry: the inner
// EnterUse would count 2 and answer kDiskBusy.
template <class Operation>
int32_t TArcDisk::Guarded(const char* name, Operation&& operation) {
  return Unguarded(name, [&]() -> int32_t {
    if (!EnterUse()) return kDiskBusy;
    // Leaves on every way out, a throw included. A count left behind would make later guarded
    // calls busy and keep ClearReady looping.
    struct Leave {
      TArcDisk& disk;
      ~Leave() { disk.LeaveUse(); }
    } leave{*this};
    if (!IsReady()) return kDiskBusy;
    return operation();
  });
}

// Writes channel even when it returns false, so a caller must give up without using it.
bool TArcDisk::ChannelOf(int32_t tabChannel, int32_t& channel, const char* operation) const {
  channel = TabChannelToChannel(tabChannel);
  const bool valid = channel >= 0 && channel < kChannelCount;
  DIAG_ASSERT_MSG(valid, operation);
  return valid;
}

int32_t TArcDisk::GetDiskSpace(uint64_t& totalBytes, uint64_t& freeBytes) {
  return Guarded("TArcDisk.GetDiskSpace", [&] { return cleaner_->GetDiskSpace(totalBytes, freeBytes); });
}

// Takes neither the counter nor the flag, so it answers during a scan too.
std::vector<std::string> TArcDisk::Paths() const {
  SetDiagExceptionsFilter();
  return paths_.SortedForDisplay();
}

// Appends in ascending order and does not clear the list first; a caller that wants only this
// disk's channels passes an empty one.
int32_t TArcDisk::GetChannels(std::vector<int32_t>& channels) {
  return Guarded("TArcDisk.GetChannels", [&] {
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
      if (database_.ChannelHasRecords(channel)) channels.push_back(channel);
    }
    return 0;
  });
}

std::unique_ptr<TDiskEvent> TArcDisk::PopEvent() {
  SetDiagExceptionsFilter();
  return events_.Pop();
}

int32_t TArcDisk::ReleaseEvent(std::unique_ptr<TDiskEvent> event) {
  SetDiagExceptionsFilter();
  DIAG_ASSERT_MSG(event == nullptr || event->driveIndex == driveIndex_, "TArcDisk.ReleaseEvent: another disk's event");
  events_.Release(std::move(event));
  return 1;
}

// Unguarded, so a path can be asked for while the disk is not ready. On failure path keeps its old
// value.
int32_t TArcDisk::GetPath(int32_t tabChannel, int32_t pathIndex, std::string& path) {
  return Unguarded("TArcDisk.GetPath", [&] {
    int32_t channel = 0;
    if (!ChannelOf(tabChannel, channel, "TArcDisk.GetPath: not a channel of the disk")) return kDiskEntryFailed;
    std::string stored;
    if (database_.GetPath(channel, pathIndex, stored) != 0) return kDiskNoSuchPath;
    // Stored paths carry no drive: "D:" and "\CAMS\" give "D:\CAMS\".
    path = drive_ + stored;
    return 0;
  });
}

int32_t TArcDisk::GetChannelInfo(int32_t tabChannel, std::vector<uint32_t>& block, int32_t& count) {
  return Guarded("TArcDisk.GetChannelInfo", [&] {
    int32_t channel = 0;
    if (!ChannelOf(tabChannel, channel, "TArcDisk.GetChannelInfo: not a channel of the disk")) {
      return kDiskEntryFailed;
    }
    return fragments_->GetChannelInfo(channel, block, count);
  });
}

int32_t TArcDisk::RequestDay(int32_t tabChannel, int64_t fileTime) {
  return Guarded("TArcDisk.RequestDay", [&] {
    int32_t channel = 0;
    if (!ChannelOf(tabChannel, channel, "TArcDisk.RequestDay: not a channel of the disk")) return kDiskEntryFailed;
    return fragments_->RequestDay(channel, fileTime);
  });
}

int32_t TArcDisk::ReadFragments(int32_t tabChannel, std::span<uint8_t> destination, int32_t& count) {
  return Guarded("TArcDisk.ReadFragments", [&] {
    int32_t channel = 0;
    if (!ChannelOf(tabChannel, channel, "TArcDisk.ReadFragments: not a channel of the disk")) {
      return kDiskEntryFailed;
    }
    // A buffer smaller than one record could never take anything, and the caller would poll
    // without progress.
    if (destination.size() < TArhivRecord::kSize) {
      DIAG_ASSERT_MSG(false, "TArcDisk.ReadFragments: no room for records");
      return kDiskEntryFailed;
    }
    return fragments_->ReadFragments(channel, destination, count);
  });
}

int32_t TArcDisk::CloseRequest(int32_t tabChannel) {
  return Guarded("TArcDisk.CloseRequest", [&] {
    int32_t channel = 0;
    if (!ChannelOf(tabChannel, channel, "TArcDisk.CloseRequest: not a channel of the disk")) return kDiskEntryFailed;
    return fragments_->CloseFrgList(channel);
  });
}

int32_t TArcDisk::GetChannelName(int32_t tabChannel, std::string& name) {
  return Unguarded("TArcDisk.GetChannelName", [&] {
    int32_t channel = 0;
    if (!ChannelOf(tabChannel, channel, "TArcDisk.GetChannelName: not a channel of the disk")) {
      return kDiskEntryFailed;
    }
    return database_.GetChannelName(channel, name);
  });
}

int32_t TArcDisk::SetChannelName(int32_t tabChannel, std::string_view name) {
  return Unguarded("TArcDisk.SetChannelName", [&] {
    int32_t channel = 0;
    if (!ChannelOf(tabChannel, channel, "TArcDisk.SetChannelName: not a channel of the disk")) {
      return kDiskEntryFailed;
    }
    return database_.SetChannelName(channel, name);
  });
}

}  // namespace korvane
