#include "veltro_views/template_geometry.h"

#include <algorithm>
#include <cmath>

namespace veltro {
namespace {

// The thirds are single-precision constants; their small shortfall from a
// third decides how some edges round.
constexpr double kThird = 33.333332f;
constexpr double kTwoThirds = 66.666664f;
constexpr double kSmallThird = 33.33f;
constexpr double kBigThird = 66.66f;

std::vector<CellPct> Grid(int32_t side, double step) {
  std::vector<CellPct> cells;
  for (int32_t row = 0; row < side; ++row) {
    for (int32_t column = 0; column < side; ++column) {
      cells.push_back({column * step, row * step, step, step});
    }
  }
  return cells;
}

int32_t Scale(int32_t extent, double pct) {
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(extent) * pct / 100.0));
}

}  // namespace

std::vector<CellPct> TemplateCells(int32_t kind) {
  switch (kind) {
    case kTemplate2x2:
      return Grid(2, 50);
    case kTemplate3x3: {
      const double at[3] = {0, kThird, kTwoThirds};
      std::vector<CellPct> cells;
      for (double top : at) {
        for (double left : at) cells.push_back({left, top, kThird, kThird});
      }
      return cells;
    }
    case kTemplate4x4:
      return Grid(4, 25);
    case kTemplate1x5: {
      std::vector<CellPct> cells{{0, 0, kBigThird, kBigThird}};
      const double corners[5][2] = {{kBigThird, 0}, {kBigThird, kSmallThird}, {0, kBigThird}, {kSmallThird, kBigThird}, {kBigThird, kBigThird}};
      for (const auto& corner : corners) cells.push_back({corner[0], corner[1], kSmallThird, kSmallThird});
      return cells;
    }
    case kTemplate2x8: {
      std::vector<CellPct> cells{{0, 0, 50, 50}, {0, 50, 50, 50}};
      for (double top : {0.0, 25.0, 50.0, 75.0}) {
        for (double left : {50.0, 75.0}) cells.push_back({left, top, 25, 25});
      }
      return cells;
    }
    default:
      return {{0, 0, 100, 100}};
  }
}

CellRect PlaceCell(const CellPct& cell, int32_t areaWidth, int32_t areaHeight) {
  const int32_t width = std::max(areaWidth, 0);
  const int32_t height = std::max(areaHeight, 0);
  return {Scale(width, cell.left), Scale(height, cell.top), Scale(width, cell.width), Scale(height, cell.height)};
}

int32_t AutoTemplateKind(int32_t cameraCount) {
  if (cameraCount <= 1) return kTemplateSingle;
  if (cameraCount <= 4) return kTemplate2x2;
  if (cameraCount <= 9) return kTemplate3x3;
  return kTemplate4x4;
}

}  // namespace veltro
