// The recorder's names on an archive disk: date folders "YYYY_MM_DD",
// camera folders "TTTT" (the TabChannel) and fragment files
// "YYYY MM DD  HHh MMm SSs   camera TTTT.frg", all of the fragment's local
// start time. Pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "calendar.h"

namespace archive_gen {

std::string DateFolderName(const CalendarTime& t);
std::string CameraFolderName(int camera);
std::string FragmentFileName(int camera, const CalendarTime& t);

// The file name of a fragment relative to its archive path (backslashes, as
// the recorder stores it): "events\YYYY_MM_DD\TTTT\<file name>".
std::string FragmentRelativeName(int camera, int64_t startMs);

}  // namespace archive_gen
