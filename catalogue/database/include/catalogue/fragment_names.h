// The archive disk's folder layout and fragment file names, shared by the
// scanner, the cleaner, the delete queue and the player:
//   <archive path>events\YYYY_MM_DD\TTTT\YYYY MM DD  HHh MMm SSs   camera TTTT.frg
// where TTTT is the TabChannel. Every time is the fragment's local start
// time. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/archive_records.h"

namespace korvane {

// A local calendar date and time of day, whole seconds.
struct TCivilTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
};

// The archive time of a local date and time; nullopt when it is not a valid
// date (month 1..12, day within the month, year 1601..9999) or time.
std::optional<ArcTime> CivilToArcTime(const TCivilTime& time);
// The local date and time of an archive time (tenths of a second dropped).
TCivilTime ArcTimeToCivil(ArcTime time);

// "YYYY_MM_DD".
std::string DateFolderName(int year, int month, int day);
// "TTTT".
std::string CameraFolderName(int32_t tabChannel);
// "YYYY MM DD  HHh MMm SSs   camera TTTT.frg".
std::string FragmentFileName(const TCivilTime& time, int32_t tabChannel);
// "events\YYYY_MM_DD\TTTT\<fragment file name>": the fragment's name below its archive path.
std::string FragmentRelativeName(ArcTime time, int32_t tabChannel);

// Search patterns: date folders below an archive path, camera folders
// inside a date folder, and a camera's files of one date inside a date folder.
constexpr std::string_view kDateFolderPattern = "events\\????_??_??";
constexpr std::string_view kCameraFolderPattern = "\\?0??";
std::string CameraFilesPattern(int32_t tabChannel, int year, int month, int day);

// Year, month and day of a date folder name ("2014_05_21"); nullopt when
// the name is not of that shape (the values are not range-checked).
std::optional<TCivilTime> ParseDateFolderName(std::string_view name);
// Hour, minute and second of a fragment file name; nullopt when the name is
// not of that shape (the values are not range-checked).
std::optional<TCivilTime> ParseFragmentFileTime(std::string_view name);

// year * 65536 + month * 256 + day: the cleaner's key of a date; 0 = none.
constexpr uint32_t DateKey(int year, int month, int day) {
  return static_cast<uint32_t>(year) * 65536u + static_cast<uint32_t>(month) * 256u + static_cast<uint32_t>(day);
}
// "YYYY_MM_DD" of a date key.
std::string DateKeyFolderName(uint32_t key);

// A fragment's size as the database keeps it: bytes >> 10, low 32 bits.
constexpr uint32_t SizeInKb(uint64_t bytes) { return static_cast<uint32_t>(bytes >> 10); }

}  // namespace korvane
