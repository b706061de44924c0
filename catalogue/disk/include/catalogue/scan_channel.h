// TScanChannel: one camera channel's fragment files of one date, collected
// by the disk scanner from every archive path that holds the date's camera
// folder. Files newer than the channel's newest stored fragment become
// fragment records, kept oldest first, which the scanner then feeds into
// the database.
//
// Thread-safety: REQUIRES external synchronization (the disk thread alone
// uses it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/archive_records.h"
#include "catalogue/fragment_names.h"
#include "catalogue/unread_folders.h"
#include "platform/files.h"

namespace korvane {

class TArchivePathList;

class TScanChannel {
 public:
  // Directory entries one ScanFiles call looks at, at most.
  static constexpr int32_t kEntriesPerCall = 200;

  // channel: 0..119. newestStored: the channel's newest stored fragment
  // (0 = none); only later files are collected. dayStart: midnight of the
  // date in archive time.
  TScanChannel(int32_t channel, const TArchivePathList& paths, std::string drive, ArcTime newestStored,
               ArcTime dayStart);
  TScanChannel(const TScanChannel&) = delete;
  TScanChannel& operator=(const TScanChannel&) = delete;

  // Adds an archive path (its index in the disk's path list) to search. Returns 1.
  int32_t AddPath(int32_t pathIndex);
  // Looks at up to kEntriesPerCall files of the date's camera folder under
  // the current archive path. Returns 0 = call again, 1 = every path
  // searched, or a listing failed (ListingFailed; reported).
  int32_t ScanFiles();
  // A camera folder of the date could not be listed: the records collected
  // are not all of the date's files.
  bool ListingFailed() const { return listingFailed_; }
  // The camera folder that could not be listed.
  const TUnreadFolder& UnreadFolder() const { return unread_; }

  // The oldest collected record not yet taken, or null when none is left;
  // pathListIndex gets the index of its archive path in the disk's list.
  // The record stays valid until RemoveFirst.
  TArhivRecord* First(int32_t& pathListIndex);
  // Takes the oldest record (the one First handed out). Returns 1.
  int32_t RemoveFirst(const TArhivRecord* record);
  // Drops every record not yet taken.
  void DropRemaining();
  // Records collected and not yet taken.
  size_t RemainingCount() const { return found_.size() - taken_; }
  int32_t Channel() const { return channel_; }

 private:
  struct TFoundFragment {
    TArhivRecord record;
    int32_t pathListIndex = 0;
  };

  // Opens the search of the current path; false when it found nothing or
  // the listing failed.
  bool OpenSearch();
  void TakeEntry(const platform::FindData& entry);
  // Closes the search and moves to the next path; 1 when none is left.
  int32_t NextPath();

  int32_t channel_;
  std::string drive_;
  const TArchivePathList& paths_;
  std::vector<int32_t> pathIndexes_;
  size_t position_ = 0;
  // The open search: every entry of the folder listing and the next one to look at.
  bool searchOpen_ = false;
  std::vector<platform::FindData> entries_;
  size_t nextEntry_ = 0;
  ArcTime newestStored_;
  // Oldest first; records before taken_ have been handed out and taken.
  std::vector<TFoundFragment> found_;
  size_t taken_ = 0;
  // The date of dayStart; dateValid_ is false when it is not a date of the names.
  TCivilTime date_;
  bool dateValid_ = false;
  bool listingFailed_ = false;
  TUnreadFolder unread_;
};

}  // namespace korvane
