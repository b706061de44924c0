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
    if (!still) Reported(folder, false, 0);
  }
  for (const TUnreadFolder& folder : folders) Reported(folder.folder, true, folder.error);
  PostReports(events);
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

bool TUnreadFolders::Retry(uint64_t nowMs, TDiskEventLog& events, std::vector<TUnreadFolder>& read) {
  const size_t before = read.size();
  for (auto it = folders_.begin(); it != folders_.end();) {
    std::vector<platform::FindData> entries;
    const uint32_t error = platform::ListFolder(it->pattern, entries);
    // A folder gone since holds nothing to wait for.
    if (error != platform::ERROR_SUCCESS && error != platform::ERROR_PATH_NOT_FOUND) {
      ++it;
      continue;
    }
    Reported(it->folder, false, 0);
    read.push_back(std::move(*it));
    it = folders_.erase(it);
  }
  PostReports(events);
  if (read.size() > before && channelsWait_) {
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

void TUnreadFolders::Reported(const std::string& folder, bool unread, uint32_t error) {
  const auto at = std::find(reported_.begin(), reported_.end(), folder);
  if (unread == (at != reported_.end())) return;
  if (unread) {
    reported_.push_back(folder);
  } else {
    reported_.erase(at);
  }
  toPost_.push_back({folder, unread, error});
}

bool TUnreadFolders::PostReports(TDiskEventLog& events) {
  while (!toPost_.empty() && events.QueuedCount() + kRoomKept < TDiskEventLog::kMaxQueued) {
    const TReport& report = toPost_.front();
    // The drive's state stays as it is: the disk serves meanwhile.
    if (report.unread) {
      PostDiskMessage(events, kMsgFolderUnreadable, kDiskEventCleaner, static_cast<int32_t>(report.error), 0,
                      {report.error, report.folder});
    } else {
      PostDiskMessage(events, kMsgFolderReadAgain, kDiskEventCleaner, 0, 0, {report.folder});
    }
    toPost_.pop_front();
  }
  return toPost_.empty();
}

}  // namespace korvane
