#include "catalogue/unread_folders.h"

#include <algorithm>
#include <utility>

#include "catalogue/disk_event_log.h"
#include "catalogue/disk_message.h"
#include "platform/files.h"

namespace korvane {

void TUnreadFolders::Take(std::vector<TUnreadFolder> folders, bool channelsWait, uint64_t nowMs,
                          TDiskEventLog& events) {
  const std::vector<std::string> reported = reported_;
  for (const std::string& folder : reported) {
    const bool still = std::any_of(folders.begin(), folders.end(), [&](const TUnreadFolder& f) { return f.folder == folder; });
    if (!still) Reported(folder, false, 0, events);
  }
  for (const TUnreadFolder& folder : folders) Reported(folder.folder, true, folder.error, events);
  folders_ = std::move(folders);
  channelsWait_ = channelsWait;
  if (folders_.empty()) {
    intervalMs_ = kFirstRetryMs;
    dueMs_ = kNever;
  } else {
    dueMs_ = nowMs + intervalMs_;
  }
}

void TUnreadFolders::CancelRetry() {
  folders_.clear();
  channelsWait_ = false;
  dueMs_ = kNever;
}

bool TUnreadFolders::Retry(uint64_t nowMs, TDiskEventLog& events) {
  bool read = false;
  for (auto it = folders_.begin(); it != folders_.end();) {
    std::vector<platform::FindData> entries;
    const uint32_t error = platform::ListFolder(it->pattern, entries);
    // A folder gone since holds nothing to wait for.
    if (error != platform::ERROR_SUCCESS && error != platform::ERROR_PATH_NOT_FOUND) {
      ++it;
      continue;
    }
    Reported(it->folder, false, 0, events);
    it = folders_.erase(it);
    read = true;
  }
  if (read && channelsWait_) {
    dueMs_ = kNever;
    return true;
  }
  if (folders_.empty()) {
    intervalMs_ = kFirstRetryMs;
    dueMs_ = kNever;
    return false;
  }
  intervalMs_ = std::min(intervalMs_ * 2, kLongestRetryMs);
  dueMs_ = nowMs + intervalMs_;
  return false;
}

std::vector<std::string> TUnreadFolders::Names() const {
  std::vector<std::string> names;
  for (const TUnreadFolder& folder : folders_) names.push_back(folder.folder);
  return names;
}

void TUnreadFolders::Reported(const std::string& folder, bool unread, uint32_t error, TDiskEventLog& events) {
  const auto at = std::find(reported_.begin(), reported_.end(), folder);
  if (unread == (at != reported_.end())) return;
  // The drive's state stays as it is: the disk serves meanwhile.
  if (unread) {
    reported_.push_back(folder);
    PostDiskMessage(events, kMsgFolderUnreadable, kDiskEventCleaner, static_cast<int32_t>(error), 0, {error, folder});
  } else {
    reported_.erase(at);
    PostDiskMessage(events, kMsgFolderReadAgain, kDiskEventCleaner, 0, 0, {folder});
  }
}

}  // namespace korvane
