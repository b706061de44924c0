// TDiskCleaner: keeps a minimum of free space on an archive disk by deleting
// the oldest fragment files (oldest first over all channels, with the
// delete queue in turn), drops records whose files have vanished, retries
// deletions that failed, and removes date and camera folders that have
// become empty. The disk thread runs one Step at a time, at most 10 files
// each.
//
// A fragment's record leaves the database only when its file was deleted,
// or when the file is missing while the disk and its archive path's folder
// are there. The recorder may still be writing a channel's newest fragment,
// which the database never offers for deletion, and any file written in
// the last 10 minutes, which the cleaner leaves alone: such a candidate
// ends the step's deletions until a later step.
//
// Thread-safety: the disk thread alone calls every operation except
// GetDiskSpace, SetKeepFreeKb and KeepFreeKb, which any thread may call
// (the space figures they use are atomic).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/archive_records.h"

namespace korvane {

class TArchivePathList;
class TDiskEventLog;
class TKVDataBase;
struct TDeleteCandidate;

class TDiskCleaner {
 public:
  static constexpr uint32_t kDefaultKeepFreeKb = 524288;  // 512 MB
  static constexpr int32_t kDeletionsPerStep = 10;
  static constexpr int32_t kFailuresInRowToStop = 5;
  static constexpr uint32_t kSummaryEveryMs = 10000;
  // A file written this recently (in FILETIME units) may still be open for writing.
  static constexpr int64_t kRecentWrite = 10LL * 60 * 10'000'000;

  // ClearDateFolders results.
  static constexpr int32_t kNoSuchDate = 0;
  static constexpr int32_t kDateKept = 1;
  static constexpr int32_t kDateGone = 2;

  // database and events are the disk's, not owned. keepFreeKb: the free
  // space to keep, in KB.
  TDiskCleaner(TKVDataBase& database, uint32_t keepFreeKb, TDiskEventLog& events);
  // Removes the empty folders of every remembered date.
  ~TDiskCleaner();
  TDiskCleaner(const TDiskCleaner&) = delete;
  TDiskCleaner& operator=(const TDiskCleaner&) = delete;

  // drive: such as "D:"; paths: the disk's archive paths, not owned. Reads
  // and publishes the disk space (a failure is reported as a failed assertion).
  void Start(std::string_view drive, TArchivePathList& paths);
  // One cleaning step: publishes the disk space; deletes the oldest
  // fragments while space is short, else drops records of vanished files
  // or retries the delete queue; posts a summary of deletions every 10 s
  // and removes the empty folders of one remembered date. Returns 0,
  // kResultDriveUnreadable when the free space cannot be read or the disk
  // went away, or a database error.
  int32_t Step();

  // The published size and free space of the disk in bytes. Returns 1. Any thread.
  int32_t GetDiskSpace(uint64_t& totalBytes, uint64_t& freeBytes) const;
  void SetKeepFreeKb(uint32_t keepFreeKb) { keepFreeKb_.store(keepFreeKb); }
  uint32_t KeepFreeKb() const { return keepFreeKb_.load(); }

  // Remembers that fragments of the date (DateKey) were deleted under the
  // archive path ("\KORVANE\"). report 1 posts disk message 6 when the date
  // is new.
  void NoteDate(uint32_t dateKey, std::string_view path, int32_t report);
  // ClearDateFolders of the date when it is remembered.
  void ClearDate(uint32_t dateKey);
  // Removes the empty camera folders and the empty date folders of the
  // remembered date at index. Returns kNoSuchDate, kDateKept, or kDateGone
  // when every folder of the date went (the date is forgotten; disk message 3).
  int32_t ClearDateFolders(size_t index);

  // The current step's KB to delete and KB deleted (disk thread).
  uint64_t KbToDelete() const { return kbToDelete_; }
  uint64_t KbDeleted() const { return kbDeleted_; }
  // The date folder names where fragments were deleted, in order.
  std::vector<std::string> RememberedDates() const;

 private:
  enum class TDeleteOutcome { Deleted, Gone, Failed, HeldBack };

  struct TCleanDate {
    std::string name;                  // "YYYY_MM_DD"
    std::vector<int32_t> pathIndexes;  // in the disk's path list
  };

  // Reads the disk space and publishes it; false when it cannot be read.
  bool ReadDiskSpace();
  void SummaryAndSweep();
  // Deletes up to 10 candidates until 5 fail in a row or one is held back:
  // forSpace, the oldest of the channels and the queue in turn until enough
  // space is freed; otherwise the queue's, retried.
  int32_t DeleteCandidates(bool forSpace);
  // Drops the records of the oldest fragments whose files are missing.
  int32_t DropMissingFiles();
  // Deletes a candidate's file and settles its record. reportNewDate goes to NoteDate.
  int32_t DeleteCandidate(const TDeleteCandidate& candidate, uint32_t dateKey, int32_t reportNewDate,
                          TDeleteOutcome& outcome);
  // True when the file was written in the last 10 minutes (or claims a
  // time that far ahead): the recorder may still be writing it.
  bool WrittenRecently(const std::string& file) const;
  // The date key of a fragment's time; 0 when it has none.
  uint32_t DateKeyOf(ArcTime time) const;
  // The source's last deletion date: a channel's oldest fragments or the queue.
  uint32_t& LastDateOf(int32_t kind);
  void ClearDateOnChange(uint32_t& lastDate, uint32_t dateKey);
  // Removes the date's folders under one archive path; true when they are gone.
  bool RemoveDateFolders(const std::string& path, const std::string& dateName);
  std::optional<size_t> FindDate(const std::string& name) const;

  // Fields, in order.
  std::string drive_;
  std::vector<TCleanDate> dates_;  // sorted by name
  TArchivePathList* paths_ = nullptr;
  TDiskEventLog& events_;
  TKVDataBase& database_;
  // Published for the GUI thread: 64-bit counts, so big volumes do not wrap.
  std::atomic<uint32_t> clusterSize_{0};
  std::atomic<uint64_t> totalClusters_{0};
  std::atomic<uint64_t> freeClusters_{0};
  std::atomic<uint32_t> keepFreeKb_;
  uint64_t kbToDelete_ = 0;
  uint64_t kbDeleted_ = 0;
  // Deletions since the last summary.
  uint32_t summaryCount_ = 0;
  uint64_t summaryKb_ = 0;
  uint32_t lastSummaryTick_ = 0;
  uint32_t lastQueueDate_ = 0;
  uint32_t lastChannelDate_ = 0;
  size_t sweepPosition_ = 0;
  bool missingFilePass_ = true;
};

}  // namespace korvane
