// TUnreadFolders: the folders a disk's scan could not list, tried again
// while the disk serves, at growing intervals, without the database. Each
// folder is reported (disk message 37) once when a scan fails on it and
// once (disk message 38) when it is read again.
//
// Thread-safety: REQUIRES external synchronization (the disk thread alone
// uses it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

class TDiskEventLog;

// A folder listing that failed.
struct TUnreadFolder {
  std::string folder;   // drive and path, as reported
  std::string pattern;  // the listing that failed
  uint32_t error = 0;
};

class TUnreadFolders {
 public:
  static constexpr uint64_t kFirstRetryMs = 3000;
  static constexpr uint64_t kLongestRetryMs = 300000;
  static constexpr uint64_t kNever = UINT64_MAX;

  // After a scan: the folders it could not list, and whether channels wait
  // for them. A folder newly unread is reported; one reported before that
  // the scan listed is reported read. The first retry comes one interval
  // after nowMs (kFirstRetryMs once no folder is left unread).
  void Take(std::vector<TUnreadFolder> folders, bool channelsWait, uint64_t nowMs, TDiskEventLog& events);
  // A new pass scans anew: no retry is due until its scan says. What was
  // reported stays reported.
  void CancelRetry();
  // When the next retry is due; kNever when none is.
  uint64_t DueMs() const { return dueMs_; }
  // Lists the folders again. Each that can be listed now (or is gone) is
  // reported read and dropped. Returns true when one was read while
  // channels wait: they are to be scanned again, and the next scan says
  // what is due. Otherwise the next retry comes after twice the interval,
  // at most kLongestRetryMs.
  bool Retry(uint64_t nowMs, TDiskEventLog& events);
  // The folders still unread.
  std::vector<std::string> Names() const;
  bool ChannelsWait() const { return channelsWait_; }

 private:
  void Reported(const std::string& folder, bool unread, uint32_t error, TDiskEventLog& events);

  std::vector<TUnreadFolder> folders_;
  bool channelsWait_ = false;
  // Folders reported unread and not yet reported read.
  std::vector<std::string> reported_;
  uint64_t intervalMs_ = kFirstRetryMs;
  uint64_t dueMs_ = kNever;
};

}  // namespace korvane
