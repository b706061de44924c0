// The library's YCbCr colour tables and the conversion of UYVY pictures to
// 24-bit B, G, R rows. The tables are built once, on first use.
// Thread-safety: safe from any thread (the tables are read-only once built).
#pragma once

#include <cstdint>
#include <span>

namespace brisca {

// Entry (a << 8) + b of each table, rounded to nearest, ties to even.
// RTab[(v << 8) + y] and BTab[(u << 8) + y] are limited to 0..255; GTab
// [(u << 8) + v] is the signed green correction.
uint8_t RTab(uint32_t index);
uint8_t BTab(uint32_t index);
int16_t GTab(uint32_t index);

// Converts height rows of width UYVY pixels (source from the picture's
// byte 1, 2 x width bytes a row) into 3 x width bytes a row of B, G, R.
// A row of odd width ends with the last pixel's U and Y; its V counts as
// neutral. False (target untouched) when a span is too small or a size is
// not positive.
bool UyvyToBgr24(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t height, int32_t width);

}  // namespace brisca
