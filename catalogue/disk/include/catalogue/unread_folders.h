// TUnreadFolders: the folders a disk's scan could not list, tried again
// while the disk serves, without the database, at growing intervals up to
// half a minute (a retry costs one listing a folder). Each folder is
// reported (disk message 37) once when a scan fails on it and once (disk
// message 38) when it is read again. Reports wait while the disk's event
// queue is nearly full, so that a burst of them loses none.
//
// Thread-safety: REQUIRES external synchronization (the disk thread alone
// uses it).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "catalogue/archive_records.h"

namespace korvane {

class TDiskEventLog;

// A folder listing that failed.
struct TUnreadFolder {
  std::string folder;   // drive and path, as reported
  std::string pattern;  // the listing that failed
  uint32_t error = 0;
  // A date folder's day (its midnight); 0 for any other folder.
  ArcTime dayStart = 0;
};

class TUnreadFolders {
 public:
  static constexpr uint64_t kFirstRetryMs = 3000;
  static constexpr uint64_t kLongestRetryMs = 30000;
  static constexpr uint64_t kNever = UINT64_MAX;
  // While reports wait, how soon the queue is looked at again.
  static constexpr uint64_t kReportRetryMs = 1000;
  // Room in the event queue left to the disk's other messages.
  static constexpr size_t kRoomKept = 64;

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
  // reported read, dropped and added to read. Returns true when one was
  // read while channels wait: they are to be scanned again, and the next
  // scan says what is due. Otherwise the next retry comes after twice the
  // interval, at most kLongestRetryMs.
  bool Retry(uint64_t nowMs, TDiskEventLog& events, std::vector<TUnreadFolder>& read);
  // The folders still unread.
  std::vector<std::string> Names() const;
  bool ChannelsWait() const { return channelsWait_; }
  // Posts the reports that wait while the event queue has room; true when none is left.
  bool PostReports(TDiskEventLog& events);

 private:
  struct TReport {
    std::string folder;
    bool unread = false;
    uint32_t error = 0;
  };

  void Reported(const std::string& folder, bool unread, uint32_t error);

  std::vector<TUnreadFolder> folders_;
  bool channelsWait_ = false;
  // Folders reported unread and not yet reported read.
  std::vector<std::string> reported_;
  std::deque<TReport> toPost_;
  uint64_t intervalMs_ = kFirstRetryMs;
  uint64_t dueMs_ = kNever;
};

}  // namespace korvane
