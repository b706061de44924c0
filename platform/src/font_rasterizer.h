// Measures and draws lines of UTF-8 text for the GDI model: FreeType with
// DejaVu Sans, or the fixed-cell fake font of layout tests. When the font
// files cannot be loaded, text falls back to cells half the font's height
// wide, so drawing never fails for want of a font.
// REQUIRES: the GDI lock (FreeType faces are not thread-safe).
#pragma once

#include <cstdint>
#include <string_view>

#include "gdi_state.h"

namespace platform::gdi_internal {

struct FontMetrics {
  int32_t height = 0;
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t internalLeading = 0;
  int32_t aveCharWidth = 0;
  int32_t maxCharWidth = 0;
};

FontMetrics MeasureFont(const FontSpec& font);
// Advance width of the line in pixels.
int32_t LineWidth(const FontSpec& font, std::string_view utf8);
// Draws the line with its cell's top-left corner at x, y, blending the
// glyphs in colour (0x00RRGGBB); only pixels inside clip and the view change.
void DrawLine(const PixelView& view, const RECT& clip, int32_t x, int32_t y, const FontSpec& font,
              std::string_view utf8, uint32_t pixel);
// cellWidth or cellHeight <= 0 turns the fake font off.
void SetFakeCells(int32_t cellWidth, int32_t cellHeight);

}  // namespace platform::gdi_internal
