// TDiskCleaner: the dates where fragments were deleted, and the removal of
// their folders once they are empty.
#include <algorithm>

#include "catalogue/archive_path_list.h"
#include "catalogue/disk_cleaner.h"
#include "catalogue/disk_event_log.h"
#include "catalogue/disk_folders.h"
#include "catalogue/disk_message.h"
#include "catalogue/fragment_names.h"
#include "diagnostics/diag_bridge.h"
#include "platform/files.h"

namespace korvane {

// Tries each remembered date a last time; one whose folders still hold files is dropped from
// memory only. This uses the path list and the event log, so both must outlive the cleaner.
TDiskCleaner::~TDiskCleaner() {
  for (size_t index = 0; index < dates_.size();) {
    const int32_t result = ClearDateFolders(index);
    DIAG_ASSERT_MSG(result >= kDateKept, "TDiskCleaner: a remembered date went missing");
    // A date that went has left the list: the same index holds the next one.
    if (result != kDateGone) ++index;
  }
}

// A binary search, which relies on dates_ staying sorted by name.
std::optional<size_t> TDiskCleaner::FindDate(const std::string& name) const {
  const auto at = std::lower_bound(dates_.begin(), dates_.end(), name,
                                   [](const TCleanDate& date, const std::string& key) { return date.name < key; });
  // lower_bound stops at the first name not less than the one sought, which may be a different
  // date.
  if (at == dates_.end() || at->name != name) return std::nullopt;
  return static_cast<size_t>(at - dates_.begin());
}

// Remembers that a date has folders to clear under this archive path. The message is posted only
// when report is 1 and the date is new to the list.
void TDiskCleaner::NoteDate(uint32_t dateKey, std::string_view path, int32_t report) {
  if (dateKey == 0 || paths_ == nullptr) return;
  const int32_t pathIndex = paths_->Add(path);
  const std::string name = DateKeyFolderName(dateKey);
  if (const std::optional<size_t> index = FindDate(name)) {
    std::vector<int32_t>& indexes = dates_[*index].pathIndexes;
    // Each path is listed once per date, since ClearDateFolders takes out one entry when the
    // folders have gone.
    if (std::find(indexes.begin(), indexes.end(), pathIndex) == indexes.end()) indexes.push_back(pathIndex);
    return;
  }
  const auto at = std::lower_bound(dates_.begin(), dates_.end(), name,
                                   [](const TCleanDate& date, const std::string& key) { return date.name < key; });
  dates_.insert(at, TCleanDate{name, {pathIndex}});
  if (report == 1) PostDiskMessage(events_, kMsgDeletingDate, kDiskEventCleaner, 0, 0, {name});
}

// A date that is not remembered, or was cleared before, is passed over.
void TDiskCleaner::ClearDate(uint32_t dateKey) {
  if (const std::optional<size_t> index = FindDate(DateKeyFolderName(dateKey))) {
    DIAG_ASSERT_MSG(ClearDateFolders(*index) != kNoSuchDate, "TDiskCleaner.ClearDate: no such date");
  }
}

// Drops each path whose date folder has gone, and the date itself once no path is left. With paths
// 0 and 2, where only 2 still holds files, 2 stays listed, the result is kDateKept, and the next
// call tries 2 alone.
int32_t TDiskCleaner::ClearDateFolders(size_t index) {
  if (index >= dates_.size()) return kNoSuchDate;
  TCleanDate& date = dates_[index];
  std::vector<int32_t>& indexes = date.pathIndexes;
  for (auto at = indexes.begin(); at != indexes.end();) {
    // An index the path list cannot resolve stays, and its date with it.
    const std::optional<std::string> path = paths_ != nullptr ? paths_->At(*at) : std::nullopt;
    if (path && RemoveDateFolders(*path, date.name)) {
      at = indexes.erase(at);
    } else {
      ++at;
    }
  }
  if (!indexes.empty()) return kDateKept;
  // Posted before the erase, which would leave the reference to the date's name dangling.
  PostDiskMessage(events_, kMsgDateCleared, kDiskEventCleaner, 0, 0, {date.name});
  dates_.erase(dates_.begin() + static_cast<ptrdiff_t>(index));
  return kDateGone;
}

// Works from the inside out, as a folder can be removed only when it is empty. Files still present
// therefore keep their camera folder and the date folder.
bool TDiskCleaner::RemoveDateFolders(const std::string& path, const std::string& dateName) {
  const std::string dateFolder = DateFolderPath(drive_, path, dateName);
  bool camerasGone = true;
  for (const platform::FindData& entry : platform::FindFiles(dateFolder + std::string(kCameraFolderPattern))) {
    // One camera folder that stays does not end the loop; the other empty ones still go.
    if (entry.isDirectory && !RemoveEmptyFolder(dateFolder + "\\" + entry.name)) camerasGone = false;
  }
  if (!camerasGone) return false;
  const uint32_t error = platform::RemoveDirectory(dateFolder);
  // A date folder already gone counts only where the archive path can be seen.
  return error == platform::ERROR_SUCCESS ||
         (error == platform::ERROR_PATH_NOT_FOUND && ArchivePathReachable(drive_, path));
}

std::vector<std::string> TDiskCleaner::RememberedDates() const {
  std::vector<std::string> names;
  for (const TCleanDate& date : dates_) names.push_back(date.name);
  return names;
}

}  // namespace korvane
