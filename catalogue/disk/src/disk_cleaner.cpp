// TDiskCleaner: the disk space, the cleaning step and the deletion of one
// fragment file.
#include "catalogue/disk_cleaner.h"

#include <chrono>

#include "catalogue/disk_event_log.h"
#include "catalogue/disk_folders.h"
#include "catalogue/disk_message.h"
#include "catalogue/fragment_names.h"
#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/files.h"

namespace korvane {
namespace {

void ReportCleanerFault(const std::string& text) { DIAG_ASSERT_MSG(false, text.c_str()); }

int32_t ReportedError(const char* operation, int32_t result) {
  ReportCleanerFault(std::string("TDiskCleaner.Step: ") + operation + " failed, error " + std::to_string(result));
  return result;
}

// Now as a FILETIME (100 ns since 1601-01-01, UTC), as file times are given.
int64_t FileTimeNow() {
  // FILETIME value of 1970-01-01, the start of the Unix epoch. The system clock counts from there;
  // its microseconds times 10 give the 100 ns units that can be added to it.
  constexpr int64_t kUnixEpochAsFileTime = 116'444'736'000'000'000;
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochAsFileTime + std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count() * 10;
}

}  // namespace

TDiskCleaner::TDiskCleaner(TKVDataBase& database, uint32_t keepFreeKb, TDiskEventLog& events)
    : events_(events), database_(database), keepFreeKb_(keepFreeKb) {}

void TDiskCleaner::Start(std::string_view drive, TArchivePathList& paths) {
  drive_ = drive;
  paths_ = &paths;
  // A failed read is only reported: Step reads the space again each time and refuses to delete
  // until that works.
  if (!ReadDiskSpace()) ReportCleanerFault("TDiskCleaner.Start: cannot read the disk space of " + drive_);
}

bool TDiskCleaner::ReadDiskSpace() {
  // Takes only a letter and a colon, such as "D:". The letter alone goes on to the platform call.
  if (drive_.size() != 2 || drive_[1] != ':') return false;
  const std::optional<platform::DiskSpace> space = platform::GetDiskFreeSpace(drive_[0]);
  // A cluster size of 0 would be a division by zero below.
  if (!space || space->clusterSize == 0) return false;
  // Kept at each read: a start that found no disk must not leave free space counted as 0.
  clusterSize_.store(space->clusterSize);
  totalClusters_.store(space->totalBytes / space->clusterSize);
  freeClusters_.store(space->freeBytes / space->clusterSize);
  return true;
}

// Gives the figures of the last good read without touching the disk, so they are as old as the
// last Start or Step. The sizes are whole clusters turned back into bytes.
int32_t TDiskCleaner::GetDiskSpace(uint64_t& totalBytes, uint64_t& freeBytes) const {
  const uint64_t cluster = clusterSize_.load();
  totalBytes = totalClusters_.load() * cluster;
  freeBytes = freeClusters_.load() * cluster;
  return 1;
}

// One round of cleaning. A lack of space goes first and calls off a pass over missing files; with
// enough space the step goes on with that pass, or else with the queued files.
int32_t TDiskCleaner::Step() {
  if (!ReadDiskSpace()) return kResultDriveUnreadable;
  // Widened before the multiplication: from 4,194,304 KB on, the byte count no longer fits 32
  // bits.
  const uint64_t need = uint64_t{KeepFreeKb()} * 1024;
  const uint64_t free = freeClusters_.load() * clusterSize_.load();
  // With 10,240 KB to keep and 10,000 KB free, 240 KB are to go. The division rounds down, so a
  // lack of less than 1024 bytes deletes nothing.
  kbToDelete_ = free < need ? (need - free) / 1024 : 0;
  kbDeleted_ = 0;
  SummaryAndSweep();
  if (kbDeleted_ < kbToDelete_) {
    missingFilePass_ = false;
    return DeleteCandidates(true);
  }
  return missingFilePass_ ? DropMissingFiles() : DeleteCandidates(false);
}

void TDiskCleaner::SummaryAndSweep() {
  const uint32_t now = platform::GetTickCount();
  // Unsigned difference: right across the tick count's wrap.
  if (now - lastSummaryTick_ < kSummaryEveryMs) return;
  // The tick moves only when a summary is posted. While nothing has been deleted the interval
  // stays expired, and the sweep below looks at one date in every step.
  if (summaryCount_ != 0) {
    lastSummaryTick_ = now;
    PostDiskMessage(events_, kMsgDeletedSummary, kDiskEventDeletedSummary, static_cast<int32_t>(summaryCount_),
                    static_cast<intptr_t>(summaryKb_), {summaryCount_, summaryKb_});
    summaryCount_ = 0;
    summaryKb_ = 0;
  }
  if (dates_.empty()) return;
  // ClearDate may have shortened the list since the last sweep.
  if (sweepPosition_ >= dates_.size()) sweepPosition_ = 0;
  // A date that went has left its place to the next one. With three dates and position 1, the
  // former third date is now at 1, so the position must stay.
  if (ClearDateFolders(sweepPosition_) != kDateGone) ++sweepPosition_;
  if (sweepPosition_ >= dates_.size()) sweepPosition_ = 0;
}

// Deletes up to kDeletionsPerStep files, from NextDeleteCandidate when space is short and from the
// queue otherwise. It ends early on a run of failures, on a held-back file, or when nothing is
// left to delete. A database error or an unreadable drive is returned.
int32_t TDiskCleaner::DeleteCandidates(bool forSpace) {
  int32_t failures = 0;
  for (int32_t n = 0; n < kDeletionsPerStep && failures < kFailuresInRowToStop; ++n) {
    if (forSpace && kbDeleted_ >= kbToDelete_) break;
    TDeleteCandidate candidate;
    const int32_t result = forSpace ? database_.NextDeleteCandidate(candidate) : database_.OldestQueued(candidate);
    if (result != 0) return ReportedError(forSpace ? "NextDeleteCandidate" : "OldestQueued", result);
    if (candidate.kind == kNoCandidate) break;
    const uint32_t dateKey = DateKeyOf(candidate.time);
    // Must come before the deletion, which overwrites the last date with this one.
    ClearDateOnChange(LastDateOf(candidate.kind), dateKey);
    TDeleteOutcome outcome = TDeleteOutcome::Failed;
    const int32_t deleted = DeleteCandidate(candidate, dateKey, forSpace ? 1 : 0, outcome);
    if (deleted != 0) return deleted;
    // The held-back file keeps its database record, and nothing behind it is tried in this step.
    if (outcome == TDeleteOutcome::HeldBack) break;
    // Only failures in a row count: a deleted file, or one already gone, starts the count again.
    failures = outcome == TDeleteOutcome::Failed ? failures + 1 : 0;
  }
  return 0;
}

// Takes records out of the database whose files are no longer on the disk, and deletes no file.
// The pass ends at the first record whose file is there or cannot be judged; an error return
// leaves it switched on.
int32_t TDiskCleaner::DropMissingFiles() {
  for (int32_t n = 0; n < kDeletionsPerStep; ++n) {
    TDeleteCandidate candidate;
    const int32_t result = database_.OldestChannelFragment(candidate);
    if (result != 0) return ReportedError("OldestChannelFragment", result);
    // Without a candidate its time is not looked at. A time outside the calendar gives 0 as well,
    // and both end the pass.
    const uint32_t dateKey = candidate.kind == kNoCandidate ? 0 : DateKeyOf(candidate.time);
    if (dateKey == 0) break;
    ClearDateOnChange(lastChannelDate_, dateKey);
    const std::string file = FragmentFilePath(drive_, candidate.path, candidate.time, candidate.channel);
    // Only a file that is not there leaves the index; one the program may
    // not see now may well be there.
    const uint32_t lookup = platform::FileLookup(file);
    if (lookup != platform::ERROR_FILE_NOT_FOUND && lookup != platform::ERROR_PATH_NOT_FOUND) break;
    if (!DriveRootReachable(drive_)) return kResultDriveUnreadable;
    // With its folder out of reach the file may well be there.
    if (!ArchivePathReachable(drive_, candidate.path)) break;
    lastChannelDate_ = dateKey;
    NoteDate(dateKey, candidate.path, 0);
    const int32_t removed = database_.RemoveDeleted(kChannelOldest, candidate.channel, candidate.time);
    if (removed != 0) return ReportedError("RemoveDeleted", removed);
    if (n + 1 == kDeletionsPerStep) return 0;  // the pass goes on at the next step
  }
  missingFilePass_ = false;
  return 0;
}

// Deletes one file and brings the database into line with it. A result other than 0 stops the
// whole step; a file that merely would not go is reported through outcome, with result 0.
int32_t TDiskCleaner::DeleteCandidate(const TDeleteCandidate& candidate, uint32_t dateKey, int32_t reportNewDate,
                                      TDeleteOutcome& outcome) {
  const std::string file = FragmentFilePath(drive_, candidate.path, candidate.time, candidate.channel);
  if (WrittenRecently(file)) {
    outcome = TDeleteOutcome::HeldBack;
    return 0;
  }
  const uint32_t error = platform::DeleteFile(file);
  bool gone = error == platform::ERROR_SUCCESS;
  if (error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND) {
    // Not found on a disk that went away proves nothing: keep every record.
    if (!DriveRootReachable(drive_)) return kResultDriveUnreadable;
    // If the archive path cannot be seen, the file counts as not deleted and is requeued below.
    gone = ArchivePathReachable(drive_, candidate.path);
  }
  if (gone) {
    if (error != platform::ERROR_PATH_NOT_FOUND) {
      LastDateOf(candidate.kind) = dateKey;
      // A real deletion announces a new date in either mode; a file found missing does so only
      // when space is being made.
      NoteDate(dateKey, candidate.path, error == platform::ERROR_SUCCESS ? 1 : reportNewDate);
    }
    // Comes after the file has gone. If it fails, the record outlives the file, and a later try
    // finds the file missing and takes the record out then.
    const int32_t removed = database_.RemoveDeleted(candidate.kind, candidate.channel, candidate.time);
    if (removed != 0) return ReportedError("RemoveDeleted", removed);
    if (error == platform::ERROR_SUCCESS) {
      // Only a file deleted here frees space. One already gone adds nothing, so the loop in
      // DeleteCandidates goes on to further files.
      kbDeleted_ += candidate.sizeKb;
      summaryKb_ += candidate.sizeKb;
      ++summaryCount_;
      outcome = TDeleteOutcome::Deleted;
    } else {
      outcome = TDeleteOutcome::Gone;
    }
    return 0;
  }
  outcome = TDeleteOutcome::Failed;
  int32_t kind = candidate.kind;
  std::string given = file;
  const int32_t requeued = database_.Requeue(kind, candidate.channel, given, candidate.time, candidate.sizeKb);
  if (requeued != 0) return ReportedError("Requeue", requeued);
  // DeleteCandidates has sorted out kNoCandidate before the call, so this value can only come from
  // Requeue.
  if (kind == kNoCandidate) PostDiskMessage(events_, kMsgDeleteByHand, kDiskEventCleaner, 0, 0, {given});
  return 0;
}

// A missing file is not recent: the deletion then goes ahead and learns from its error code what
// is missing.
bool TDiskCleaner::WrittenRecently(const std::string& file) const {
  const std::vector<platform::FindData> found = platform::FindFiles(file);
  if (found.empty() || found.front().isDirectory) return false;
  const int64_t age = FileTimeNow() - found.front().lastWriteTime;
  // Tested on both sides, as a write time slightly ahead of the clock gives a negative age. A time
  // further ahead than kRecentWrite does not hold the file back.
  return age < kRecentWrite && age > -kRecentWrite;
}

// Returns 0 for a time that gives no usable date; NoteDate ignores that key.
uint32_t TDiskCleaner::DateKeyOf(ArcTime time) const {
  const TCivilTime civil = ArcTimeToCivil(time);
  if (civil.year < 1601 || civil.year > 9999) {
    ReportCleanerFault("TDiskCleaner.Step: a fragment time outside the calendar: " + std::to_string(time));
    return 0;
  }
  return DateKey(civil.year, civil.month, civil.day);
}

// Every kind but kQueued shares lastChannelDate_, which the pass over missing files uses too.
uint32_t& TDiskCleaner::LastDateOf(int32_t kind) { return kind == kQueued ? lastQueueDate_ : lastChannelDate_; }

// Once the deletions of a kind move on to another date, the folders of the former one may be
// empty. lastDate 0 means no date yet. It is not changed here but by the caller, once a file has
// gone.
void TDiskCleaner::ClearDateOnChange(uint32_t& lastDate, uint32_t dateKey) {
  if (lastDate != 0 && lastDate != dateKey) ClearDate(lastDate);
}

}  // namespace korvane
