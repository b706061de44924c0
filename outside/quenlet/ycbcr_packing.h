// Packs one row of Y, Cb and Cr samples into packed YCbCr 4:2:2 (Y0 Cb Y1
// Cr for each pixel pair; an odd row ends with the last pixel's Y and Cb).
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlet {

// Chroma at half the luma width: pair k takes Cb[k] and Cr[k].
// REQUIRES: y holds width samples, cb and cr (width + 1) / 2, out 2 x width bytes.
void PackHalvedChroma(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t width, uint8_t* out);

// Chroma at full width, one sample every `step` bytes in each of y, cb and
// cr (1 for planes, 3 for interleaved Y Cb Cr): pair k takes the rounded
// mean of its two pixels' chroma.
// REQUIRES: each input holds width samples, out 2 x width bytes.
void PackFullChroma(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t step, size_t width, uint8_t* out);

// Grey as 4:2:2: chroma 128.
void PackGrey(const uint8_t* y, size_t width, uint8_t* out);

}  // namespace quenlet
