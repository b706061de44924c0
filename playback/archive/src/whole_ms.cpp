#include "archive/whole_ms.h"

#include <cmath>
#include <limits>

namespace brisca {

constexpr double kMsPerDay = 86'400'000.0;

std::optional<int64_t> WholeMsBetween(TDateTime a, TDateTime b) {
  const double span = std::fabs(a - b) * kMsPerDay + 0.001;
  if (!std::isfinite(span) || span >= 4.0e18) return std::nullopt;
  return static_cast<int64_t>(span);
}

std::optional<int32_t> DifTimeBetween(TDateTime a, TDateTime b) {
  const auto ms = WholeMsBetween(a, b);
  if (!ms) return std::nullopt;
  return *ms > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(*ms);
}

int64_t TimeOfDayMs(TDateTime duration) {
  if (!std::isfinite(duration)) return 0;
  const double magnitude = std::fabs(duration);
  return std::llround((magnitude - std::floor(magnitude)) * kMsPerDay);
}

}  // namespace brisca
