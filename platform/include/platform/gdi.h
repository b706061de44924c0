// A small GDI model: device contexts over a window's pixel surface, over a
// DirectDraw RGB32 surface (Surface::GetDC) and memory DCs with bitmaps;
// StretchDIBits from 8-bit paletted, 24-bit and 32-bit DIBs; StretchBlt and
// BitBlt between DCs; solid brushes and FillRect; fonts with Windows-style
// heights; text colour, background colour and mode; DrawTextA, TextOutA and
// text extents.
//
// Texts are UTF-8. Text is drawn with FreeType from DejaVu Sans (bold for a
// weight of 600 or more), antialiased and blended over the pixels. For layout
// tests, SetFakeFontForTests swaps every font for a fixed-cell one: each
// character is a cell of the fake width and the font's height (see there),
// filled with the text colour; a space is an empty cell.
//
// Drawing clips to the target's pixels; a blit takes, for each destination
// pixel, a source pixel (nearest, or a bilinear blend with HALFTONE), and a
// pixel whose source falls outside the source is left as it was.
//
// Handles are never reused while the process runs; a stale handle is refused.
// Thread-safe: every call may come from any thread (one process-wide lock
// serialises GDI calls; the drawing targets have their own locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/draw_types.h"
#include "platform/window.h"

namespace platform {

// Fonts, brushes and bitmaps.
using HGDIOBJ = struct HGDIOBJ__*;
using HBITMAP = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBRUSH = HGDIOBJ;

// ---- Device contexts ----

// A DC drawing into the window's pixel surface; null when not a window.
HDC GetDC(HWND window);
// 1 when dc was the window's DC and is now released, else 0.
int ReleaseDC(HWND window, HDC dc);

// A memory DC with no bitmap (drawing into it does nothing until a bitmap is
// selected). dc may be null. Null only when out of memory.
HDC CreateCompatibleDC(HDC dc);
// Deletes a memory DC; its selected bitmap, font and brush stay alive.
bool DeleteDC(HDC dc);

// A black RGB32 bitmap; null for sizes below 1 or above 16384.
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// Width and height of a bitmap.
bool GetBitmapSize(HBITMAP bitmap, SIZE* size);
// Copies a bitmap's pixels (0x00RRGGBB, top row first, width x height of
// them) into pixels; false for a stale handle or too small a span.
bool GetBitmapPixels(HBITMAP bitmap, std::span<uint32_t> pixels);

HBRUSH CreateSolidBrush(COLORREF color);

// Selects a bitmap (memory DCs only), a font or a brush; answers the
// previously selected object of that kind (the DC's default font or brush
// are real objects too), or null on failure: a stale handle, a bitmap into a
// window DC, or a bitmap already selected into another DC.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// False for a stale handle or an object selected into a live DC.
bool DeleteObject(HGDIOBJ object);

// ---- Colours and modes ----

constexpr uint32_t CLR_INVALID = 0xFFFFFFFF;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Each answers the previous value; CLR_INVALID or 0 for a stale DC.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);

constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
// HALFTONE blends bilinearly; the others take the nearest pixel.
int SetStretchBltMode(HDC dc, int mode);

// ---- Filling and blits ----

// Fills left..right-1, top..bottom-1 (clipped). Nonzero on success.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

constexpr uint32_t SRCCOPY = 0x00CC0020;

// Only SRCCOPY. Zero or negative sizes fail. True on success.
bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t xSrc, int32_t ySrc,
            uint32_t rop);
bool StretchBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t xSrc, int32_t ySrc,
                int32_t widthSrc, int32_t heightSrc, uint32_t rop);

struct BITMAPINFOHEADER {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // > 0: rows bottom-up; < 0: top-down
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;  // 8 (palette), 24 (B G R), 32 (B G R x)
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;  // 8-bit: palette entries, 0 = 256
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t DIB_RGB_COLORS = 0;

// Always room for a full palette.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};

// Draws xSrc, ySrc, widthSrc x heightSrc of the DIB stretched to x, y, width
// x height. Rows are padded to 4 bytes. As in GDI, for a bottom-up DIB ySrc
// counts from the bottom row. bits must hold every row of the DIB.
// Answers heightSrc, or 0 on failure: a bad header (not BI_RGB, bit count
// other than 8/24/32, zero width or height, more than 2^28 pixels), bits too
// short, a rop other than SRCCOPY, usage other than DIB_RGB_COLORS, zero or
// negative sizes, or a stale DC.
int StretchDIBits(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t xSrc, int32_t ySrc,
                  int32_t widthSrc, int32_t heightSrc, std::span<const uint8_t> bits, const BITMAPINFO* info,
                  uint32_t usage, uint32_t rop);

// ---- Fonts and text ----

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr uint32_t DEFAULT_CHARSET = 1;
constexpr uint32_t RUSSIAN_CHARSET = 204;

// height < 0: the character height (em) is -height pixels; height > 0: the
// cell height (ascent + descent) is height pixels; 0: a cell of 16 pixels.
// Width, angles, italic, underline, strike-out, character set, precision,
// quality, pitch and face name are accepted and ignored.
HFONT CreateFontA(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight,
                  uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                  uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* faceName);

struct TEXTMETRICA {
  int32_t tmHeight = 0;  // ascent + descent
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;
};

// Metrics of the DC's selected font.
bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

// count < 0: text is zero-terminated. Width and height of one line of text
// in the DC's font (no line breaks are interpreted).
bool GetTextExtentPoint32A(HDC dc, const char* text, int32_t count, SIZE* size);

// Draws one line with its top-left at x, y. In OPAQUE mode the line's extent
// is filled with the background colour first.
bool TextOutA(HDC dc, int32_t x, int32_t y, const char* text, int32_t count);

constexpr uint32_t DT_TOP = 0x0000;
constexpr uint32_t DT_LEFT = 0x0000;
constexpr uint32_t DT_CENTER = 0x0001;
constexpr uint32_t DT_RIGHT = 0x0002;
constexpr uint32_t DT_VCENTER = 0x0004;  // with DT_SINGLELINE only
constexpr uint32_t DT_BOTTOM = 0x0008;   // with DT_SINGLELINE only
constexpr uint32_t DT_WORDBREAK = 0x0010;
constexpr uint32_t DT_SINGLELINE = 0x0020;
constexpr uint32_t DT_EXPANDTABS = 0x0040;
constexpr uint32_t DT_NOCLIP = 0x0100;
constexpr uint32_t DT_CALCRECT = 0x0400;
constexpr uint32_t DT_NOPREFIX = 0x0800;

// Draws text into rect with the DC's font, colours and background mode.
// Without DT_SINGLELINE, "\n" (or "\r\n") starts a new line; with
// DT_WORDBREAK lines also break between words that would pass the rect's
// right edge (a single word wider than the rect is not split). Lines are
// aligned left, centred or right; DT_VCENTER and DT_BOTTOM place a single
// line vertically. Without DT_NOCLIP nothing is drawn outside rect.
// DT_CALCRECT draws nothing and sets rect's right to left + the widest
// line's width and bottom to top + the text's height.
// Answers the height of the text (for DT_VCENTER/DT_BOTTOM, the offset from
// rect's top to the text's bottom), 0 on failure. count < 0: zero-terminated.
// '&' is drawn as is (prefixes are not interpreted); tabs are one space.
int DrawTextA(HDC dc, const char* text, int32_t count, RECT* rect, uint32_t format);

// Every font becomes a fixed-cell font: a character is cellWidth wide and as
// high as the font's |height| (cellHeight for height 0); tmHeight equals
// that height, tmAscent too, with no descent or leading. Off again with
// cellWidth or cellHeight <= 0.
void SetFakeFontForTests(int32_t cellWidth, int32_t cellHeight);

// Live GDI objects and DCs, for leak checks.
size_t LiveGdiObjectCount();

}  // namespace platform
