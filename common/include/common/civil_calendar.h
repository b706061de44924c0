// Day numbers of the proleptic Gregorian calendar, the ground of every
// date conversion. Pure functions.
#pragma once

#include <cstdint>

namespace korvane {

// Days since 1970-01-01 of a date (negative before it).
int64_t DaysFromCivil(int64_t year, int month, int day);
// The date of a day counted from 1970-01-01.
void CivilFromDays(int64_t days, int& year, int& month, int& day);

}  // namespace korvane
