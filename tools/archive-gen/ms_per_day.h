// The length of a day in whole ms, the generator's unit of time (calendar.h).
#pragma once

#include <cstdint>

namespace archive_gen {

constexpr int64_t kMsPerDay = 86'400'000;

}  // namespace archive_gen
