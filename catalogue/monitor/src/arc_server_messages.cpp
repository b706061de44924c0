// The server window's messages: disk events, request notices, the model's
// replies, the drives' handle notifications and the disk-space timer.
#include <cstdio>
#include <exception>

#include "catalogue/arc_server.h"
#include "catalogue/disk_channels.h"
#include "catalogue/disk_event_log.h"
#include "diagnostics/diag_bridge.h"
#include "platform/device_change.h"

namespace korvane {

namespace {

// Stands for "leave the shown state alone"; ShowDiskEvent tests for it before it calls
// SetDriveState.
constexpr int kNoStateChange = -1;

// The state a disk event shows, or kNoStateChange for the cleaner's events,
// which say nothing about the drive's readiness.
int StateOfEvent(int32_t kind) {
  // The event kinds are ordered numbers: up to kDiskEventDrive they are errors, from
  // kDiskEventAvailable on the drive is available. The cleaner's two kinds are picked out of the
  // range between, and what is left there counts as preparing. The number given to a new kind
  // therefore decides the state it shows.
  if (kind <= kDiskEventDrive) return kDriveStateError;
  if (kind >= kDiskEventAvailable) return kDriveStateAvailable;
  if (kind == kDiskEventCleaner || kind == kDiskEventDeletedSummary) return kNoStateChange;
  return kDriveStatePreparing;
}

// Puts the time of day, without the date, before the text: an event at 9:05:07 starts with
// "09:05:07 ".
std::string EventLine(const TDiskEvent& event) {
  const platform::LocalTime time = DecodeDateTime(event.time);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", time.hour, time.minute, time.second);
  return stamp + event.text;
}

// Splits the flat channel index into device and channel, both counted from zero: index 0 gives
// "Channel 0.0" and index kChannelsPerDevice gives "Channel 1.0".
std::string DefaultChannelName(int32_t channelIndex) {
  char name[32];
  std::snprintf(name, sizeof name, "Channel %d.%d", channelIndex / kChannelsPerDevice,
                channelIndex % kChannelsPerDevice);
  return name;
}

// The channel index of a reply that matches its message, else -1 (reported).
template <class Reply>
int32_t ReplyChannel(platform::WPARAM wParam, const Reply* reply) {
  // The null test must come first, since the comparison reads the reply. wParam repeats the
  // reply's own tab channel, so a difference means that message and data do not belong together.
  if (reply == nullptr || wParam != reply->tabChannel) {
    DIAG_ASSERT_MSG(false, "TArcServer: a reply that does not match its message");
    return -1;
  }
  const int32_t channelIndex = TabChannelToChannel(static_cast<int32_t>(reply->tabChannel));
  // The callers index channels_ with the result and test it for nothing but a negative value, so
  // the upper limit has to be enforced here.
  if (channelIndex < 0 || channelIndex >= kMaxChannels) {
    DIAG_ASSERT_MSG(false, "TArcServer: a reply for a channel out of range");
    return -1;
  }
  return channelIndex;
}

}  // namespace

// Replies arrive as a pointer in lParam and are answered with 1, while notices and the timer are
// answered with 0. A disk event message carries just the drive index; the events themselves are
// fetched from the archive.
platform::LRESULT TArcServer::HandleMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  switch (message) {
    case WM_DISK_EVENT:
      OnDiskEvent(static_cast<int32_t>(wParam));
      return 0;
    case WM_ARC_REQUEST:
      DIAG_ASSERT(archive_ != nullptr);
      if (archive_ != nullptr) archive_->Dispatch();
      return 0;
    case WM_ARC_CHANNEL_INFO:
      OnChannelInfo(wParam, reinterpret_cast<TChannelInfoReply*>(lParam));
      return 1;
    case WM_ARC_DAY_FRAGMENTS:
      OnDayFragments(wParam, reinterpret_cast<TDayFragmentsReply*>(lParam));
      return 1;
    case WM_ARC_SEARCH_RESULT:
      OnSearchResult(reinterpret_cast<const TSearchResult*>(lParam));
      return 1;
    case platform::WM_DEVICECHANGE: {
      bool handled = false;
      const platform::LRESULT result = OnDeviceChange(wParam, lParam, handled);
      return handled ? result : 0;
    }
    case platform::WM_TIMER:
      if (wParam == kSpaceTimerId) OnSpaceTimer();
      return 0;
    default:
      return 0;
  }
}

void TArcServer::OnDiskEvent(int32_t driveIndex) {
  if (archive_ == nullptr) return;
  // Empties the drive's event queue instead of taking one event per message, so a later message
  // may find nothing left and ends at once.
  while (std::unique_ptr<TDiskEvent> event = archive_->NextEvent(driveIndex)) {
    SetDiagExceptionsFilter();
    // Caught inside the loop, so that an event that fails to show is still given back below and
    // the ones behind it still get their turn.
    try {
      ShowDiskEvent(*event);
    } catch (const std::exception& error) {
      DIAG_ASSERT_MSG(false, error.what());
    }
    // Ownership returns to the archive here; the event must not be touched after the move.
    const int32_t result = archive_->ReleaseEvent(driveIndex, std::move(event));
    if (result < 0) {
      DiagOutputLine2("TArcServer: ReleaseEvent answered %d for drive %d", result, driveIndex);
      DIAG_ASSERT_MSG(false, "TArcServer: a disk event could not be given back");
    }
  }
}

void TArcServer::ShowDiskEvent(const TDiskEvent& event) {
  if (event.driveIndex < 0 || event.driveIndex >= kDriveLetters) {
    DIAG_ASSERT_MSG(false, "TArcServer: a disk event of a drive without tab");
    return;
  }
  TDriveTab* tab = FindTab(event.driveIndex);
  if (tab == nullptr) {
    DIAG_ASSERT_MSG(false, "TArcServer: a disk event of a drive this server does not list");
    return;
  }
  const bool available = event.kind >= kDiskEventAvailable;
  // Reacts to the change and not to the state: of two available events in a row the first asks for
  // the channels, the second finds tab->available already set.
  if (available && !tab->available) {
    // Every time the drive becomes available again its channels may have changed.
    std::vector<int32_t> channels;
    if (archive_->GetDriveChannels(event.driveIndex, channels) >= 0) {
      for (const int32_t channelIndex : channels) {
        const auto tabChannel = static_cast<uint32_t>(ChannelToTabChannel(channelIndex));
        DIAG_ASSERT(archive_->QueueRequest(window_, tabChannel, 0) >= 0);
      }
    }
  }
  // Recorded before the visibility test, so a tab that is hidden or not yet built still follows
  // its drive and the next event is compared with the right state.
  tab->available = available;
  // From here on widgets are changed, which needs a built tab; a hidden one gets neither the state
  // nor the event line.
  if (!tab->built || !tab->Shown()) return;
  const int state = StateOfEvent(event.kind);
  if (state != kNoStateChange) SetDriveState(*tab, state);
  if (state == kDriveStateAvailable) ShowDiskSpace(*tab);
  AddEventLine(*tab, EventLine(event));
}

void TArcServer::ShowDiskSpace(TDriveTab& tab) {
  uint64_t total = 0, free = 0;
  // When the query fails, the figures shown before stay as they are.
  if (archive_->GetDiskSpace(tab.driveIndex, total, free) < 0) return;
  ShowDriveSpace(tab, total, free);
}

void TArcServer::OnSpaceTimer() {
  if (archive_ == nullptr) return;
  // Walks a copy of the pointers, so that a change to driveTabs_ during an update cannot break the
  // loop. The records behind the pointers still have to outlive it.
  const std::vector<TDriveTab*> tabs = driveTabs_;
  for (TDriveTab* tab : tabs) {
    if (tab->built && tab->Shown()) ShowDiskSpace(*tab);
  }
}

void TArcServer::OnChannelInfo(platform::WPARAM wParam, TChannelInfoReply* reply) {
  const int32_t channelIndex = ReplyChannel(wParam, reply);
  if (channelIndex < 0) return;
  std::string name;
  if (archive_->GetChannelName(reply->tabChannel, name) < 0) name = DefaultChannelName(channelIndex);
  // A reference to the slot, so that the channel made below lands in channels_, which owns it.
  std::unique_ptr<TArcChannel>& channel = channels_[static_cast<size_t>(channelIndex)];
  // A known channel is renamed in place and not replaced: pointers to it stay valid, and so does
  // what OnDayFragments stored in it.
  if (channel != nullptr) {
    channel->SetName(std::move(name));
  } else {
    channel = std::make_unique<TArcChannel>(channelIndex, std::move(name));
  }
  channel->UpdateInfo(reply->days, reply->first, reply->last);
  // Sent after the update, so that whoever asks for the channel in answer to the message finds the
  // new name and days.
  SendToMonitor(WM_SRV_CHANNEL, channelIndex);
}

void TArcServer::OnDayFragments(platform::WPARAM wParam, TDayFragmentsReply* reply) {
  const int32_t channelIndex = ReplyChannel(wParam, reply);
  if (channelIndex < 0) return;
  // The channel object is made by OnChannelInfo, so a day reply can be stored only after an info
  // reply for the same channel.
  TArcChannel* channel = channels_[static_cast<size_t>(channelIndex)].get();
  if (channel == nullptr) {
    DiagOutputLine1("TArcServer: a day reply for TabChannel %d without channel", static_cast<int32_t>(wParam));
    DIAG_ASSERT_MSG(false, "TArcServer: a day reply for an unknown channel");
    return;
  }
  channel->StoreDay(FileTimeToDay(reply->dayTime), windowStart_, windowEnd_, reply->items, reply->paths);
  // Ready only when every day of the window holds fresh fragments: an entry
  // marked for reading again still has its day but not its fragments.
  if (channel->ValidDays(windowStart_, windowEnd_) == 1) SendToMonitor(WM_SRV_FRAGMENTS, channelIndex);
}

void TArcServer::OnSearchResult(const TSearchResult* result) {
  if (result == nullptr) {
    DIAG_ASSERT_MSG(false, "TArcServer: a search reply without result");
    return;
  }
  // A newer search is pending: its answer is the one the player waits for.
  if (result->origin != searchOrigin_ || result->direction != searchDirection_) return;
  // The pointer itself travels on, not a copy; the monitor passes the same lParam to the main
  // window.
  SendToMonitor(WM_SRV_SEARCH, reinterpret_cast<platform::LPARAM>(result));
}

platform::LRESULT TArcServer::OnDeviceChange(platform::WPARAM wParam, platform::LPARAM lParam, bool& handled) {
  handled = false;
  const auto* header = reinterpret_cast<const platform::DEV_BROADCAST_HDR*>(lParam);
  // The header is tested for null before its type is read, and the type before the cast to
  // DEV_BROADCAST_HANDLE below. Whatever fails here leaves handled false, and HandleMessage then
  // answers 0.
  if (archive_ == nullptr || wParam < platform::DBT_DEVICEARRIVAL || wParam > platform::DBT_DEVICEREMOVECOMPLETE ||
      header == nullptr || header->dbch_devicetype != platform::DBT_DEVTYP_HANDLE) {
    return 0;
  }
  const auto* notification = reinterpret_cast<const platform::DEV_BROADCAST_HANDLE*>(lParam);
  // Several drives can hold a notification; the handle in the message tells which one is meant,
  // and an unknown handle is left unhandled.
  const int32_t driveIndex = archive_->FindNotification(notification->dbch_hdevnotify);
  if (driveIndex < 0) return 0;
  handled = true;
  switch (wParam) {
    case platform::DBT_DEVICEARRIVAL:
      DiagOutputLine1("TArcServer: arrival of a held drive %d", driveIndex);
      DIAG_ASSERT_MSG(false, "TArcServer: a held drive arrived");
      return 1;
    case platform::DBT_DEVICEQUERYREMOVE:
      // Refuses the polite request to remove a drive while this program holds it; the removal
      // notices below cannot be refused.
      return platform::BROADCAST_QUERY_DENY;
    case platform::DBT_DEVICEREMOVEPENDING:
    case platform::DBT_DEVICEREMOVECOMPLETE:
      // Through the monitor, so that the drive's tab goes with its worker.
      if (releaseRequest_) releaseRequest_(driveIndex);
      return 1;
    default:
      return 1;
  }
}

}  // namespace korvane
