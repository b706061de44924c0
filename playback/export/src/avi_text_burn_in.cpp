/*
 * Draws camera name, date and time into a picture's pixels. BurnInLines builds the text,
 * LayoutBurnIn derives font size and position from the picture and AVI heights, and BurnInText
 * puts these together. It draws the text once, and a second time, shifted and in the opposite
 * colour, when a shadow is wanted. DrawLines renders on a black off-screen bitmap and copies
 * across just the lit pixels, so the picture shows through around the letters.
 */
#include "export/avi_text_burn_in.h"

#include <algorithm>
#include <cstdio>

#include "platform/gdi.h"

namespace brisca {
namespace {

constexpr platform::COLORREF kWhite = 0xFFFFFF;
// Black is drawn as a dark grey: the copy takes only lit pixels.
constexpr platform::COLORREF kDarkest = 0x020202;

// A channel sum below 6 counts as black: 0x010101 sums to 3 and is replaced, 0x020202 sums to 6
// and stays.
platform::COLORREF Drawable(platform::COLORREF colour) {
  const uint32_t sum = (colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF);
  return sum < 6 ? kDarkest : colour;
}

// Renders the lines in colour and copies their lit pixels to x, y.
void DrawLines(AviPicture& picture, const std::vector<std::string>& lines, const BurnInLayout& layout, int32_t x,
               int32_t y, platform::COLORREF colour) {
  // Capped at the picture's height, which also bounds the bitmap and the pixel buffer.
  const int32_t rows = std::min(BurnInRows(layout, static_cast<int32_t>(lines.size()), picture.colour), picture.height);
  if (rows <= 0) return;
  platform::HDC dc = platform::CreateCompatibleDC(nullptr);
  platform::HBITMAP bitmap = platform::CreateCompatibleBitmap(dc, picture.width, rows);
  platform::HFONT font = platform::CreateFontA(layout.fontHeight, layout.fontWidth, 0, 0, platform::FW_NORMAL, 0, 0, 0,
                                               platform::DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  if (dc != nullptr && bitmap != nullptr && font != nullptr) {
    platform::HGDIOBJ oldBitmap = platform::SelectObject(dc, bitmap);
    platform::HGDIOBJ oldFont = platform::SelectObject(dc, font);
    platform::SetBkMode(dc, platform::TRANSPARENT);
    platform::SetBkColor(dc, 0);
    platform::SetTextColor(dc, Drawable(colour));
    for (size_t i = 0; i < lines.size(); ++i) {
      platform::TextOutA(dc, 0, static_cast<int32_t>(i) * (layout.fontHeight + kBurnLineGap), lines[i].c_str(), -1);
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(picture.width) * rows);
    if (platform::GetBitmapPixels(bitmap, pixels)) {
      for (int32_t row = 0; row < rows; ++row) {
        const int32_t ty = y + row;
        // Rows and columns outside the picture are dropped here and below, so a shifted shadow
        // can't write past the edge.
        if (ty < 0 || ty >= picture.height) continue;
        uint8_t* target = picture.Row(ty);
        for (int32_t col = 0; col + x < picture.width; ++col) {
          const uint32_t pixel = pixels[static_cast<size_t>(row) * picture.width + col];
          const uint8_t blue = static_cast<uint8_t>(pixel);
          // Blue alone tells lit from unlit. That works because the colours passed in, white, dark
          // grey and their complements, have equal channels; a colour without blue would vanish.
          if (blue == 0 || col + x < 0) continue;
          if (picture.colour) {
            uint8_t* p = target + static_cast<size_t>(col + x) * 3;
            p[0] = blue;
            p[1] = static_cast<uint8_t>(pixel >> 8);
            p[2] = static_cast<uint8_t>(pixel >> 16);
          } else {
            target[col + x] = blue;
          }
        }
      }
    }
    // GDI can't delete an object that is still selected into a DC, so the old ones go back first.
    platform::SelectObject(dc, oldFont);
    platform::SelectObject(dc, oldBitmap);
  }
  // Each handle is tested by itself, because a failed creation may leave just some of them to
  // free.
  if (dc != nullptr) platform::DeleteDC(dc);
  if (bitmap != nullptr) platform::DeleteObject(bitmap);
  if (font != nullptr) platform::DeleteObject(font);
}

}  // namespace

// The camera name gets its own line, date and time share the next. With none of the three flags
// set the result is empty and BurnInText draws nothing.
std::vector<std::string> BurnInLines(int32_t flags, TDateTime time, const std::string& cameraName) {
  std::vector<std::string> lines;
  if (flags & kBurnCamera) lines.push_back(cameraName);
  const platform::LocalTime t = korvane::DecodeDateTime(time);
  std::string line;
  char text[64];
  if (flags & kBurnDate) {
    std::snprintf(text, sizeof text, "%04d %02d %02d  ", t.year, t.month, t.day);
    line += text;
  }
  if (flags & kBurnTime) {
    std::snprintf(text, sizeof text, "%02dh %02dm %02ds", t.hour, t.minute, t.second);
    line += text;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The font is a 24th of the AVI's height and half as wide: 480 lines give 20 by 10. A picture much
// taller than the AVI gets a larger font to make up for being shrunk: 960 lines into 480 give r =
// 20 and a font of 40 by 20. Up to r = 15 nothing changes.
BurnInLayout LayoutBurnIn(int32_t flags, int32_t aviHeight, int32_t pictureHeight, int32_t lines) {
  BurnInLayout layout;
  if (aviHeight <= 0) aviHeight = pictureHeight;
  const int32_t k = aviHeight * 10 / 240;
  layout.fontHeight = k;
  layout.fontWidth = k * 5 / 10;
  const int32_t r = aviHeight > 0 ? pictureHeight * 10 / aviHeight : 10;
  if (r > 15) {
    layout.fontHeight = r * layout.fontHeight / 10;
    layout.fontWidth = r * layout.fontWidth / 10;
  }
  if (flags & kBurnDoubleSize) {
    layout.fontHeight *= 2;
    layout.fontWidth *= 2;
  }
  // Negative when the lines need more than the picture's height; BurnInText then starts at 0.
  layout.y = (flags & kBurnAtBottom) ? pictureHeight - lines * (layout.fontHeight + kBurnLineGap) : 0;
  return layout;
}

// Colour allows twice the font height for each line: two lines of height 20 take 80 rows. The sum
// is done in 64 bits and clamped, so large values can't wrap.
int32_t BurnInRows(const BurnInLayout& layout, int32_t lines, bool colour) {
  const int64_t rows = colour ? int64_t{2} * layout.fontHeight * lines
                              : int64_t{lines} * (layout.fontHeight + kBurnLineGap);
  return static_cast<int32_t>(std::clamp<int64_t>(rows, 0, INT32_MAX));
}

void BurnInText(AviPicture& picture, const std::vector<std::string>& lines, int32_t flags, int32_t aviHeight) {
  if (lines.empty() || picture.width <= 0 || picture.height <= 0) return;
  const BurnInLayout layout = LayoutBurnIn(flags, aviHeight, picture.height, static_cast<int32_t>(lines.size()));
  // Heights below 24 end here: 23 * 10 / 240 is 0, and doubling leaves it 0.
  if (layout.fontHeight <= 0) return;
  // A block taller than the picture starts at its top; what is left over is cut off.
  const int32_t y = std::max(layout.y, 0);
  const platform::COLORREF colour = (flags & kBurnWhite) ? kWhite : kDarkest;
  DrawLines(picture, lines, layout, kBurnX, y, colour);
  if (flags & kBurnShadow) {
    // At least one pixel: a shadow right on the text would hide it.
    const int32_t d = std::clamp(layout.fontHeight / 8, 1, 3);
    // White text gets a complement of 0, which Drawable lifts to dark grey; dark text gets
    // 0xFDFDFD. Being drawn second, the shadow wins where the two overlap.
    DrawLines(picture, lines, layout, kBurnX + d, y + d, ~colour & 0xFFFFFF);
  }
}

}  // namespace brisca
