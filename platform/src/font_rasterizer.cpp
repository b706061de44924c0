#include "font_rasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "pixel_coordinates.h"

namespace platform::gdi_internal {
namespace {

constexpr const char* kRegularFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr int32_t kDefaultCellHeight = 16;
constexpr size_t kMaxCachedGlyphs = 4096;

struct Glyph {
  int32_t left = 0;
  int32_t top = 0;  // above the baseline
  int32_t width = 0;
  int32_t rows = 0;
  int32_t advance = 0;
  std::vector<uint8_t> coverage;  // width * rows
};

struct Sizing {
  int32_t em26 = 0;  // character size in 1/64 pixel
  FontMetrics metrics;
};

struct Rasterizer {
  FT_Library library = nullptr;
  FT_Face regular = nullptr;
  FT_Face bold = nullptr;
  bool tried = false;
  int32_t fakeWidth = 0;
  int32_t fakeHeight = 0;
  // Keyed by bold, height, code point.
  std::map<std::tuple<bool, int32_t, char32_t>, Glyph> glyphs;

  FT_Face FaceFor(const FontSpec& font) {
    if (!tried) {
      tried = true;
      if (FT_Init_FreeType(&library) == 0) {
        if (FT_New_Face(library, kRegularFile, 0, &regular) != 0) regular = nullptr;
        if (FT_New_Face(library, kBoldFile, 0, &bold) != 0) bold = nullptr;
      }
    }
    if (font.weight >= 600 && bold != nullptr) return bold;
    return regular;
  }
};

Rasterizer& TheRasterizer() {
  static Rasterizer* rasterizer = new Rasterizer;  // drawing may run during exit
  return *rasterizer;
}

int32_t CellHeight(const FontSpec& font, int32_t fallback) {
  return font.height == 0 ? fallback : std::abs(font.height);
}

// Decodes one code point; malformed bytes become U+FFFD one byte at a time.
char32_t NextCodePoint(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0x80) {
    ++at;
    return 0xFFFD;
  }
  if (length == 1) {
    ++at;
    return value;
  }
  if (at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return 0xFFFD;
  }
  at += length;
  return value;
}

// Sets the face's size for the font and answers the metrics GDI would give.
Sizing SizeFace(FT_Face face, const FontSpec& font) {
  const int32_t upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  const int32_t ascender = face->ascender;
  const int32_t descender = -face->descender;
  const int32_t cellUnits = std::max(ascender + descender, 1);
  Sizing sizing;
  FontMetrics& m = sizing.metrics;
  if (font.height < 0) {
    const int32_t em = -font.height;
    sizing.em26 = em * 64;
    m.ascent = static_cast<int32_t>(std::lround(double(ascender) * em / upem));
    m.descent = static_cast<int32_t>(std::lround(double(descender) * em / upem));
  } else {
    const int32_t cell = font.height == 0 ? kDefaultCellHeight : font.height;
    sizing.em26 = std::max<int32_t>(1, static_cast<int32_t>(std::lround(64.0 * cell * upem / cellUnits)));
    m.ascent = static_cast<int32_t>(std::lround(double(cell) * ascender / cellUnits));
    m.descent = cell - m.ascent;
  }
  m.height = m.ascent + m.descent;
  m.internalLeading = std::max(0, m.height - sizing.em26 / 64);
  FT_Set_Char_Size(face, 0, sizing.em26, 72, 72);
  return sizing;
}

const Glyph* GlyphOf(Rasterizer& r, FT_Face face, const FontSpec& font, char32_t code) {
  const auto key = std::make_tuple(face == r.bold, font.height, code);
  if (auto found = r.glyphs.find(key); found != r.glyphs.end()) return &found->second;
  if (r.glyphs.size() >= kMaxCachedGlyphs) r.glyphs.clear();
  Glyph glyph;
  if (FT_Load_Char(face, code, FT_LOAD_RENDER) == 0) {
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
      glyph.width = static_cast<int32_t>(bitmap.width);
      glyph.rows = static_cast<int32_t>(bitmap.rows);
      glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows));
      for (int32_t row = 0; row < glyph.rows; ++row) {
        const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        std::copy_n(source, glyph.width, glyph.coverage.begin() + static_cast<ptrdiff_t>(row) * glyph.width);
      }
    }
  }
  return &r.glyphs.emplace(key, std::move(glyph)).first->second;
}

inline uint32_t Blend(uint32_t under, uint32_t over, uint32_t alpha) {
  uint32_t result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t a = (under >> shift) & 0xFF;
    const uint32_t b = (over >> shift) & 0xFF;
    result |= ((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
  }
  return result;
}

void FillCell(const PixelView& view, const RECT& clip, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t pixel) {
  const auto cut = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const RECT area = Intersect(Intersect(RECT{cut(x), cut(y), cut(x + w), cut(y + h)}, clip),
                              RECT{0, 0, view.width, view.height});
  for (int32_t row = area.top; row < area.bottom; ++row) {
    uint32_t* out = view.pixels + static_cast<ptrdiff_t>(row) * view.stride;
    std::fill(out + area.left, out + std::max(area.left, area.right), pixel);
  }
}

// Cells for the fake font and for a missing font file.
struct CellFont {
  int32_t width;
  int32_t height;
};

bool UseCells(Rasterizer& r, const FontSpec& font, CellFont* cells) {
  if (r.fakeWidth > 0 && r.fakeHeight > 0) {
    *cells = CellFont{r.fakeWidth, CellHeight(font, r.fakeHeight)};
    return true;
  }
  if (r.FaceFor(font) == nullptr) {
    const int32_t height = CellHeight(font, kDefaultCellHeight);
    *cells = CellFont{std::max(1, height / 2), height};
    return true;
  }
  return false;
}

}  // namespace

FontMetrics MeasureFont(const FontSpec& font) {
  Rasterizer& r = TheRasterizer();
  CellFont cells{};
  if (UseCells(r, font, &cells)) {
    return FontMetrics{cells.height, cells.height, 0, 0, cells.width, cells.width};
  }
  FT_Face face = r.FaceFor(font);
  FontMetrics m = SizeFace(face, font).metrics;
  const int32_t x = static_cast<int32_t>(GlyphOf(r, face, font, U'x')->advance);
  m.aveCharWidth = x;
  m.maxCharWidth = static_cast<int32_t>((FT_MulFix(face->max_advance_width, face->size->metrics.x_scale) + 63) >> 6);
  return m;
}

int32_t LineWidth(const FontSpec& font, std::string_view utf8) {
  Rasterizer& r = TheRasterizer();
  CellFont cells{};
  int64_t width = 0;
  if (UseCells(r, font, &cells)) {
    for (size_t at = 0; at < utf8.size();) {
      NextCodePoint(utf8, at);
      width += cells.width;
    }
  } else {
    FT_Face face = r.FaceFor(font);
    SizeFace(face, font);
    for (size_t at = 0; at < utf8.size();) width += GlyphOf(r, face, font, NextCodePoint(utf8, at))->advance;
  }
  return static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
}

void DrawLine(const PixelView& view, const RECT& clip, int32_t x, int32_t y, const FontSpec& font,
              std::string_view utf8, uint32_t pixel) {
  Rasterizer& r = TheRasterizer();
  CellFont cells{};
  int64_t pen = x;
  if (UseCells(r, font, &cells)) {
    for (size_t at = 0; at < utf8.size();) {
      if (NextCodePoint(utf8, at) != U' ') FillCell(view, clip, pen, y, cells.width, cells.height, pixel);
      pen += cells.width;
    }
    return;
  }
  FT_Face face = r.FaceFor(font);
  const Sizing sizing = SizeFace(face, font);
  const RECT area = Intersect(clip, RECT{0, 0, view.width, view.height});
  const int64_t baseline = int64_t{y} + sizing.metrics.ascent;
  for (size_t at = 0; at < utf8.size();) {
    const Glyph* glyph = GlyphOf(r, face, font, NextCodePoint(utf8, at));
    const int64_t left = pen + glyph->left;
    const int64_t top = baseline - glyph->top;
    for (int32_t row = 0; row < glyph->rows; ++row) {
      const int64_t outY = top + row;
      if (outY < area.top || outY >= area.bottom) continue;
      uint32_t* out = view.pixels + static_cast<ptrdiff_t>(outY) * view.stride;
      const uint8_t* coverage = glyph->coverage.data() + static_cast<ptrdiff_t>(row) * glyph->width;
      for (int32_t column = 0; column < glyph->width; ++column) {
        const int64_t outX = left + column;
        if (outX < area.left || outX >= area.right || coverage[column] == 0) continue;
        out[outX] = Blend(out[outX], pixel, coverage[column]);
      }
    }
    pen += glyph->advance;
  }
}

void SetFakeCells(int32_t cellWidth, int32_t cellHeight) {
  Rasterizer& r = TheRasterizer();
  const bool on = cellWidth > 0 && cellHeight > 0;
  r.fakeWidth = on ? cellWidth : 0;
  r.fakeHeight = on ? cellHeight : 0;
}

}  // namespace platform::gdi_internal
