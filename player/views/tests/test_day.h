// The day the views' tests show their fragments and ranges on.
#pragma once

#include "common/date_time.h"

namespace veltro {

// A time of 5 March 2024.
inline TDateTime At(int hour, int minute, int second = 0) {
  return korvane::EncodeDateTime({2024, 3, 5, hour, minute, second, 0});
}

}  // namespace veltro
