/*
 * Draws a list's decoded picture into a window, through the renderer's window object in direct
 * mode and otherwise, or when that fails, through GDI. A draw first checks the buffer and
 * describes the picture, then works out the target and the zoomed source rectangle, and hands both
 * to one of the two paths. The GDI path merges a field pair when worthwhile, brings the bytes to
 * luma-first order, scales, converts to BGR and blits. The work areas are members reused between
 * frames, and drawing runs under the list's DrawLock.
 */
#include "media/frame_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dravik/dravik_api.h"
#include "engine/play_engine.h"
#include "glimmet/glimmet_api.h"
#include "media/display_mode.h"
#include "media/media_hooks.h"
#include "media/still_images.h"
#include "platform/gdi.h"
#include "platform/window_surface.h"
#include "quenlet/quenlet_api.h"
#include "services/service_libraries.h"

namespace brisca {
namespace {

using IjlResizeFn = decltype(&ijlResize);
using IjlConvertFn = decltype(&ijlConvertYUV2RGB);
using GdiDrawBufFn = decltype(&gdiDrawBuf);

// Ties go to the even number in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Copies a packed picture swapping the bytes of each pair (U Y0 V Y1 <->
// Y0 U Y1 V). Four pairs a step: a U Y0 V Y1 picture drawn by GDI comes
// through here on the GUI thread.
void SwapPairs(const uint8_t* from, size_t bytes, std::vector<uint8_t>& to) {
  to.resize(bytes);
  uint8_t* out = to.data();
  constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t word;
    std::memcpy(&word, from + i, sizeof word);
    // Bytes 80 10 90 20 become 10 80 20 90. The swap stays within each 16-bit lane, so it gives
    // the same result in either machine byte order.
    word = (word & kEvenBytes) << 8 | (word >> 8 & kEvenBytes);
    std::memcpy(out + i, &word, sizeof word);
  }
  for (; i + 1 < bytes; i += 2) {
    out[i] = from[i + 1];
    out[i + 1] = from[i];
  }
}

// The renderer's flags for a picture: grey or packed, the packed order, the filter.
uint32_t PictureFlags(bool deinterlace, bool colour, bool lumaFirst) {
  return (deinterlace ? kGlimmetDeinterlace : 0) | (colour ? kGlimmetPacked : 0) |
         (colour && lumaFirst ? kGlimmetLumaFirst : 0);
}

// An area only grows, so it may be longer than the current picture needs; callers go by their own
// byte counts and not by its size. When memory runs out it is emptied and the caller gives up that
// step.
bool Grow(std::vector<uint8_t>& area, uint64_t bytes) {
  try {
    if (area.size() < bytes) area.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    area.clear();
    return false;
  }
  return true;
}

platform::RECT TargetRect(TFrameList& list, platform::HWND window) {
  // A bottom of 0 means that no video rectangle is set, and the whole client area is used.
  if (list.VideoRect.bottom != 0) {
    return {list.VideoRect.left, list.VideoRect.top, list.VideoRect.right, list.VideoRect.bottom};
  }
  platform::RECT client{};
  platform::GetClientRect(window, &client);
  return client;
}

}  // namespace

// Returns the part of the picture to show, in picture pixels; picH already counts both fields of a
// pair. The pan offsets are kept in the list and corrected here, so the call changes them. With
// zoom off nothing is recorded, and the sizes seen stay those of the last zoomed draw.
platform::RECT ZoomedSource(TFrameList& list, int32_t picW, int32_t picH, bool pair) {
  if (!list.ZoomOn || !(list.ZoomFactor > 1.0)) return {0, 0, picW, picH};
  // The pan offset is in picture pixels, so a change of resolution must scale it to keep the same
  // spot in view: from 352 to 704 wide, an offset of 40 becomes 80.
  if (list.ZoomWidthSeen > 0 && picW != list.ZoomWidthSeen) {
    list.ZoomX = RoundEven(static_cast<double>(picW) / list.ZoomWidthSeen * list.ZoomX);
  }
  list.ZoomWidthSeen = picW;
  const int32_t p = pair ? 1 : 0;
  if (list.ZoomPairSeen >= 0 && p != list.ZoomPairSeen) {
    // Going from one field to a pair doubles the rows and so the offset (2 / 1); going back halves
    // it (1 / 2).
    list.ZoomY = RoundEven(static_cast<double>(p + 1) / (list.ZoomPairSeen + 1) * list.ZoomY);
  }
  list.ZoomPairSeen = p;
  // The margins cut from each side also limit the pan, so the view stays within the picture. For
  // 704 x 576 at factor 2 they are 176 and 144: with no pan the source is 176, 144, 528, 432, and
  // a pan of 176 moves it to the right edge.
  const int32_t cx = RoundEven((picW - picW / list.ZoomFactor) / 2);
  const int32_t cy = RoundEven((picH - picH / list.ZoomFactor) / 2);
  list.ZoomX = std::clamp(list.ZoomX, -cx, cx);
  list.ZoomY = std::clamp(list.ZoomY, -cy, cy);
  // Left and right are made even because two neighbouring pixels share one U and V; an odd start
  // would take chroma for the wrong component.
  return {(cx + list.ZoomX) & ~1, cy + list.ZoomY, (picW - cx + list.ZoomX) & ~1, picH - cy + list.ZoomY};
}

FrameDisplay::FrameDisplay() {
  if (auto create = Bound<CreateDDObjFn>(ServiceFunction::CreateDDObj)) ddObject_ = create();
}

FrameDisplay::~FrameDisplay() {
  // The panel is deleted through the window object, so it must go first.
  text_.Delete(ddObject_);
  auto remove = Bound<DeleteDDObjFn>(ServiceFunction::DeleteDDObj);
  if (ddObject_ != nullptr && remove != nullptr) remove(ddObject_);
}

int32_t FrameDisplay::Bind(TFrameList& list, platform::HWND window) {
  text_.Make(list, ddObject_, window);
  auto setWnd = Bound<DDSetWndFn>(ServiceFunction::DDSetWnd);
  // A missing renderer is not an error here, since the GDI path draws without a bound window
  // object.
  if (ddObject_ == nullptr || setWnd == nullptr) return 0;
  return setWnd(ddObject_, window) != 0 ? kErrSetWnd : 0;
}

bool FrameDisplay::Prepare(TFrameList& list, const DecodedPicture& picture, Shown* shown) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  // The decoded bytes tell colour from grey: a frame header's Type may not.
  const bool colour = picture.bytesPerPixel == 2;
  const int32_t origin = PictureOrigin(picture.type);
  const uint64_t bytes = static_cast<uint64_t>(picture.width) * picture.height * (colour ? 2 : 1);
  const std::span<uint8_t> buffer = BufferBytes(list.ShownBuf);
  // Wavelet pictures start at byte 1 and need one byte more: a colour picture of 704 x 288 takes
  // 405504 bytes, so 405505 must be there. The pointers set below lead into the list's own buffers
  // and hold only while those are left alone.
  if (buffer.size() < bytes + origin) return false;
  shown->width = picture.width;
  shown->fieldHeight = picture.height;
  shown->colour = colour;
  // JPEG and H.264 pictures come as Y0 U Y1 V; the renderer and the merge
  // take them so with a flag, so they go as they are.
  shown->lumaFirst = colour && LumaFirst(picture.type);
  shown->first = buffer.data() + origin;
  shown->pair = HasPairPicture(list, picture) ? BufferBytes(list.ShownPairBuf).data() : nullptr;
  return true;
}

bool FrameDisplay::Draw(TFrameList& list, const DecodedPicture& picture, platform::HWND window) {
  platform::CriticalSectionLock lock(list.DrawLock);
  if (list.Version == 3 && DirectDrawMode() && list.GetTotalText() > 0) {
    text_.Show(list, list.GetFrameInfo(list.CurrentFrame).DifTime);
  }
  if (picture.width == 0) {
    // No picture of this frame: the window's empty background, never the
    // picture it showed before.
    list.PostFrameArmed = true;
    return platform::DrawIntoWindow(window, [](const platform::PixelView& view) {
      for (int32_t y = 0; y < view.height; ++y) std::fill_n(view.pixels + y * view.stride, view.width, 0u);
    });
  }
  Shown shown;
  if (!Prepare(list, picture, &shown)) {
    list.LastError = kErrDraw;
    return false;
  }
  const int32_t picH = shown.pair != nullptr ? 2 * shown.fieldHeight : shown.fieldHeight;
  const platform::RECT target = TargetRect(list, window);
  const platform::RECT source = ZoomedSource(list, shown.width, picH, shown.pair != nullptr);
  list.PostFrameArmed = true;
  // A grey picture of 16 x 12 stands for sound without video, so the placeholder is drawn in its
  // place.
  if (!shown.colour && shown.width == 16 && shown.fieldHeight == 12) {
    placeholder_.Draw(window);
    return true;
  }
  if (DirectDrawMode()) {
    if (DrawDirect(list, shown, source, target)) return true;
    // The draw goes on to GDI after this; kErrDraw stays in LastError even when GDI then succeeds.
    list.LastError = kErrDraw;
  }
  const int32_t failure = DrawGdi(list, shown, source, target, window);
  if (failure == 0) return true;
  list.LastError = failure;
  return false;
}

// Works in two steps: the renderer first takes in the picture with its rectangles, then puts the
// result on the window. A failure of either returns false, and the caller turns to GDI.
bool FrameDisplay::DrawDirect(TFrameList& list, const Shown& shown, const platform::RECT& source,
                              const platform::RECT& target) {
  auto toRect = Bound<DDRectToRectFn>(ServiceFunction::DDRectToRect);
  auto blt = Bound<DDBltFn>(ServiceFunction::DDBlt);
  if (ddObject_ == nullptr || toRect == nullptr || blt == nullptr) return false;
  const uint32_t flags = PictureFlags(list.DeinterlaceMode, shown.colour, shown.lumaFirst);
  const int32_t picH = shown.pair != nullptr ? 2 * shown.fieldHeight : shown.fieldHeight;
  // Both rectangles go as they are: the renderer clamps the source to the
  // picture, and a whole field pair shown at half its size is then merged
  // and halved by the display's stretch rather than reduced to one field.
  if (toRect(ddObject_, flags, &source, &target, static_cast<uint32_t>(shown.width), static_cast<uint32_t>(picH),
             shown.first, shown.pair) != 0) {
    return false;
  }
  return blt(ddObject_, &target) == 0;
}

int32_t FrameDisplay::DrawGdi(TFrameList& list, const Shown& shown, platform::RECT source,
                              const platform::RECT& target, platform::HWND window) {
  const int32_t width = shown.width;
  const int32_t bpp = shown.colour ? 2 : 1;
  // Width is rounded up to a multiple of 4 and height to an even number: 701 x 575 becomes 704 x
  // 576. Rows of 3 bytes or 1 byte a pixel then end on the 4-byte boundary a DIB needs without
  // padding, and colour pixels stay in whole pairs.
  const int32_t dstW = (std::max(target.right - target.left, 0) + 3) & ~3;
  const int32_t dstH = (std::max(target.bottom - target.top, 0) + 1) & ~1;
  const uint8_t* picture = shown.first;
  int32_t picH = shown.fieldHeight;
  if (shown.pair != nullptr) {
    auto merge = Bound<DDCreateFrameYUVFn>(ServiceFunction::DDCreateFrameYUV);
    // Merging is worth its cost when zoomed or when the target reaches about 7 tenths of the width
    // or of one field's height. For fields 704 wide, a target of 492 gives 6 and one of 496 gives
    // 7. Below that the first field alone is drawn.
    const bool wanted =
        list.ZoomOn || dstW * 10 / width >= 7 || dstH * 10 / shown.fieldHeight >= 7;
    const uint64_t mergedBytes = static_cast<uint64_t>(width) * shown.fieldHeight * 2 * bpp;
    if (wanted && merge != nullptr && Grow(merged_, mergedBytes)) {
      // The merged frame keeps the fields' byte order.
      const uint32_t flags = PictureFlags(list.DeinterlaceMode, shown.colour, shown.lumaFirst);
      if (merge(flags, static_cast<uint32_t>(width), static_cast<uint32_t>(shown.fieldHeight), shown.first,
                shown.pair, merged_.data()) == 0) {
        picture = merged_.data();
        picH = 2 * shown.fieldHeight;
      }
    }
    // The source rectangle was worked out for both fields. When only one is drawn, whether by
    // choice or because the merge failed, its rows are halved: 0 to 576 becomes 0 to 288.
    if (picH == shown.fieldHeight) {
      source.top /= 2;
      source.bottom /= 2;
    }
  }
  // The JPEG library and the GDI drawing library take Y0 U Y1 V.
  if (shown.colour && !shown.lumaFirst) {
    SwapPairs(picture, static_cast<uint64_t>(width) * picH * bpp, yfirst_);
    picture = yfirst_.data();
  }
  int32_t failure = kErrDraw;
  if (dstW > 0 && dstH > 0) failure = StretchToWindow(picture, width, source, dstW, dstH, shown.colour, target, window);
  // The failure is still returned after this fallback, even if the picture was drawn by it.
  if (failure != 0) {
    // The whole unscaled picture with its own sizes.
    if (auto draw = Bound<GdiDrawBufFn>(ServiceFunction::gdiDrawBuf)) {
      draw(window, picture, width, picH, shown.colour ? DRAVIK_YUV422 : DRAVIK_GREY);
    }
  }
  return failure;
}

int32_t FrameDisplay::StretchToWindow(const uint8_t* picture, int32_t picW, const platform::RECT& source,
                                      int32_t dstW, int32_t dstH, bool colour, const platform::RECT& target,
                                      platform::HWND window) {
  auto resize = Bound<IjlResizeFn>(ServiceFunction::ijlResize);
  auto convert = Bound<IjlConvertFn>(ServiceFunction::ijlConvertYUV2RGB);
  if (resize == nullptr || (colour && convert == nullptr)) return kErrDraw;
  const int32_t bpp = colour ? 2 : 1;
  const int32_t srcW = source.right - source.left;
  const int32_t srcH = source.bottom - source.top;
  if (srcW <= 0 || srcH <= 0) return kErrDraw;
  const uint64_t scaledBytes = static_cast<uint64_t>(dstW) * dstH * bpp;
  // The limit also covers the BGR copy, which is one and a half times as large, so that both sizes
  // fit the int32_t the library calls take.
  if (scaledBytes > INT32_MAX / 2 || !Grow(scaled_, scaledBytes + 4)) return kErrDraw;
  // The crop is done by moving the start; the full picture's row length still steps from row to
  // row. For left 176 and top 144 in a colour picture 704 wide, the offset is 2 x (176 + 144 x
  // 704) = 203104.
  const uint8_t* from = picture + static_cast<uint64_t>(bpp) * (source.left + static_cast<uint64_t>(source.top) * picW);
  if (srcW != dstW || srcH != dstH) {
    if (resize(from, srcW, srcH, colour ? 1 : 0, bpp * picW, scaled_.data(), dstW, dstH,
               static_cast<int32_t>(scaledBytes), QUENLET_RESIZE_BILINEAR) != QUENLET_OK) {
      return kErrDraw;
    }
  } else {
    // At equal size no scaling is needed, but rows are copied one by one because a cropped source
    // row is shorter than the picture's.
    for (int32_t y = 0; y < dstH; ++y) {
      std::memcpy(scaled_.data() + static_cast<uint64_t>(y) * dstW * bpp,
                  from + static_cast<uint64_t>(y) * picW * bpp, static_cast<size_t>(dstW) * bpp);
    }
  }
  const uint8_t* bits = scaled_.data();
  uint64_t bitsBytes = scaledBytes;
  if (colour) {
    bitsBytes = static_cast<uint64_t>(dstW) * dstH * 3;
    if (!Grow(bgr_, bitsBytes + 4)) return kErrDraw;
    if (convert(scaled_.data(), dstW, dstH, dstW * 2, bgr_.data(), dstW * 3, static_cast<int32_t>(bitsBytes)) !=
        QUENLET_OK) {
      return kErrDraw;
    }
    bits = bgr_.data();
  }
  platform::BITMAPINFO info;
  info.bmiHeader.biWidth = dstW;
  // A negative height marks the rows as top first, the order they have in the work area.
  info.bmiHeader.biHeight = -dstH;
  info.bmiHeader.biBitCount = colour ? 24 : 8;
  info.bmiHeader.biSizeImage = static_cast<uint32_t>(static_cast<uint64_t>(dstW) * dstH);
  for (int i = 0; i < 256; ++i) {
    // Entry i is the grey of level i, so 8-bit pixels show their own value.
    info.bmiColors[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  }
  // The device context is taken only after the steps that can return early, so a single release
  // below is enough.
  platform::HDC dc = platform::GetDC(window);
  if (dc == nullptr) return kErrGetDc;
  const int lines = platform::StretchDIBits(dc, target.left, target.top, dstW, dstH, 0, 0, dstW, dstH,
                                            std::span<const uint8_t>(bits, static_cast<size_t>(bitsBytes)), &info,
                                            platform::DIB_RGB_COLORS, platform::SRCCOPY);
  platform::ReleaseDC(window, dc);
  return lines == dstH ? 0 : kErrDraw;
}

}  // namespace brisca
