/*
 * Converts between archive times and calendar fields, and between those fields and the folder and
 * file names of fragments. FragmentRelativeName takes a time through ArcTimeToCivil and joins date
 * folder, camera folder and file name from the functions that build each part. The two parsers go
 * the other way, each recovering half of a civil time: the date from a folder name, the time of
 * day from a file name. They check shape and digits but not ranges; CivilToArcTime is what turns
 * away impossible dates.
 */
#include "catalogue/fragment_names.h"

#include <cstdio>

#include "common/civil_calendar.h"

namespace korvane {
namespace {

// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134'774;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The table is indexed by month - 1, so month must be 1 to 12; CivilToArcTime tests that earlier
// in its condition.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Decimal digits at [from, from + count) of text; nullopt when any is not a digit.
std::optional<int> Digits(std::string_view text, size_t from, size_t count) {
  if (from + count > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Four-digit years only, as the names carry them.
int32_t Clamp4(int32_t value) { return value < 0 ? 0 : value > 9999 ? 9999 : value; }

}  // namespace

std::optional<ArcTime> CivilToArcTime(const TCivilTime& t) {
  if (t.year < 1601 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
      t.second < 0 || t.second > 59) {
    return std::nullopt;
  }
  // The shift makes 1601-01-01 day 0, so 1601-01-02 00:00:01 gives 86401 seconds.
  const int64_t days = DaysFromCivil(t.year, t.month, t.day) + kDays1601To1970;
  const int64_t seconds = days * 86'400 + t.hour * 3600 + t.minute * 60 + t.second;
  return static_cast<ArcTime>(seconds) * kArcTimePerSecond;
}

TCivilTime ArcTimeToCivil(ArcTime time) {
  // The division drops any fraction of a second, so a time with one does not come back the same
  // through CivilToArcTime.
  const int64_t seconds = static_cast<int64_t>(time / kArcTimePerSecond);
  TCivilTime t;
  CivilFromDays(seconds / 86'400 - kDays1601To1970, t.year, t.month, t.day);
  const int64_t ofDay = seconds % 86'400;
  t.hour = static_cast<int>(ofDay / 3600);
  t.minute = static_cast<int>(ofDay / 60 % 60);
  t.second = static_cast<int>(ofDay % 60);
  return t;
}

std::string DateFolderName(int year, int month, int day) {
  char text[32];
  // The masks keep month and day within 0 to 255, at most three digits, and Clamp4 keeps the year
  // to four, so the text fits the buffer.
  std::snprintf(text, sizeof text, "%.4d_%.2d_%.2d", Clamp4(year), month & 0xFF, day & 0xFF);
  return text;
}

std::string CameraFolderName(int32_t tabChannel) {
  char text[16];
  std::snprintf(text, sizeof text, "%.4d", Clamp4(tabChannel));
  return text;
}

std::string FragmentFileName(const TCivilTime& t, int32_t tabChannel) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4d %.2d %.2d  %.2dh %.2dm %.2ds   camera %.4d.frg", Clamp4(t.year),
                t.month & 0xFF, t.day & 0xFF, t.hour & 0xFF, t.minute & 0xFF, t.second & 0xFF, Clamp4(tabChannel));
  return text;
}

std::string FragmentRelativeName(ArcTime time, int32_t tabChannel) {
  const TCivilTime t = ArcTimeToCivil(time);
  return "events\\" + DateFolderName(t.year, t.month, t.day) + "\\" + CameraFolderName(tabChannel) + "\\" +
         FragmentFileName(t, tabChannel);
}

std::string CameraFilesPattern(int32_t tabChannel, int year, int month, int day) {
  char text[80];
  std::snprintf(text, sizeof text, "\\%.4d\\%.4d %.2d %.2d  ??h ??m ??s   camera %.4d.frg", Clamp4(tabChannel),
                Clamp4(year), month & 0xFF, day & 0xFF, Clamp4(tabChannel));
  return text;
}

std::optional<TCivilTime> ParseDateFolderName(std::string_view name) {
  if (name.size() != 10 || name[4] != '_' || name[7] != '_') return std::nullopt;
  const auto year = Digits(name, 0, 4), month = Digits(name, 5, 2), day = Digits(name, 8, 2);
  if (!year || !month || !day) return std::nullopt;
  TCivilTime t;
  t.year = *year;
  t.month = *month;
  t.day = *day;
  return t;
}

// Reads only the time of day; the date digits, the spaces and whatever follows the s are ignored.
std::optional<TCivilTime> ParseFragmentFileTime(std::string_view name) {
  // "YYYY MM DD  HHh MMm SSs": hour at 12, minute at 16, second at 20 (0-based).
  if (name.size() < 23 || name[14] != 'h' || name[18] != 'm' || name[22] != 's') return std::nullopt;
  const auto hour = Digits(name, 12, 2), minute = Digits(name, 16, 2), second = Digits(name, 20, 2);
  if (!hour || !minute || !second) return std::nullopt;
  TCivilTime t;
  t.hour = *hour;
  t.minute = *minute;
  t.second = *second;
  return t;
}

// The year is in the upper 16 bits, month and day in the two low bytes: 2024 * 65536 + 3 * 256 +
// 15 = 132645647 gives 2024_03_15.
std::string DateKeyFolderName(uint32_t key) {
  return DateFolderName(static_cast<int>(key / 65536), static_cast<int>(key / 256 % 256), static_cast<int>(key % 256));
}

}  // namespace korvane
