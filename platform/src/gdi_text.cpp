// GDI text: metrics, extents, TextOutA and DrawTextA with its line layout.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "font_rasterizer.h"
#include "gdi_state.h"
#include "pixel_coordinates.h"

namespace platform {
namespace {

using namespace gdi_internal;

// Lifts the clip rectangle only; drawing is still limited to the view.
constexpr RECT kNoClip{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// A negative count means the text ends at its terminating zero; otherwise exactly count bytes are
// read. Each tab becomes one space here, so measuring and drawing see the same string.
std::string TextOf(const char* text, int32_t count) {
  if (text == nullptr) return {};
  std::string result = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
  std::replace(result.begin(), result.end(), '\t', ' ');
  return result;
}

// Breaks a paragraph between words so that each line fits width when it can.
void WrapParagraph(const FontSpec& font, std::string_view paragraph, int64_t width, std::vector<std::string>* lines) {
  std::string line;
  bool lineHasWord = false;
  size_t at = 0;
  // The <= gives an empty paragraph one pass with an empty word, so it still yields a blank line.
  while (at <= paragraph.size()) {
    size_t end = paragraph.find(' ', at);
    if (end == std::string_view::npos) end = paragraph.size();
    const std::string_view word = paragraph.substr(at, end - at);
    std::string candidate = lineHasWord ? line + " " + std::string(word) : std::string(word);
    // The first word of a line is accepted unmeasured, so a word wider than the box gets a line of
    // its own and sticks out. With 10-pixel cells and width 50, "hello big world" becomes three
    // lines, as "hello big" and "big world" both need 90.
    if (lineHasWord && LineWidth(font, candidate) > width) {
      lines->push_back(line);
      line = std::string(word);
    } else {
      line = std::move(candidate);
    }
    lineHasWord = true;
    at = end + 1;
  }
  lines->push_back(line);
}

std::vector<std::string> LayOut(const FontSpec& font, const std::string& text, uint32_t format, int64_t width) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  // Takes precedence over DT_WORDBREAK. Line breaks are removed, not replaced by spaces: "a\r\nb"
  // becomes "ab".
  if ((format & DT_SINGLELINE) != 0) {
    std::string line = text;
    std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
    lines.push_back(line);
    return lines;
  }
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view paragraph(text.data() + at, end - at);
    // Drops the carriage return of a CR LF pair, which would otherwise be measured and drawn with
    // the line.
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
    if ((format & DT_WORDBREAK) != 0) {
      WrapParagraph(font, paragraph, width, &lines);
    } else {
      lines.emplace_back(paragraph);
    }
    if (end == text.size()) break;
    at = end + 1;
  }
  return lines;
}

void FillArea(const PixelView& view, const RECT& clip, const RECT& area, uint32_t pixel) {
  const RECT on{std::max({area.left, clip.left, 0}), std::max({area.top, clip.top, 0}),
                std::min({area.right, clip.right, view.width}), std::min({area.bottom, clip.bottom, view.height})};
  for (int32_t row = on.top; row < on.bottom; ++row) {
    uint32_t* out = view.pixels + static_cast<ptrdiff_t>(row) * view.stride;
    // Without the max, an area wholly beside the clip or the view would give a reversed range.
    std::fill(out + on.left, out + std::max(on.left, on.right), pixel);
  }
}

// One line at x, y: the background first in OPAQUE mode, then the glyphs.
void DrawOneLine(const PixelView& view, const RECT& clip, const DeviceContext& dc, const FontSpec& font,
                 int32_t lineHeight, int32_t x, int32_t y, const std::string& line) {
  // The background covers only the line's own width and height, not the whole box given to
  // DrawTextA.
  if (dc.bkMode == OPAQUE) {
    const int32_t width = LineWidth(font, line);
    FillArea(view, clip, RECT{x, y, ClampToInt32(int64_t{x} + width), ClampToInt32(int64_t{y} + lineHeight)},
             PixelFromColor(dc.bkColor));
  }
  DrawLine(view, clip, x, y, font, line, PixelFromColor(dc.textColor));
}

}  // namespace

// A font created with weight 0 is reported as FW_NORMAL.
bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  auto lock = LockGdi();
  const DeviceContext* context = FindDC(dc);
  if (context == nullptr || metrics == nullptr) return false;
  const FontSpec font = FontOf(*context);
  const FontMetrics m = MeasureFont(font);
  *metrics = TEXTMETRICA{m.height, m.ascent, m.descent, m.internalLeading, 0, m.aveCharWidth, m.maxCharWidth,
                         font.weight == 0 ? FW_NORMAL : font.weight};
  return true;
}

// Line breaks are not laid out here: the height is that of one line, even for empty text.
bool GetTextExtentPoint32A(HDC dc, const char* text, int32_t count, SIZE* size) {
  auto lock = LockGdi();
  const DeviceContext* context = FindDC(dc);
  if (context == nullptr || size == nullptr || (text == nullptr && count != 0)) return false;
  const FontSpec font = FontOf(*context);
  *size = SIZE{LineWidth(font, TextOf(text, count)), MeasureFont(font).height};
  return true;
}

bool TextOutA(HDC dc, int32_t x, int32_t y, const char* text, int32_t count) {
  auto lock = LockGdi();
  DeviceContext* context = FindDC(dc);
  if (context == nullptr || (text == nullptr && count != 0)) return false;
  const FontSpec font = FontOf(*context);
  const std::string line = TextOf(text, count);
  const int32_t lineHeight = MeasureFont(font).height;
  return DrawOnDC(*context, [&](const PixelView& view) {
    DrawOneLine(view, kNoClip, *context, font, lineHeight, x, y, line);
  });
}

// Lays out and measures the lines first, then either stores the size for DT_CALCRECT or draws
// them. The height returned is in pixels, and 0 also stands for failure.
int DrawTextA(HDC dc, const char* text, int32_t count, RECT* rect, uint32_t format) {
  auto lock = LockGdi();
  DeviceContext* context = FindDC(dc);
  if (context == nullptr || rect == nullptr || (text == nullptr && count != 0)) return 0;
  const FontSpec font = FontOf(*context);
  const int32_t lineHeight = MeasureFont(font).height;
  const RECT box = *rect;
  const int64_t boxWidth = int64_t{box.right} - box.left;
  const std::vector<std::string> lines = LayOut(font, TextOf(text, count), format, boxWidth);
  std::vector<int32_t> widths;
  widths.reserve(lines.size());
  for (const std::string& line : lines) widths.push_back(LineWidth(font, line));
  const int64_t total = static_cast<int64_t>(lines.size()) * lineHeight;

  // Only right and bottom change and nothing is drawn. The incoming width has already served as
  // the wrapping limit, and right then shrinks or grows to the widest line.
  if ((format & DT_CALCRECT) != 0) {
    const int32_t widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    rect->right = ClampToInt32(int64_t{box.left} + widest);
    rect->bottom = ClampToInt32(int64_t{box.top} + total);
    return ClampToInt32(total);
  }

  int64_t top = box.top;
  const bool single = (format & DT_SINGLELINE) != 0;
  // Vertical alignment applies to single lines only. In a box from 0 to 100 with 20-pixel lines,
  // DT_BOTTOM gives top = 80 and DT_VCENTER gives (100 - 20) / 2 = 40.
  if (single && (format & DT_BOTTOM) != 0) {
    top = int64_t{box.bottom} - lineHeight;
  } else if (single && (format & DT_VCENTER) != 0) {
    top = box.top + (int64_t{box.bottom} - box.top - lineHeight) / 2;
  }
  const RECT clip = (format & DT_NOCLIP) != 0 ? kNoClip : box;
  const bool drawn = DrawOnDC(*context, [&](const PixelView& view) {
    for (size_t i = 0; i < lines.size(); ++i) {
      int64_t x = box.left;
      if ((format & DT_CENTER) != 0) {
        // A line wider than the box gets a negative offset and overhangs both sides: width 70 in a
        // box of 50 starts 10 pixels left of it.
        x = box.left + (boxWidth - widths[i]) / 2;
      } else if ((format & DT_RIGHT) != 0) {
        x = int64_t{box.right} - widths[i];
      }
      DrawOneLine(view, clip, *context, font, lineHeight, ClampToInt32(x),
                  ClampToInt32(top + static_cast<int64_t>(i) * lineHeight), lines[i]);
    }
  });
  if (!drawn) return 0;
  // For these alignments the result is the distance from the box's top to the text's bottom: 40 +
  // 20 = 60 in the centred case above.
  if (single && (format & (DT_BOTTOM | DT_VCENTER)) != 0) return ClampToInt32(top + lineHeight - box.top);
  return ClampToInt32(total);
}

}  // namespace platform
