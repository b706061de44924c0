#include "veltro_views/template_geometry.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace veltro {
namespace {

struct PlacedCase {
  int32_t kind;
  int32_t areaWidth;
  int32_t areaHeight;
  size_t window;
  CellRect expected;
};

// Sizes in the rows are worked out by hand from the cell percentages,
// rounding halves to even.
const PlacedCase kPlaced[] = {
    {kTemplate3x3, 800, 600, 1, {267, 0, 267, 200}},
    {kTemplate3x3, 800, 600, 8, {533, 400, 267, 200}},
    {kTemplate3x3, 300, 300, 4, {100, 100, 100, 100}},
    {kTemplate3x3, 1, 1, 8, {1, 1, 0, 0}},
    {kTemplate2x2, 800, 600, 3, {400, 300, 400, 300}},
    {kTemplate2x2, 5, 3, 1, {2, 0, 2, 2}},  // 2.5 -> 2 and 1.5 -> 2: halves go to even
    {kTemplate2x2, 7, 7, 3, {4, 4, 4, 4}},  // 3.5 -> 4
    {kTemplate4x4, 800, 600, 15, {600, 450, 200, 150}},
    {kTemplate4x4, 10, 10, 5, {2, 2, 2, 2}},  // 2.5 -> 2
    {kTemplate4x4, 1920, 1080, 6, {960, 270, 480, 270}},
    {kTemplate1x5, 800, 600, 0, {0, 0, 533, 400}},
    {kTemplate1x5, 800, 600, 2, {533, 200, 267, 200}},
    {kTemplate1x5, 800, 600, 5, {533, 400, 267, 200}},
    {kTemplate1x5, 1000, 1000, 4, {333, 667, 333, 333}},
    {kTemplate2x8, 800, 600, 1, {0, 300, 400, 300}},
    {kTemplate2x8, 800, 600, 9, {600, 450, 200, 150}},
    {kTemplate2x8, 640, 480, 3, {480, 0, 160, 120}},
    {kTemplateSingle, 800, 600, 0, {0, 0, 800, 600}},
    {5, 333, 222, 0, {0, 0, 333, 222}},
    {kTemplate2x2, 0, 0, 3, {0, 0, 0, 0}},
    {kTemplate2x2, -5, -5, 3, {0, 0, 0, 0}},
};

TEST(TemplateGeometryTest, CellsArePlacedInPixelsWithHalvesToEven) {
  for (const PlacedCase& row : kPlaced) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " area " << row.areaWidth << "x" << row.areaHeight
                                    << " window " << row.window);
    const std::vector<CellPct> cells = TemplateCells(row.kind);
    ASSERT_LT(row.window, cells.size());
    const CellRect got = PlaceCell(cells[row.window], row.areaWidth, row.areaHeight);
    EXPECT_EQ(std::tie(got.left, got.top, got.width, got.height),
              std::tie(row.expected.left, row.expected.top, row.expected.width, row.expected.height));
  }
}

struct KindCase {
  int32_t kind;
  size_t windows;
};

const KindCase kKinds[] = {{kTemplate2x2, 4}, {kTemplate3x3, 9},  {kTemplate4x4, 16}, {kTemplate1x5, 6},
                           {kTemplate2x8, 10}, {kTemplateSingle, 1}, {5, 1},          {-7, 1}};

// Every template, at every size of a table, covers its area without gaps
// or overlaps beyond the one-pixel seams rounding leaves.
TEST(TemplateGeometryTest, EveryTemplateTilesItsAreaAtEverySize) {
  const std::pair<int32_t, int32_t> sizes[] = {{800, 600}, {640, 480}, {1920, 1080}, {333, 217}, {101, 99}, {17, 13}};
  for (const KindCase& kind : kKinds) {
    const std::vector<CellPct> cells = TemplateCells(kind.kind);
    ASSERT_EQ(cells.size(), kind.windows) << "kind " << kind.kind;
    for (const auto& [width, height] : sizes) {
      SCOPED_TRACE(testing::Message() << "kind " << kind.kind << " area " << width << "x" << height);
      std::vector<int> covered(static_cast<size_t>(width * height), 0);
      for (const CellPct& cell : cells) {
        const CellRect place = PlaceCell(cell, width, height);
        EXPECT_GE(place.left, 0);
        EXPECT_GE(place.top, 0);
        EXPECT_LE(place.left + place.width, width + 1);
        EXPECT_LE(place.top + place.height, height + 1);
        for (int32_t y = place.top; y < std::min(height, place.top + place.height); ++y) {
          for (int32_t x = place.left; x < std::min(width, place.left + place.width); ++x) ++covered[y * width + x];
        }
      }
      int uncovered = 0;
      int doubled = 0;
      for (int count : covered) {
        uncovered += count == 0 ? 1 : 0;
        doubled += count > 1 ? 1 : 0;
      }
      // At most a seam of one pixel per cell edge.
      const int seams = static_cast<int>(cells.size()) * (width + height);
      EXPECT_LE(uncovered, seams);
      EXPECT_LE(doubled, seams);
    }
  }
}

TEST(TemplateGeometryTest, WindowsOfATemplateAreDistinctAndInTheirOrder) {
  // 2x8: the two big windows first, down the left half, then the small ones row by row.
  const std::vector<CellPct> cells = TemplateCells(kTemplate2x8);
  EXPECT_EQ(cells[0].top, 0);
  EXPECT_EQ(cells[1].top, 50);
  EXPECT_EQ(cells[2].left, 50);
  EXPECT_EQ(cells[3].left, 75);
  EXPECT_EQ(cells[4].top, 25);
  for (const KindCase& kind : kKinds) {
    std::set<std::pair<double, double>> corners;
    for (const CellPct& cell : TemplateCells(kind.kind)) corners.insert({cell.left, cell.top});
    EXPECT_EQ(corners.size(), kind.windows) << "kind " << kind.kind;
  }
}

TEST(TemplateGeometryTest, AutomaticChoiceFollowsTheCameraCount) {
  const std::pair<int32_t, int32_t> rows[] = {{0, kTemplateSingle}, {1, kTemplateSingle}, {2, kTemplate2x2},
                                               {4, kTemplate2x2},    {5, kTemplate3x3},     {9, kTemplate3x3},
                                               {10, kTemplate4x4},   {16, kTemplate4x4}};
  for (const auto& [count, kind] : rows) EXPECT_EQ(AutoTemplateKind(count), kind) << count << " cameras";
}

}  // namespace
}  // namespace veltro
