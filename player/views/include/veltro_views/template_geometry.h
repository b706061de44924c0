// Viewing templates: the cells of each template in percent of the template
// area, in window order, and the placing of a cell in pixels.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace veltro {

// Template kinds; any other value (-1 among them) is the single window.
constexpr int32_t kTemplate2x2 = 0;
constexpr int32_t kTemplate3x3 = 1;
constexpr int32_t kTemplate4x4 = 2;
constexpr int32_t kTemplate1x5 = 3;
constexpr int32_t kTemplate2x8 = 4;
constexpr int32_t kTemplateSingle = -1;

struct CellPct {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

struct CellRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

std::vector<CellPct> TemplateCells(int32_t kind);
// Each edge is rounded to the nearest pixel, halves to even. Negative area
// sizes count as 0.
CellRect PlaceCell(const CellPct& cell, int32_t areaWidth, int32_t areaHeight);
// The template the automatic choice takes for that many checked cameras:
// 1 the single window, 2 to 4 the 2x2, 5 to 9 the 3x3, 10 and more the 4x4.
int32_t AutoTemplateKind(int32_t cameraCount);

}  // namespace veltro
