#include "calendar.h"

#include <cstdio>

#include "common/civil_calendar.h"
#include "ms_per_day.h"

namespace archive_gen {

using korvane::CivilFromDays;
using korvane::DaysFromCivil;

namespace {
// Day 0 of TDateTime counted from 1970-01-01.
constexpr int64_t kDay0FromUnix = -25'569;

}  // namespace

int64_t CalendarToMs(const CalendarTime& t) {
  const int64_t days = DaysFromCivil(t.year, t.month, t.day) - kDay0FromUnix;
  return days * kMsPerDay + ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

CalendarTime MsToCalendar(int64_t ms) {
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  CalendarTime t;
  CivilFromDays(days + kDay0FromUnix, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3'600'000);
  t.minute = static_cast<int>(rest / 60'000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

std::optional<int64_t> ParseLocalTime(const std::string& text) {
  CalendarTime t;
  const int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second);
  if ((n != 3 && n != 6) || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 ||
      t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59) {
    return std::nullopt;
  }
  return CalendarToMs(t);
}

}  // namespace archive_gen
