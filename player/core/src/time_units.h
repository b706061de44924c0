// The units of the core's time arithmetic: a TDateTime counts days, a
// FILETIME counts 100 ns ticks.
#pragma once

#include <cstdint>

namespace veltro {

constexpr double kMsPerDay = 86'400'000.0;
constexpr int64_t kTicksPerSecond = 10'000'000;

}  // namespace veltro
