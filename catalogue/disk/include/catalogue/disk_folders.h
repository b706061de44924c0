// An archive disk's folders as the scanner and the cleaner reach them:
// the date folders below an archive path, whether the disk and a path's
// folder can be reached, and removing folders that have become empty.
//
// A file that cannot be found counts as gone only while the drive's root
// and the archive path's folder are there: an unmounted disk or a vanished
// path must never look like deleted fragments. Stateless; safe from any
// thread.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/archive_records.h"

namespace korvane {

// The scanner's and the cleaner's result when the disk cannot be reached
// (its free space unreadable, its root gone).
constexpr int32_t kResultDriveUnreadable = -6;

// drive + archivePath + "events\" + dateName, such as "D:\KORVANE\events\2014_05_21".
std::string DateFolderPath(std::string_view drive, std::string_view archivePath, std::string_view dateName);
// The full name of a fragment's file: drive + archivePath + its name below the path.
std::string FragmentFilePath(std::string_view drive, std::string_view archivePath, ArcTime time, int32_t channel);

// The channel of a camera folder name ("1023" gives 47); -1 when the name
// is not four digits naming one of the disk's channels.
int32_t CameraFolderChannel(std::string_view name);

// True when the drive ("D:") is there and its root folder exists.
bool DriveRootReachable(std::string_view drive);
// True when the drive is there and so is the archive path's folder on it.
bool ArchivePathReachable(std::string_view drive, std::string_view archivePath);

// Removes the folder when it is empty; true when it went.
bool RemoveEmptyFolder(std::string_view folder);

}  // namespace korvane
