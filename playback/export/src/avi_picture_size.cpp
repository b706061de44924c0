/*
 * Works out the AVI's picture size: fields and pictures at least twice as wide as high get doubled
 * lines, then the height is brought within 240 to 1200 with the width in proportion.
 */
#include "export/avi_picture_size.h"

namespace brisca {

AviSize AviPictureSize(int32_t width, int32_t height, bool field, AviSizeRule rule) {
  if (width <= 0 || height <= 0) return {};
  int64_t w = width;
  int64_t h = height;
  if (field) {
    h *= 2;
    if (rule == AviSizeRule::FieldDoublesBoth && w < h) w *= 2;
  }
  // Whole-number division: 704 x 288 gives 2 and becomes 704 x 576, while 720 x 576 gives 1 and
  // stays.
  if (w / h > 1) h *= 2;
  if (h > 1200) {
    w = w * 12000 / h / 10;
    h = 1200;
  } else if (h < 240) {
    w = w * 2400 / h / 10;
    h = 240;
  }
  if (w <= 0 || w > kMaxAviSide || h > kMaxAviSide) return {};
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

}  // namespace brisca
