// Estimates the quality setting (1..100) that produced a JPEG's luminance
// quantisation table. Pure function; safe from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace quenlet {

// `table` holds the 64 entries in natural (row-major) order. Answers the
// quality whose standard scaled luminance table is nearest to `table`
// (exact for tables made by the common encoders), or 0 for an empty span
// or a table of zeros.
uint32_t EstimateQuality(std::span<const uint16_t, 64> table);

}  // namespace quenlet
