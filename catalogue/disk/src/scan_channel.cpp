#include "catalogue/scan_channel.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "catalogue/archive_path_list.h"
#include "catalogue/disk_folders.h"
#include "catalogue/insert_sorted.h"
#include "common/channel.h"
#include "diagnostics/diag_bridge.h"

namespace korvane {
namespace {

constexpr int kMaxHour = 24;
constexpr int kMaxMinuteOrSecond = 60;

void ReportName(const char* what, const std::string& name) {
  const std::string text = std::string("TScanChannel.ScanFiles: ") + what + ": " + name;
  DIAG_ASSERT_MSG(false, text.c_str());
}

}  // namespace

TScanChannel::TScanChannel(int32_t channel, const TArchivePathList& paths, std::string drive, ArcTime newestStored,
                           ArcTime dayStart)
    : channel_(channel), drive_(std::move(drive)), paths_(paths), newestStored_(newestStored) {
  date_ = ArcTimeToCivil(dayStart);
  date_.hour = date_.minute = date_.second = 0;
  dateValid_ = dayStart != 0 && CivilToArcTime(date_) == dayStart;
}

int32_t TScanChannel::AddPath(int32_t pathIndex) {
  pathIndexes_.push_back(pathIndex);
  return 1;
}

int32_t TScanChannel::ScanFiles() {
  if (position_ >= pathIndexes_.size()) return 1;
  if (!searchOpen_) {
    if (!dateValid_) {
      DIAG_ASSERT_MSG(false, "TScanChannel.ScanFiles: the day's start is not a date");
      position_ = pathIndexes_.size();
      return 0;
    }
    if (!OpenSearch()) {
      // Every path counts as searched: the channel's files of this date are not all known.
      if (listingFailed_) return 1;
      NextPath();
      return 0;
    }
  }
  for (int32_t handled = 0; nextEntry_ < entries_.size();) {
    TakeEntry(entries_[nextEntry_++]);
    if (++handled >= kEntriesPerCall && nextEntry_ < entries_.size()) return 0;
  }
  return NextPath();
}

bool TScanChannel::OpenSearch() {
  const std::optional<std::string> path = paths_.At(pathIndexes_[position_]);
  if (!path) {
    DIAG_ASSERT_MSG(false, "TScanChannel.ScanFiles: no such archive path");
    return false;
  }
  const int32_t tabChannel = ChannelToTabChannel(channel_);
  const std::string dateFolder = DateFolderPath(drive_, *path, DateFolderName(date_.year, date_.month, date_.day));
  const std::string pattern = dateFolder + CameraFilesPattern(tabChannel, date_.year, date_.month, date_.day);
  const uint32_t error = platform::ListFolder(pattern, entries_);
  nextEntry_ = 0;
  if (error != platform::ERROR_SUCCESS) {
    // The camera folder was there when its date was listed: it is out of
    // reach, not empty, and its files are not to be taken for none.
    const std::string text = "TScanChannel.ScanFiles: the folder could not be listed, error " +
                             std::to_string(error) + ": " + dateFolder + "\\" + CameraFolderName(tabChannel);
    DIAG_ASSERT_MSG(false, text.c_str());
    listingFailed_ = true;
    unread_ = {dateFolder + "\\" + CameraFolderName(tabChannel), pattern, error};
    position_ = pathIndexes_.size();
    return false;
  }
  if (entries_.empty()) {
    if (RemoveEmptyFolder(dateFolder + "\\" + CameraFolderName(tabChannel))) RemoveEmptyFolder(dateFolder);
    return false;
  }
  searchOpen_ = true;
  return true;
}

void TScanChannel::TakeEntry(const platform::FindData& entry) {
  if (entry.isDirectory) return;
  const std::optional<TCivilTime> time = ParseFragmentFileTime(entry.name);
  if (!time) {
    ReportName("not a fragment name", entry.name);
    return;
  }
  if (time->hour > kMaxHour || time->minute > kMaxMinuteOrSecond || time->second > kMaxMinuteOrSecond) {
    ReportName("time out of range", entry.name);
    return;
  }
  TCivilTime at = date_;
  at.hour = time->hour;
  at.minute = time->minute;
  at.second = time->second;
  const std::optional<ArcTime> start = CivilToArcTime(at);
  if (!start) {
    ReportName("no such time", entry.name);
    return;
  }
  if (*start <= newestStored_) return;
  TFoundFragment found;
  found.record.time = *start;
  found.record.sizeKb = SizeInKb(entry.size);
  found.pathListIndex = pathIndexes_[position_];
  try {
    InsertSorted(found_, found, [](const TFoundFragment& a, const TFoundFragment& b) {
      return CompareArcTime(a.record, b.record);
    });
  } catch (const std::bad_alloc&) {
    ReportName("out of memory", entry.name);
  }
}

int32_t TScanChannel::NextPath() {
  searchOpen_ = false;
  entries_.clear();
  entries_.shrink_to_fit();
  nextEntry_ = 0;
  ++position_;
  return position_ >= pathIndexes_.size() ? 1 : 0;
}

TArhivRecord* TScanChannel::First(int32_t& pathListIndex) {
  if (taken_ >= found_.size()) return nullptr;
  pathListIndex = found_[taken_].pathListIndex;
  return &found_[taken_].record;
}

int32_t TScanChannel::RemoveFirst(const TArhivRecord* record) {
  DIAG_ASSERT_MSG(taken_ < found_.size() && record == &found_[taken_].record,
                  "TScanChannel.RemoveFirst: not the oldest record");
  if (taken_ < found_.size()) ++taken_;
  if (taken_ == found_.size()) DropRemaining();
  return 1;
}

void TScanChannel::DropRemaining() {
  found_.clear();
  found_.shrink_to_fit();
  taken_ = 0;
}

}  // namespace korvane
