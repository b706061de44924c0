// gdiDrawBuf: arguments are checked here, the picture is turned into a DIB
// and stretched over the window's client area through GDI.
#include <new>
#include <vector>

#include "dravik/dravik_api.h"
#include "picture_to_dib.h"
#include "platform/export.h"
#include "platform/gdi.h"
#include "platform/window_surface.h"

namespace {

constexpr int32_t kMaxSide = 16384;

int32_t Draw(platform::HWND window, const uint8_t* picture, int32_t width, int32_t height, int32_t mode) {
  if (picture == nullptr || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    return DRAVIK_BAD_ARGUMENT;
  }
  if (mode != DRAVIK_GREY && mode != DRAVIK_YUV422) return DRAVIK_BAD_ARGUMENT;
  platform::RECT client;
  if (!platform::GetClientRect(window, &client)) return DRAVIK_BAD_ARGUMENT;
  if (client.right <= 0 || client.bottom <= 0) return DRAVIK_DRAW_FAILED;

  const auto kind = mode == DRAVIK_GREY ? dravik::PictureKind::Grey : dravik::PictureKind::Yuv422;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const std::span<const uint8_t> source(picture, kind == dravik::PictureKind::Grey ? pixels : pixels * 2);
  std::vector<uint8_t> dib(dravik::DibStride(width) * static_cast<size_t>(height));
  dravik::PictureToDib(source, width, height, kind, dib);

  platform::BITMAPINFO info{};
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biSizeImage = static_cast<uint32_t>(dib.size());

  platform::HDC dc = platform::GetDC(window);
  if (dc == nullptr) return DRAVIK_DRAW_FAILED;
  platform::SetStretchBltMode(dc, platform::COLORONCOLOR);
  const int lines = platform::StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, width, height, dib, &info,
                                            platform::DIB_RGB_COLORS, platform::SRCCOPY);
  platform::ReleaseDC(window, dc);
  return lines == height ? DRAVIK_OK : DRAVIK_DRAW_FAILED;
}

}  // namespace

KORVANE_EXPORT int32_t gdiDrawBuf(platform::HWND window, const uint8_t* picture, int32_t width, int32_t height,
                                  int32_t mode) {
  try {
    return Draw(window, picture, width, height, mode);
  } catch (const std::bad_alloc&) {
    return DRAVIK_NO_MEMORY;
  }
}
