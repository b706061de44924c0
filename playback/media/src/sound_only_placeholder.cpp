/*
 * Paints a fixed caption over the whole client area of a window, using a memory bitmap kept
 * between calls. Draw compares the client size with the size of the stored bitmap; on a change it
 * releases the old one through Clear, has Build paint a new one, and then copies the bitmap to the
 * window. The stored size is set only after Build succeeds, so a failed attempt is repeated at the
 * next Draw.
 */
#include "media/sound_only_placeholder.h"

#include <algorithm>

#include "platform/window_surface.h"

namespace brisca {
namespace {

// COLORREF keeps red in the low byte: 0xEAD999 is red 0x99, green 0xD9, blue 0xEA.
constexpr platform::COLORREF kBackground = 0xEAD999;
constexpr platform::COLORREF kTextColour = 0x98316F;

}  // namespace

SoundOnlyPlaceholder::~SoundOnlyPlaceholder() { Clear(); }

void SoundOnlyPlaceholder::Clear() {
  if (memDc_ != nullptr) {
    // GDI does not delete a bitmap that is still selected into a device context, so the original
    // one goes back in first.
    if (oldBitmap_ != nullptr) platform::SelectObject(memDc_, oldBitmap_);
    platform::DeleteDC(memDc_);
  }
  if (memBitmap_ != nullptr) platform::DeleteObject(memBitmap_);
  memDc_ = nullptr;
  memBitmap_ = nullptr;
  oldBitmap_ = nullptr;
  memWidth_ = memHeight_ = 0;
}

bool SoundOnlyPlaceholder::Build(int32_t width, int32_t height) {
  // The box is half the width and a sixth-ish of the height; windows too
  // small for that proportion get a box of the whole width.
  const int32_t k = std::max(width / 8, 1);
  int32_t q = height / k;
  int32_t scale = 2;
  // 640 x 480 gives k = 80 and q = 6, a box of 320 x 80. 800 x 50 gives q = 0, so q becomes 50 /
  // 16 = 3 and the box 800 x 16. Testing q == 0 first also keeps the division from failing.
  if (q == 0 || height / q < 14) {
    q = std::max(height / 16, 1);
    scale = 1;
  }
  memDc_ = platform::CreateCompatibleDC(nullptr);
  memBitmap_ = platform::CreateCompatibleBitmap(memDc_, width, height);
  if (memDc_ == nullptr || memBitmap_ == nullptr) return false;
  oldBitmap_ = platform::SelectObject(memDc_, memBitmap_);
  if (oldBitmap_ == nullptr) return false;

  platform::HBRUSH brush = platform::CreateSolidBrush(kBackground);
  const platform::RECT all{0, 0, width, height};
  platform::FillRect(memDc_, &all, brush);
  const int32_t boxW = width / scale;
  const int32_t boxH = height / q;
  platform::RECT box{(width - boxW) / 2, (height - boxH) / 2, 0, 0};
  box.right = box.left + boxW;
  box.bottom = box.top + boxH;
  // A negative height asks for a character height, not a cell height: a box of 80 gives 76, which
  // leaves 4 pixels free.
  platform::HFONT font = platform::CreateFontA(4 - boxH, 0, 0, 0, platform::FW_BOLD, 0, 0, 0,
                                               platform::RUSSIAN_CHARSET, 0, 0, 0, 0, nullptr);
  platform::HGDIOBJ oldFont = font != nullptr ? platform::SelectObject(memDc_, font) : nullptr;
  platform::SetTextColor(memDc_, kTextColour);
  platform::SetBkColor(memDc_, kBackground);
  platform::DrawTextA(memDc_, "Звук", -1, &box, platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_CENTER);
  if (oldFont != nullptr) platform::SelectObject(memDc_, oldFont);
  if (font != nullptr) platform::DeleteObject(font);
  if (brush != nullptr) platform::DeleteObject(brush);
  return true;
}

void SoundOnlyPlaceholder::Draw(platform::HWND window) {
  platform::RECT client;
  if (!platform::GetClientRect(window, &client)) return;
  const int32_t width = client.right - client.left;
  const int32_t height = client.bottom - client.top;
  if (width < 1 || height < 1) return;
  if (width != memWidth_ || height != memHeight_) {
    Clear();
    if (!Build(width, height)) {
      // Build may stop with some handles already made; Clear releases those and leaves the size at
      // 0 x 0, which no drawable window matches.
      Clear();
      return;
    }
    memWidth_ = width;
    memHeight_ = height;
  }
  platform::HDC dc = platform::GetDC(window);
  if (dc == nullptr) return;
  platform::BitBlt(dc, 0, 0, width, height, memDc_, 0, 0, platform::SRCCOPY);
  platform::ReleaseDC(window, dc);
}

}  // namespace brisca
