// Reads JPEG data held in memory: the header's parameters, and the whole
// picture in one of the library's picture layouts. Each call runs its own
// libjpeg session; safe from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace quenlet {

struct JpegParameters {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  int32_t color = 0;        // QUENLET_COLOR_*
  int32_t subsampling = 0;  // QUENLET_SUBSAMPLING_*
  uint32_t quality = 0;
};

enum class PictureLayout { Grey, Packed422, Bgr, Rgb };

struct PictureTarget {
  uint8_t* bytes = nullptr;  // DIBHeight rows of `stride` bytes, the last one may end after its pixels
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t stride = 0;
  PictureLayout layout = PictureLayout::Grey;
};

// Bytes a pixel of a layout.
uint32_t BytesPerPixel(PictureLayout layout);

// Answers QUENLET_OK and fills `parameters`, or QUENLET_NOT_JPEG,
// QUENLET_DAMAGED, QUENLET_NO_MEMORY. Warnings do not fail a header read.
int32_t ReadJpegParameters(std::span<const uint8_t> data, JpegParameters& parameters);

// Reads the header into `parameters` (set whenever the header could be read)
// and the whole picture into `target`, whose size must be the JPEG's.
// Answers QUENLET_OK; QUENLET_CORRUPT_DATA when the picture is whole but the
// data had errors; QUENLET_SIZE_MISMATCH, QUENLET_BAD_LAYOUT,
// QUENLET_NOT_JPEG, QUENLET_DAMAGED or QUENLET_NO_MEMORY otherwise.
int32_t ReadJpegPicture(std::span<const uint8_t> data, const PictureTarget& target, JpegParameters& parameters);

}  // namespace quenlet
