// Converts a caller's picture into the file's size and a codec's pixel
// format through libswscale (colour conversion, row order and scaling in one
// pass). One scaler per file.
//
// Thread-safety: REQUIRES external synchronization.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "source_picture.h"

struct SwsContext;

namespace pellum {

class PictureScaler {
 public:
  PictureScaler() = default;
  ~PictureScaler();
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  // Fills dst (width x height of format; strides may be negative). False
  // when libswscale refuses the conversion.
  bool convert(const SourcePicture& picture, AVPixelFormat format, int width, int height, uint8_t* const dst[4],
               const int dstStride[4]);

 private:
  struct Shape {
    int sourceWidth, sourceHeight, sourceBits;
    AVPixelFormat format;
    int width, height;
    bool operator==(const Shape&) const = default;
  };
  SwsContext* context_ = nullptr;
  Shape shape_{};
};

}  // namespace pellum
