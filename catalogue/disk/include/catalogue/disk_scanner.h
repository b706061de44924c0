// TDiskScaner: brings an archive disk's index database up to date with the
// fragment files on the disk. It lists the date folders of every archive
// path, then goes through the dates oldest first and, for each channel that
// needs a scan, feeds the files newer than its newest stored fragment into
// the database, at most 200 records per step. The disk thread drives it:
// Start, ScanDates until it answers 1, then ScanStep until it answers
// non-zero, with a cleaner step between scan steps.
//
// Thread-safety: REQUIRES external synchronization (the disk thread alone
// uses it, together with the database).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/archive_records.h"
#include "catalogue/scan_channel.h"
#include "catalogue/unread_folders.h"

namespace korvane {

class TArchivePathList;
class TDiskEventLog;
class TKVDataBase;

class TDiskScaner {
 public:
  // Records fed into the database per step, and the pause after a full step.
  static constexpr int32_t kRecordsPerStep = 200;
  static constexpr uint32_t kPauseAfterStepMs = 10;

  using SleepFunction = std::function<void(uint32_t ms)>;

  // database and events are the disk's, not owned; sleep pauses the disk
  // thread (platform::Sleep unless a test gives another).
  TDiskScaner(TKVDataBase& database, TDiskEventLog& events, SleepFunction sleep = {});
  ~TDiskScaner();
  TDiskScaner(const TDiskScaner&) = delete;
  TDiskScaner& operator=(const TDiskScaner&) = delete;

  // drive: such as "D:". paths: the disk's archive paths, not owned; each
  // found file keeps its path's index in this list.
  void Start(std::string_view drive, TArchivePathList& paths);
  // Lists the date folders of one archive path. Returns 0 while paths
  // remain, 1 when every path is listed (disk message 0 tells the number of dates).
  int32_t ScanDates();
  // One step of the scan. Returns 0 = call again; 1 = the scan is complete
  // (the needs-scan flags are cleared and stored); a negative database
  // error; or kResultDriveUnreadable when the disk went away during the
  // scan (the flags are then kept, so that the next pass scans again).
  // A folder that could not be listed is reported. A camera folder ends
  // its channel's scan, an events folder every channel's: nothing later of
  // theirs is added, and their needs-scan flags stay. A date folder ends
  // no scan: its files are left out, and a channel to scan that lacks its
  // day keeps its needs-scan flag, so that it is scanned again once the
  // folder reads (built anew when it took later files meanwhile).
  int32_t ScanStep();
  // After a complete scan: a folder could not be listed, and some channels
  // were not scanned in full and need another scan.
  bool Incomplete() const;
  // The folders that could not be listed, in the order met.
  const std::vector<TUnreadFolder>& UnreadFolders() const { return unread_; }

 private:
  // A date folder name and the archive paths (list indexes) that hold it.
  struct TScanDate {
    std::string name;
    std::vector<int32_t> pathIndexes;
  };

  void AddDate(const std::string& name, int32_t pathIndex);
  int32_t StartDate();
  void ListCameraFolders(const TScanDate& date, int32_t pathIndex, ArcTime dayStart);
  void OfferChannel(int32_t channel, int32_t pathIndex, ArcTime dayStart, const std::string& cameraFolder);
  int32_t FeedChannel();
  // The PathTable index of an archive path for the current channel.
  int32_t TableIndexOf(int32_t pathListIndex, int32_t& tableIndex);
  void FinishChannel();
  void NextDate();
  // The lowest channel above `after` with files to scan; kChannelCount when none.
  int32_t NextChannel(int32_t after) const;
  int32_t FinishScan();
  // dayStart: a date folder's day; 0 for another folder.
  void ListingFailed(const std::string& folder, const std::string& pattern, uint32_t error, ArcTime dayStart = 0);
  // The channel was to be scanned and lacks the day of a date folder that
  // could not be listed.
  bool MissesUnreadDate(int32_t channel);
  // The channel's scan stopped at a folder that could not be listed.
  bool HeldBack(int32_t channel) const;

  // Fields, in order.
  std::vector<TScanDate> dates_;  // sorted by name, so oldest first
  TDiskEventLog& events_;
  std::string drive_;
  TArchivePathList* paths_ = nullptr;
  TKVDataBase& database_;
  int32_t nextPath_ = 0;
  size_t datePosition_ = 0;
  ArcTime dateStart_ = 0;  // 0 = the current date is not started
  std::array<std::unique_ptr<TScanChannel>, kChannelCount> channels_;
  int32_t currentChannel_ = kChannelCount;
  // The last path list index and its PathTable index for the current channel; -1 = none.
  int32_t cachedListIndex_ = -1;
  int32_t cachedTableIndex_ = -1;
  int32_t foundCount_ = 0;
  SleepFunction sleep_;
  // Channels whose scan stopped at a folder that could not be listed; all of them with allHeldBack_.
  std::array<bool, kChannelCount> heldBack_{};
  bool allHeldBack_ = false;
  std::vector<TUnreadFolder> unread_;
  bool incomplete_ = false;
};

}  // namespace korvane
