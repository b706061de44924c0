#include "picture_scaler.h"

#include "libav_log/libav_log.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace pellum {

PictureScaler::~PictureScaler() { sws_freeContext(context_); }

bool PictureScaler::convert(const SourcePicture& picture, AVPixelFormat format, int width, int height,
                            uint8_t* const dst[4], const int dstStride[4]) {
  // Made once per shape: libswscale's own cache does not recognise a context
  // made for a full-range (yuvj) format and would make it again every time.
  const Shape shape{picture.width, picture.height, picture.bits, format, width, height};
  if (context_ == nullptr || !(shape == shape_)) {
    sws_freeContext(context_);
    const AVPixelFormat source = picture.bits == 8 ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_BGR24;
    libav_log::Route();
    context_ = sws_getContext(picture.width, picture.height, source, width, height, format, SWS_BICUBIC, nullptr,
                              nullptr, nullptr);
    if (context_ == nullptr) return false;
    shape_ = shape;
  }
  const uint8_t* planes[4] = {picture.topRow, reinterpret_cast<const uint8_t*>(picture.palette.data()), nullptr,
                              nullptr};
  const int strides[4] = {static_cast<int>(picture.rowStep), 0, 0, 0};
  return sws_scale(context_, planes, strides, 0, picture.height, dst, dstStride) == height;
}

}  // namespace pellum
