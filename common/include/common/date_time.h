// Time conversions between TDateTime, FILETIME and archive day numbers.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>

#include "platform/clock.h"

// Days since 1899-12-30 as a 64-bit float; the fraction is the time of day
// (for negative values its absolute value, as the Delphi run time reads it).
using TDateTime = double;

namespace korvane {

// FILETIME ticks (100 ns) in one day.
constexpr int64_t kFileTimeTicksPerDay = 864'000'000'000;
// FILETIME of TDateTime 0.0 (1899-12-30 00:00).
constexpr int64_t kFileTimeOfDateTimeZero = 94'353'120'000'000'000;

// Through the calendar form, to whole milliseconds; no time-zone change.
// A value outside the calendar (before 1601 or after 30827) reports a failed
// assertion and gives 0.
int64_t DateTimeToFileTime(TDateTime value);
// The reverse, truncated to whole milliseconds. A FILETIME with no calendar
// form (negative, or past year 30827) reports a failed assertion and gives 0.0.
TDateTime FileTimeToDateTime(int64_t fileTime);
// Whole days since 1601-01-01, truncated toward zero; the low 32 bits.
uint32_t FileTimeToDay(int64_t fileTime);
// The FILETIME of the midnight that starts the day.
int64_t DayToFileTime(uint32_t day);

// Calendar form of a TDateTime, rounded to the millisecond; a time that
// rounds up to 24:00:00.000 is midnight of the next day.
platform::LocalTime DecodeDateTime(TDateTime value);
TDateTime EncodeDateTime(const platform::LocalTime& time);
// The local time now, from the platform clock.
TDateTime Now();

}  // namespace korvane
