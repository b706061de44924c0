// The small formatter behind DiagOutputA. The format is data from the
// caller, so only integer conversions are honoured: %d %i %u %x %X %c (with
// '-', '0', width and precision) each take the next value, %% prints '%'.
// Any other conversion (%s, %n, %p, a length modifier...) is printed as it
// stands and takes nothing, so no format can make us read a pointer.
// Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace trasset {

// Values one line can take after its format.
inline constexpr int kMaxValues = 7;
// Longest text of one line; the rest is cut.
inline constexpr size_t kMaxLineLength = 4096;

// REQUIRES: format is NUL-terminated. nextValue is called once for each
// value taken, at most kMaxValues times; later conversions print as they stand.
std::string FormatDiagText(const char* format, const std::function<int32_t()>& nextValue);

}  // namespace trasset
