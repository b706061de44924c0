// Synthetic pictures for generated archives. Every picture carries a stamp:
// a block code of its camera and time drawn in large cells at its top left,
// which survives JPEG and H.264 coding, so a test can tell from a decoded
// picture which frame it shows. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace archive_gen {

struct Picture {
  int width = 0;
  int height = 0;
  bool colour = false;         // UYVY (U, Y0, V, Y1) when set, else one grey byte a pixel
  std::vector<uint8_t> bytes;  // rows top to bottom without gaps
};

struct Stamp {
  int camera = 0;
  int64_t ms = 0;  // local time, ms since 1899-12-30
  bool operator==(const Stamp&) const = default;
};

// A picture with moving content and the stamp; noise > 0 adds to each luma
// sample outside the stamp a value in [-noise, noise] of its own a frame.
// REQUIRES: width even when colour; width >= 48 and height >= 16 so the
// stamp fits.
Picture DrawPicture(int width, int height, bool colour, const Stamp& stamp, int frameNumber, uint32_t seed,
                    int noise = 0);

// The side in pixels of the stamp's cells in a picture of this size.
int StampCellSize(int width, int height);

// Reads the stamp from a luma plane: pixel (x, y) is at
// luma[y * rowStride + x * pixelStep]. Grey: step 1; UYVY: luma = bytes + 1,
// step 2. One field of a merged picture: rowStride twice the row, height half.
// nullopt when no valid stamp is there.
std::optional<Stamp> ReadStamp(const uint8_t* luma, int width, int height, ptrdiff_t rowStride, int pixelStep);
std::optional<Stamp> ReadPictureStamp(const Picture& picture);

}  // namespace archive_gen
