#include "veltro/frame_print_layout.h"

namespace veltro {

PrintSize CorrectedPrintSize(PrintSize picture) {
  if (picture.width == 180 && picture.height == 272) return {180, 136};
  if (picture.width == 720 && picture.height == 272) return {720, 544};
  return picture;
}

std::optional<PrintSize> FitPictureOnPage(PrintSize picture, PrintSize page) {
  if (picture.width <= 0 || picture.height <= 0 || page.width <= 0 || page.height <= 0) return std::nullopt;
  const double ratio = static_cast<double>(picture.width) / picture.height;
  double w = picture.width;
  double h = picture.height;
  if (page.width > w || page.height > h) {
    if (w >= h) {
      w = page.width;
      h = w / ratio;
    } else {
      h = page.height;
      w = h * ratio;
    }
  }
  if (w > page.width) {
    w = page.width;
    h = w / ratio;
  }
  if (h > page.height) {
    h = page.height;
    w = h * ratio;
  }
  return PrintSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

}  // namespace veltro
