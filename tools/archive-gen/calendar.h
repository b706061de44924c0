// Local calendar times as whole ms since 1899-12-30 (TDateTime's day 0),
// for the generator's file names and start times. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace archive_gen {

struct CalendarTime {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
};

int64_t CalendarToMs(const CalendarTime& t);
CalendarTime MsToCalendar(int64_t ms);
// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD"; nullopt when malformed.
std::optional<int64_t> ParseLocalTime(const std::string& text);

}  // namespace archive_gen
