// The frame time, date and camera name burnt into exported pictures,
// drawn with the platform's GDI text into a bitmap of the picture's size
// and copied into the picture where the text lit pixels. Text that would
// fall outside the picture is cut off.
// Thread-safety: safe from any thread (GDI calls are serialised there).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "export/avi_picture.h"

namespace brisca {

// Export flags of the burn-in.
constexpr int32_t kBurnTime = 0x2;
constexpr int32_t kBurnDate = 0x4;
constexpr int32_t kBurnCamera = 0x8;
constexpr int32_t kBurnAtBottom = 0x10;
constexpr int32_t kBurnWhite = 0x20;
constexpr int32_t kBurnShadow = 0x40;
constexpr int32_t kBurnDoubleSize = 0x80;

constexpr int32_t kBurnX = 2;
constexpr int32_t kBurnLineGap = 4;

// The lines the flags ask for: the camera name, then the date and time on
// one line ("2026 12 13  09h 05m 03s"). Empty when the flags ask for none.
std::vector<std::string> BurnInLines(int32_t flags, TDateTime time, const std::string& cameraName);

struct BurnInLayout {
  int32_t fontHeight = 0;
  int32_t fontWidth = 0;
  int32_t y = 0;  // top of the first line
};

// Font size from the AVI height (and the picture's height when it is well
// above it) and the text's top for lines lines.
BurnInLayout LayoutBurnIn(int32_t flags, int32_t aviHeight, int32_t pictureHeight, int32_t lines);

// The rows of the text block copied into a picture from its top: 2 x font
// height x lines for a 24-bit picture, lines x (font height + line gap) for
// a grey one.
int32_t BurnInRows(const BurnInLayout& layout, int32_t lines, bool colour);

// Draws the lines into picture.
void BurnInText(AviPicture& picture, const std::vector<std::string>& lines, int32_t flags, int32_t aviHeight);

}  // namespace brisca
