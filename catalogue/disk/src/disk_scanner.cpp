// TDiskScaner: the date folders of every archive path, then the scan of one
// date after another.
#include "catalogue/disk_scanner.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "catalogue/archive_path_list.h"
#include "catalogue/disk_channels.h"
#include "catalogue/disk_event_log.h"
#include "catalogue/disk_folders.h"
#include "catalogue/disk_message.h"
#include "catalogue/fragment_names.h"
#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace korvane {
namespace {

void ReportScanFault(const std::string& text) { DIAG_ASSERT_MSG(false, text.c_str()); }

}  // namespace

// An empty sleep function is replaced by the platform's own, so FeedChannel can call it unchecked.
TDiskScaner::TDiskScaner(TKVDataBase& database, TDiskEventLog& events, SleepFunction sleep)
    : events_(events), database_(database), sleep_(sleep ? std::move(sleep) : SleepFunction(platform::Sleep)) {}

TDiskScaner::~TDiskScaner() = default;

// The path list is kept by pointer and must outlive the scan.
void TDiskScaner::Start(std::string_view drive, TArchivePathList& paths) {
  drive_ = drive;
  paths_ = &paths;
}

// Lists the date folders of one archive path per call: 0 means call again, 1 that no path is left.
// ScanStep works on the dates collected here, so this has to reach 1 first.
int32_t TDiskScaner::ScanDates() {
  if (paths_ == nullptr) {
    ReportScanFault("TDiskScaner.ScanDates: not started");
    return 1;
  }
  const int32_t pathCount = paths_->Count();
  // Also the answer to a call after the end, which posts no second message.
  if (nextPath_ >= pathCount) return 1;
  if (const std::optional<std::string> path = paths_->At(nextPath_)) {
    std::vector<platform::FindData> entries;
    const std::string eventsFolder = drive_ + *path + "events";
    const std::string pattern = drive_ + *path + std::string(kDateFolderPattern);
    const uint32_t error = platform::ListFolder(pattern, entries);
    // An archive path without an events folder holds no recordings yet.
    // Which dates it holds is not known: every channel may have files there.
    if (error != platform::ERROR_SUCCESS && error != platform::ERROR_PATH_NOT_FOUND) {
      // No day is passed on, as it is unknown which dates were missed. allHeldBack_ then keeps
      // OfferChannel from taking any channel.
      ListingFailed(eventsFolder, pattern, error);
      allHeldBack_ = true;
    }
    for (const platform::FindData& entry : entries) {
      if (!entry.isDirectory) continue;
      const std::optional<TCivilTime> date = ParseDateFolderName(entry.name);
      if (!date) {
        // A year, month or day of 0 makes the product 0, so one comparison covers all three.
        ReportScanFault("TDiskScaner.ScanDates: not a date folder: " + entry.name);
      } else if (date->month > 12 || date->day > 31 || date->year * date->month * date->day < 1) {
        ReportScanFault("TDiskScaner.ScanDates: no such date: " + entry.name);
      } else {
        AddDate(entry.name, nextPath_);
      }
    }
  }
  if (++nextPath_ < pathCount) return 0;
  if (!dates_.empty()) {
    const auto count = static_cast<int32_t>(dates_.size());
    PostDiskMessage(events_, kMsgDatesFound, kDiskEventScanProgress, 0, count, {count});
  }
  return 1;
}

// Keeps dates_ sorted by name with one entry per date. A date found under paths 0 and 1 is one
// entry with both indexes, so its channels are scanned across both paths together.
void TDiskScaner::AddDate(const std::string& name, int32_t pathIndex) {
  auto at = std::lower_bound(dates_.begin(), dates_.end(), name,
                             [](const TScanDate& date, const std::string& key) { return date.name < key; });
  if (at == dates_.end() || at->name != name) at = dates_.insert(at, TScanDate{name, {}});
  if (std::find(at->pathIndexes.begin(), at->pathIndexes.end(), pathIndex) == at->pathIndexes.end()) {
    at->pathIndexes.push_back(pathIndex);
  }
}

// Does one small piece of the scan, chosen from datePosition_, dateStart_ and currentChannel_. 0
// means call again, 1 that the scan is finished; other results are errors.
int32_t TDiskScaner::ScanStep() {
  if (datePosition_ >= dates_.size()) return FinishScan();
  if (dateStart_ == 0) return StartDate();
  // Reached when StartDate found no channel to scan; otherwise FinishChannel moves to the next
  // date itself.
  if (currentChannel_ == kChannelCount) {
    NextDate();
    return 0;
  }
  return FeedChannel();
}

int32_t TDiskScaner::StartDate() {
  const TScanDate& date = dates_[datePosition_];
  const auto count = static_cast<int32_t>(dates_.size());
  PostDiskMessage(events_, kMsgScanningDate, kDiskEventScanProgress, 0, count,
                  {static_cast<int32_t>(datePosition_) + 1, count, date.name});
  std::optional<ArcTime> dayStart;
  if (const std::optional<TCivilTime> day = ParseDateFolderName(date.name)) dayStart = CivilToArcTime(*day);
  // Archive time 0 is the mark of a date not started; no recording is that old.
  if (!dayStart || *dayStart == 0) {
    ReportScanFault("TDiskScaner.ScanStep: not a date: " + date.name);
    // dateStart_ is still 0, so the next step starts the following date.
    ++datePosition_;
    return 0;
  }
  for (const int32_t pathIndex : date.pathIndexes) {
    // An exception from one archive path must not keep the others from being listed.
    try {
      ListCameraFolders(date, pathIndex, *dayStart);
    } catch (const std::exception& error) {
      ReportScanFault(std::string("TDiskScaner.ScanStep: ") + error.what());
    }
  }
  // Marks the date as started, once its channels are known.
  dateStart_ = *dayStart;
  currentChannel_ = NextChannel(-1);
  // Table indexes are looked up per channel, so a cached one is no use to another channel.
  cachedListIndex_ = cachedTableIndex_ = -1;
  return 0;
}

// Offers each camera folder of this date under one archive path to OfferChannel. Files are not
// read yet; that is left to FeedChannel.
void TDiskScaner::ListCameraFolders(const TScanDate& date, int32_t pathIndex, ArcTime dayStart) {
  const std::optional<std::string> path = paths_->At(pathIndex);
  if (!path) {
    ReportScanFault("TDiskScaner.ScanStep: no such archive path for " + date.name);
    return;
  }
  const std::string dateFolder = DateFolderPath(drive_, *path, date.name);
  std::vector<platform::FindData> entries;
  const std::string pattern = dateFolder + std::string(kCameraFolderPattern);
  // The date folder was there when the dates were listed: out of reach now, not empty.
  // Its channels go on with the later dates; the folder's files wait until it reads.
  if (const uint32_t error = platform::ListFolder(pattern, entries); error != platform::ERROR_SUCCESS) {
    ListingFailed(dateFolder, pattern, error, dayStart);
    return;
  }
  for (const platform::FindData& entry : entries) {
    if (!entry.isDirectory) continue;
    const int32_t channel = CameraFolderChannel(entry.name);
    if (channel < 0) {
      ReportScanFault("TDiskScaner.ScanStep: not a camera folder: " + dateFolder + "\\" + entry.name);
      continue;
    }
    OfferChannel(channel, pathIndex, dayStart, dateFolder + "\\" + entry.name);
  }
  // Succeeds only if nothing is left inside, for instance after OfferChannel removed the last
  // empty camera folder.
  RemoveEmptyFolder(dateFolder);
}

// Decides whether a channel is scanned for this date. The first folder creates its scan; the same
// channel under another archive path only adds that path to it.
void TDiskScaner::OfferChannel(int32_t channel, int32_t pathIndex, ArcTime dayStart, const std::string& cameraFolder) {
  if (HeldBack(channel)) return;
  std::unique_ptr<TScanChannel>& scan = channels_[static_cast<size_t>(channel)];
  if (scan) {
    scan->AddPath(pathIndex);
    return;
  }
  ArcTime newest = 0;
  if (database_.GetLastTime(channel, newest) == 0) return;
  // The channel is scanned unless its newest record lies beyond this day. A newest record at 14:00
  // of the day still lets the day be scanned; one at 00:00 of the next day does not, and the
  // folder is only removed if empty.
  if (newest < dayStart + kArcTimePerDay) {
    scan = std::make_unique<TScanChannel>(channel, *paths_, drive_, newest, dayStart);
    scan->AddPath(pathIndex);
  } else {
    RemoveEmptyFolder(cameraFolder);
  }
}

// Searches the current channel's files over as many steps as ScanFiles needs, then hands the
// records to the database in batches. currentChannel_ must name a channel with a scan, which
// NextChannel sees to.
int32_t TDiskScaner::FeedChannel() {
  TScanChannel& scan = *channels_[static_cast<size_t>(currentChannel_)];
  const int32_t found = scan.ScanFiles();
  if (found == 0) return 0;
  if (found < 0) {
    ReportScanFault("TDiskScaner.ScanStep: the file search failed, channel " + std::to_string(currentChannel_));
    return found;
  }
  if (scan.ListingFailed()) {
    // Its later files wait for the next scan too, or this date's would
    // become older than its newest record and never be added.
    heldBack_[static_cast<size_t>(currentChannel_)] = true;
    unread_.push_back(scan.UnreadFolder());
    scan.DropRemaining();
    FinishChannel();
    return 0;
  }
  // Taken before the first record is fed, since the remaining count falls from batch to batch and
  // the message needs the whole number.
  if (foundCount_ == 0) foundCount_ = static_cast<int32_t>(scan.RemainingCount());
  for (int32_t fed = 0; fed < kRecordsPerStep; ++fed) {
    int32_t pathListIndex = 0;
    TArhivRecord* record = scan.First(pathListIndex);
    // No record left: the channel is done for this date.
    if (record == nullptr) {
      FinishChannel();
      return 0;
    }
    int32_t tableIndex = 0;
    int32_t result = TableIndexOf(pathListIndex, tableIndex);
    if (result != 0) return result;
    // The scan counts paths by their place in the path list, the database by its own table, so the
    // index is exchanged before the record is stored.
    record->pathIndex = static_cast<uint16_t>(tableIndex);
    result = database_.AddFragment(currentChannel_, *record);
    if (result == kResultDayFull) {
      // The day's records are counted in 16 bits: its later files cannot be
      // listed, but every other channel and day still can.
      ReportScanFault("TDiskScaner.ScanStep: the day is full, its later files are left out: channel " +
                      std::to_string(currentChannel_) + ", " + dates_[datePosition_].name);
      scan.DropRemaining();
      FinishChannel();
      return 0;
    }
    if (result != 0) {
      ReportScanFault("TDiskScaner.ScanStep: AddFragment failed, channel " + std::to_string(currentChannel_) +
                      ", error " + std::to_string(result));
      return result;
    }
    // Only after the record was added: an error return above leaves it first in line.
    scan.RemoveFirst(record);
  }
  // Reached only after a full batch, so a channel that ends earlier goes on without a pause.
  sleep_(kPauseAfterStepMs);
  return 0;
}

// Remembers the last path looked up. Records with list indexes 0, 0, 1 need two database lookups,
// not three. The value -1 set at a change of channel matches no path.
int32_t TDiskScaner::TableIndexOf(int32_t pathListIndex, int32_t& tableIndex) {
  if (pathListIndex == cachedListIndex_) {
    tableIndex = cachedTableIndex_;
    return 0;
  }
  const std::optional<std::string> path = paths_->At(pathListIndex);
  const int32_t result = path ? database_.FindPathIndex(currentChannel_, *path, tableIndex) : -3;
  if (result != 0) {
    ReportScanFault("TDiskScaner.ScanStep: FindPathIndex failed, channel " + std::to_string(currentChannel_) +
                    ", error " + std::to_string(result));
    return result;
  }
  cachedListIndex_ = pathListIndex;
  cachedTableIndex_ = tableIndex;
  return 0;
}

// Reports the channel if files were counted for it, frees its scan and moves on. It serves
// channels given up early as well as those fed to the end.
void TDiskScaner::FinishChannel() {
  if (foundCount_ != 0) {
    PostDiskMessage(events_, kMsgChannelScanned, kDiskEventScanProgress, 0, currentChannel_,
                    {currentChannel_ / kChannelsPerDevice, currentChannel_ % kChannelsPerDevice, foundCount_});
    foundCount_ = 0;
  }
  // Without this, OfferChannel would find the old scan at the next date and add paths to it
  // instead of creating one for that day.
  channels_[static_cast<size_t>(currentChannel_)].reset();
  currentChannel_ = NextChannel(currentChannel_);
  cachedListIndex_ = cachedTableIndex_ = -1;
  if (currentChannel_ == kChannelCount) NextDate();
}

void TDiskScaner::NextDate() {
  // The 0 makes ScanStep call StartDate for the next date, which also sets the real channel.
  dateStart_ = 0;
  currentChannel_ = 0;
  ++datePosition_;
}

// Finds the next channel with a scan; -1 starts from channel 0, and kChannelCount means there is
// none.
int32_t TDiskScaner::NextChannel(int32_t after) const {
  for (int32_t c = after + 1; c < kChannelCount; ++c) {
    if (channels_[static_cast<size_t>(c)]) return c;
  }
  return kChannelCount;
}

// Notes the folder in unread_, which FinishScan consults through MissesUnreadDate. dayStart is 0
// when the failure concerns no single day.
void TDiskScaner::ListingFailed(const std::string& folder, const std::string& pattern, uint32_t error,
                                ArcTime dayStart) {
  ReportScanFault("TDiskScaner: the folder could not be listed, error " + std::to_string(error) + ": " + pattern);
  unread_.push_back({folder, pattern, error, dayStart});
}

// True if a day whose folder could not be read is absent from this channel's records: files of the
// channel may lie there unlisted. Entries without a day are skipped here; a failed listing of
// dates is covered by allHeldBack_.
bool TDiskScaner::MissesUnreadDate(int32_t channel) {
  ArcTime newest = 0;
  if (database_.GetLastTime(channel, newest) == 0) return false;
  return std::any_of(unread_.begin(), unread_.end(), [&](const TUnreadFolder& folder) {
    return folder.dayStart != 0 && !database_.HasDay(channel, ArcTimeToDay(folder.dayStart));
  });
}

bool TDiskScaner::HeldBack(int32_t channel) const {
  return allHeldBack_ || heldBack_[static_cast<size_t>(channel)];
}

// Tells nothing until FinishScan has gone through the channels.
bool TDiskScaner::Incomplete() const { return incomplete_; }

// Settles which channels still need a scan and stores that. The result is 1 only if storing
// worked.
int32_t TDiskScaner::FinishScan() {
  // Listing a vanished disk finds nothing: its channels are not scanned.
  if (!DriveRootReachable(drive_)) {
    ReportScanFault("TDiskScaner.ScanStep: the drive went away during the scan: " + drive_);
    return kResultDriveUnreadable;
  }
  if (database_.IsOpen()) {
    for (int32_t c = 0; c < kChannelCount; ++c) {
      // A channel with anything unread keeps its mark, so its left-out files are looked for again;
      // the others are cleared one by one.
      if (HeldBack(c) || MissesUnreadDate(c)) {
        incomplete_ = true;
        database_.KeepNeedsScan(c);
      } else {
        database_.ClearNeedsScan(c);
      }
    }
  }
  // Comes after the loop, so that the marks of all channels are stored together.
  const int32_t result = database_.StoreScanBits();
  if (result != 0) {
    ReportScanFault("TDiskScaner.ScanStep: StoreScanBits failed, error " + std::to_string(result));
    return result;
  }
  return 1;
}

}  // namespace korvane
