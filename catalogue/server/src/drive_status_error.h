// The error field of a drive's status word, from a worker's answer: a worker
// answers a failure with a negative code.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace korvane {

inline uint32_t DriveStatusError(int32_t answer) { return static_cast<uint32_t>(std::abs(answer)); }

}  // namespace korvane
