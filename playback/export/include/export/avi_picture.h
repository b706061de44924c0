// A decoded picture as the AVI writer takes it: 24-bit B, G, R or 8-bit
// grey rows, top row first, each row padded to 4 bytes as bitmaps are.
// Thread-safety: plain values and pure functions (the scaler of the JPEG
// library is called when it is bound).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "export/avi_picture_size.h"
#include "export/avi_writer_records.h"

namespace brisca {

struct AviPicture {
  int32_t width = 0;
  int32_t height = 0;
  bool colour = false;
  int32_t stride = 0;  // bytes a row
  std::vector<uint8_t> rows;

  uint8_t* Row(int32_t y) { return rows.data() + static_cast<size_t>(y) * stride; }
  int32_t Bytes() const { return static_cast<int32_t>(rows.size()); }
};

// Bytes of a padded row.
int32_t PaddedRowBytes(int32_t width, bool colour);

// Builds the picture from a normalised one (U Y0 V Y1 for colour, else grey
// bytes) of width x height. With scaleTo valid and different from the
// picture's size, the picture is first scaled to it when the JPEG library's
// scaler is there (bilinear); otherwise it keeps its size. False when the
// sizes are not positive, the picture is too short or memory runs out.
bool MakeAviPicture(std::span<const uint8_t> normalised, int32_t width, int32_t height, bool colour, AviSize scaleTo,
                    AviPicture* picture);

// The bitmap header of a picture, followed by a grey palette for grey ones.
struct AviDibHeader {
  BITMAPINFOHEADER header;
  uint32_t palette[256];
};
static_assert(sizeof(AviDibHeader) == 40 + 1024);
AviDibHeader DibHeaderOf(const AviPicture& picture);

}  // namespace brisca
