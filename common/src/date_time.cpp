#include "common/date_time.h"

#include <cmath>

#include "common/civil_calendar.h"
#include "diagnostics/diag_bridge.h"

namespace korvane {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;
constexpr int64_t kTicksPerMs = 10'000;
// Days from 1601-01-01 to 1899-12-30, the TDateTime epoch.
constexpr int64_t kDaysFrom1601ToDateTimeZero = 109'205;
constexpr int kLastCalendarYear = 30827;

const int64_t kEpochDateTimeZero = DaysFromCivil(1899, 12, 30);

// A TDateTime as whole calendar day (0 = 1899-12-30) and milliseconds into
// it. Rounds to the millisecond; 24:00:00.000 becomes the next midnight.
struct DayAndMs {
  int64_t day;
  int64_t ms;
};

// Only values with a calendar form fit (a wide margin around 1601..30827
// keeps the arithmetic exact); the callers check the calendar range after.
bool Split(TDateTime value, DayAndMs& out) {
  if (!std::isfinite(value) || std::fabs(value) > 12'000'000.0) return false;
  const double whole = std::trunc(value);
  int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  int64_t day = static_cast<int64_t>(whole);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    day += 1;
  }
  out = {day, ms};
  return true;
}

TDateTime Join(int64_t day, int64_t ms) {
  const double fraction = static_cast<double>(ms) / kMsPerDay;
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

bool InCalendar(int64_t day) {
  int year, month, dayOfMonth;
  CivilFromDays(day + kEpochDateTimeZero, year, month, dayOfMonth);
  return year >= 1601 && year <= kLastCalendarYear;
}

}  // namespace

int64_t DateTimeToFileTime(TDateTime value) {
  DayAndMs parts{};
  if (!Split(value, parts) || !InCalendar(parts.day)) {
    DIAG_ASSERT_MSG(false, "DateTimeToFileTime: the time has no calendar form");
    return 0;
  }
  return (parts.day + kDaysFrom1601ToDateTimeZero) * kFileTimeTicksPerDay + parts.ms * kTicksPerMs;
}

TDateTime FileTimeToDateTime(int64_t fileTime) {
  const int64_t day = fileTime / kFileTimeTicksPerDay - kDaysFrom1601ToDateTimeZero;
  if (fileTime < 0 || !InCalendar(day)) {
    DIAG_ASSERT_MSG(false, "FileTimeToDateTime: the FILETIME has no calendar form");
    return 0.0;
  }
  return Join(day, (fileTime % kFileTimeTicksPerDay) / kTicksPerMs);
}

uint32_t FileTimeToDay(int64_t fileTime) { return static_cast<uint32_t>(fileTime / kFileTimeTicksPerDay); }

int64_t DayToFileTime(uint32_t day) {
  return static_cast<int64_t>(static_cast<uint64_t>(day) * static_cast<uint64_t>(kFileTimeTicksPerDay));
}

platform::LocalTime DecodeDateTime(TDateTime value) {
  DayAndMs parts{};
  if (!Split(value, parts)) return {1899, 12, 30, 0, 0, 0, 0};
  platform::LocalTime out;
  CivilFromDays(parts.day + kEpochDateTimeZero, out.year, out.month, out.day);
  out.hour = static_cast<int>(parts.ms / 3'600'000);
  out.minute = static_cast<int>(parts.ms / 60'000 % 60);
  out.second = static_cast<int>(parts.ms / 1000 % 60);
  out.millisecond = static_cast<int>(parts.ms % 1000);
  return out;
}

TDateTime EncodeDateTime(const platform::LocalTime& time) {
  const int64_t day = DaysFromCivil(time.year, time.month, time.day) - kEpochDateTimeZero;
  const int64_t ms = ((time.hour * 60LL + time.minute) * 60 + time.second) * 1000 + time.millisecond;
  return Join(day, ms);
}

TDateTime Now() { return EncodeDateTime(platform::LocalNow()); }

}  // namespace korvane
