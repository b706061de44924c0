// Whole milliseconds between two TDateTime values, as every DifTime and
// duration of the archive readers counts them. Pure functions.
#pragma once

#include <cstdint>
#include <optional>

#include "common/date_time.h"

namespace brisca {

// |a - b| in whole milliseconds, truncated toward zero after adding 0.001 ms:
// TDateTime cannot hold most millisecond times exactly, and plain truncation
// turns an exact 20 ms gap into 19 about half of the time. nullopt when a
// value is not finite or the span does not fit in 62 bits.
std::optional<int64_t> WholeMsBetween(TDateTime a, TDateTime b);

// The same span kept in 32 bits as the files store DifTime; spans beyond the
// 32-bit range saturate at INT32_MAX. nullopt as above.
std::optional<int32_t> DifTimeBetween(TDateTime a, TDateTime b);

// Duration read as a time of day, rounded to the millisecond: a duration of a
// day or more counts modulo 24 hours. 0 for a value that is not finite.
int64_t TimeOfDayMs(TDateTime duration);

}  // namespace brisca
